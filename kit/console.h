// The console services: screen, text, pictures, keys, beep, printer, files,
// clock, random numbers and the start of another program. Pure logic over
// state the console owns; only the calls of platform::Device touch a device.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kit/journal.h"
#include "kit/record_layout.h"
#include "kit/speech.h"
#include "kit/text_grid.h"
#include "platform/device.h"
#include "platform/result.h"

namespace kit {

// The most records a record file may hold. A class's students, or a whole
// school's, each with one record (and one more per test for a key or name too
// long to be found again), stay far below it; a file past it is some other
// file, or one that has run wild, and is refused rather than searched record
// by record or read into memory.
inline constexpr long kMaxRecords = 100000;

// Rounds to the nearest integer, halves to even, into a 16-bit integer
// (saturating at the ends of its range).
std::int16_t roundToInt16(double value);

// A blank ("-" if negative), then the digits; no point for whole numbers.
std::string numberText(float value);
// Leading blanks skipped, read up to the first character that cannot continue
// a number; 0 if none.
float numberValue(std::string_view text);

// Thrown by runProgram and endProgram: the program's main catches them after
// the stack has unwound, closes files, and starts the next program or exits.
struct HandOverRequested {
  std::string program;
};
struct ProgramEnded {};

// A file service failed; `what()` is a message a user can read.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether the open file `fd` can be a record file of `recordLength`-byte
// records; a failure says why not: it is not a plain file, or it holds more
// than kMaxRecords records. Shared with the launcher, which reads the file too.
platform::Result<void> checkRecordFile(int fd, int recordLength);

// The bytes writeTextLine writes for `first` and `second`: a server that
// takes the line from a browser checks it against these.
std::string textFileLine(std::string_view first, std::string_view second);

enum class PutMode { Replace, ExclusiveOr };

class Console {
 public:
  explicit Console(platform::Device& device);
  virtual ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- Screen and text -----------------------------------------------------
  void moveCursor(double row, double column);
  void showText(std::string_view text);
  void showLine(std::string_view text);
  void showNumber(float value);  // numberText and one blank, then the line ends
  void showFormatted(std::string_view format, float value);  // "####": right-aligned, line ends
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  void clearScreen();
  void beep();

  // --- Keys ------------------------------------------------------------------
  // At once: "" or the oldest typed key, not echoed.
  std::string pollKey();
  // Blocks (sleeping) until a key is typed; the kit's key routines use this
  // instead of spinning on pollKey.
  std::string waitKey();
  // Sleeps until the monotonic time `deadline`; keys typed meanwhile are queued
  // for the next key routine.
  void waitUntil(double deadline);
  double monotonicSeconds();

  // --- Graphics --------------------------------------------------------------
  void drawLine(double x1, double y1, double x2, double y2, double colour);
  void drawBox(double x1, double y1, double x2, double y2, double colour);
  void fillBox(double x1, double y1, double x2, double y2, double colour);
  void floodFill(double x, double y, double paint, double border);
  // A picture is 16-bit words: width in bits (2 per pixel), height in rows,
  // then the packed rows. A header that claims more than `picture` holds is
  // refused (nothing drawn); so is a negative or absurd size.
  void putPicture(double x, double y, std::span<const std::uint16_t> picture, PutMode mode);
  // Writes the rectangle (corners included) into `buffer` as a picture, header
  // first. Returns false (and writes nothing) if it does not fit the buffer.
  bool capturePicture(double x1, double y1, double x2, double y2, std::span<std::uint16_t> buffer);
  int pixel(int x, int y) const;  // 0..3; -1 off screen
  const platform::Pixels& pixels() const { return pixels_; }
  platform::Pixels& pixels() { return pixels_; }  // for restoring a handed-over screen

  // --- Printer ---------------------------------------------------------------
  void printText(std::string_view text);
  void printLine(std::string_view text);
  void printNumber(float value);  // numberText and a blank
  void printSpaces(double count);
  void printFormatted(std::string_view format, float value);  // "##": right-aligned in 2

  // --- Files -----------------------------------------------------------------
  // The record file and the text file are the one open file; opening either
  // closes what was open. Every failure throws FileError. A record file must
  // be a plain file (or a link to one) of at most kMaxRecords records; a
  // refused one is closed again at once and its lock is not kept.
  void openRecordFile(const std::string& name, int recordLength = kRecordLength);
  std::string readRecord(double recordNumber);  // sets atEndOfFile when no whole record
  // One write, whole record; a record past kMaxRecords is refused.
  void writeRecord(double recordNumber, std::string_view record);
  // Several records (number from 1, bytes), each in one write, then one sync
  // for them all: a class server's results that arrived together.
  void writeRecords(std::span<const std::pair<long, std::string>> records);
  long fileLength();
  // With the record file open (and so locked): `result` appended to the
  // journal `journalName` unless a test of its id is there already, in one
  // write, synced. True when it is its pupil's latest test (none later in the
  // journal), so that their record takes it. `index`, when given, is what the
  // caller read of that journal before, brought up to date (kit/journal.h).
  bool appendResult(const std::string& journalName, const TestResult& result,
                    JournalIndex* index = nullptr);
  // The same of several, in one write and one sync; for each, whether it is
  // its pupil's latest, as if they had been appended one after the other.
  std::vector<bool> appendResults(const std::string& journalName,
                                  std::span<const TestResult> results,
                                  JournalIndex* index = nullptr);
  bool atEndOfFile() const { return atEndOfFile_; }
  void openTextFileForWriting(const std::string& name);
  // Two texts joined by a comma: the first padded with blanks to the next
  // 14-column zone (at least one blank), then CR LF.
  void writeTextLine(std::string_view first, std::string_view second);
  void closeFile();

  // --- Clock, random numbers, programs --------------------------------------
  double clockSeconds();
  std::string todayText();  // "mm-dd-yyyy"
  void seedRandom(double seed);
  float randomUnit();  // uniform in [0, 1)
  // Test hook: values returned by randomUnit before the generator is used.
  std::deque<float> scriptedRandom;

  // Test hook: how often drawing had to be clipped or clamped to stay on the
  // screen. A program that keeps its screens inside 320 x 200 and 40 x 25
  // leaves every count at 0; the random key storms check that it does.
  struct OffScreenCounts {
    long cursorClamps = 0;     // moveCursor given a row or column outside the grid
    long clippedPixels = 0;    // pixels of lines, boxes and pictures that fell off the screen
    long scrolls = 0;          // text ran past the last row and moved the screen up
    long refusedPictures = 0;  // a picture whose header claims more than it holds
  };
  OffScreenCounts offScreen;

  [[noreturn]] void runProgram(const std::string& program);
  [[noreturn]] void endProgram();

  // Called by a program's main once the stack has unwound: closes the file and
  // ends the print job (an error of the job is shown and waited on first).
  void shutDown();
  // Shows a fault (UTF-8) on the bottom rows (two, or up to four for a long
  // one: fitBottomRows), beeps, waits for a key typed now (not one typed
  // earlier) and puts back what was under it. Returns that key. A notice
  // rather than a fault (`beeps` false) comes without the beep.
  std::string showFaultAndWait(std::string_view message, bool beeps = true);

  platform::Device& device() { return device_; }

  // --- Sound, speech and help ------------------------------------------------
  // F1, F2 and F3 never reach the program: the console takes them at every
  // key it reads. F1 shows `keysHelp` (set by the key routines before they
  // wait) over the screen; F2 turns reading aloud on or off (twice quickly:
  // the slower pace); F3 turns all sound off or on.
  SoundState sound;      // from the hand-over's settings (runToEnd), back into it
  std::string keysHelp;  // "" reads as "any key"; set by the key routine that waits
  // The keys the next key wait takes, for a device that shows keys to press;
  // set beside keysHelp by the key routine that waits (none: any key).
  platform::KeyOffer keyOffer;
  // Tells the device the sound switch; runToEnd calls it once `sound` is set.
  void applySound();
  // A picture over the pixels (x1, y1)-(x2, y2) whose meaning is `words`:
  // they are read in its place at the next wait; "" marks it decorative.
  // `asks`: the picture is the question of the wait that follows (a prompt).
  void describePicture(double x1, double y1, double x2, double y2, std::string words,
                       bool asks = false);
  // Text at `row` continues the sentence above it (showWrapped says so).
  void continuesSentence(double row) { spoken_.continuesSentence(roundToInt16(row)); }

 protected:
  void putCharacter(unsigned char code);
  void newLine();
  void flushPrintJob();
  void presentIfChanged();
  // The next key from the device until `deadline`, with F1, F2 and F3 taken
  // out and acted on; a key that gets through stops any reading.
  std::optional<std::string> nextKey(double deadline);
  bool takeControlKey(const std::string& key, bool mayShowHelp);
  // Reads aloud what appeared since the last wait (the model always follows
  // the screen, so that F2 and F4 can read it whole); `aloud` false keeps
  // the account without a word. At a key wait a new question comes first
  // when the rest would keep it waiting; at a pause (a finite `deadline`)
  // only what fits after what the voice still says, the rest put back for
  // the next wait.
  void speakAtWait(bool aloud, double deadline = std::numeric_limits<double>::infinity());
  // Every text the console gives the voice goes through here, so that it
  // knows about when the voice will be free again. `after`: heard after
  // what the voice is saying, which is not cut.
  void say(const std::string& text, bool after = false);
  void stopSaying();
  // Shown on the bottom rows until the next key, without a beep: why there is
  // no voice, or that the sound is locked off.
  void quietNotice(std::string why, bool mayShowNow);  // now, or at the next key wait
  void showQuietNotice(std::string why);
  // A line on the bottom rows that waits for nothing: it goes at the next
  // key, which still counts, or when the pause it came in ends.
  void showPassingLine(std::string_view message);
  void endPassingLine();
  void showHelp();  // kit/help.cpp
  // After the help or a notice over the screen went: the screen shown again
  // at once and, when reading aloud, its question read again.
  void screenAgainAfterOverlay();

  // What a message on the bottom rows covers, to be put back, and the rows
  // it took.
  struct UnderBand {
    std::vector<std::uint8_t> pixels;
    SpokenScreen spoken;
    std::vector<std::string> rows;
  };
  UnderBand drawOnBottomRows(std::string_view message, std::string_view prompt);
  void putBackBand(const UnderBand& band);

  platform::Device& device_;
  platform::Pixels pixels_{};
  bool screenChanged_ = true;
  int cursorRow_ = 1;     // 1..25
  int cursorColumn_ = 1;  // 1..40
  std::deque<std::string> typedKeys_;
  bool printJobOpen_ = false;

  int fd_ = -1;  // the one open file (record or text), -1 when none
  std::string fileName_;
  int recordLength_ = kRecordLength;
  bool atEndOfFile_ = false;
  bool textFile_ = false;
  // The hidden name the text file is written under until closeFile gives it its own.
  std::string textFileAside_;
  void dropTextFile();  // closes the text file and removes it, leaving the old one
  // What the files' names are relative to: the device's class folder, or the
  // current folder when it holds none.
  int folderFd();

  std::uint64_t randomState_ = 0x853c49e6748fea9bULL;

  SpokenScreen spoken_;
  // The phrases of the last reading: one shown again (a line moved) with no
  // key between is not read twice.
  std::vector<std::string> lastPhrases_;
  bool keySinceReading_ = false;
  // The question of the last key wait that had one: the same question drawn
  // again in its place is not news.
  std::optional<SpokenPhrase> lastQuestion_;
  // About when the voice has said all it was given (monotonic seconds).
  double voiceFreeAt_ = 0;
  std::optional<UnderBand> passingLine_;   // what the passing line shown covers
  std::string quietNoticeWanted_;          // F2 or F3 during a pause: shown at the next key wait
  bool helpWanted_ = false;                // F1 during a pause: the help opens at the next key wait
  bool showingFault_ = false;              // showFaultAndWait is waiting for its key
  std::deque<std::string> deviceNotices_;  // taken from the device, not shown yet
  double lastSpeechKeyAt_ = -1e9;
  bool slowBeforeSpeechKey_ = false;
  bool fastBeforeSlow_ = false;  // F2 twice quickly from the faster pace: it comes back
};

}  // namespace kit
