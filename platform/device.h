// The few things the console cannot do in pure logic. Everything above this
// interface (the console, the kit, the programs) sees only these calls; a
// backend (the SDL window, the headless test machine) implements them. A call
// with a body here is optional: each backend's header opens with the list of
// those it implements and those it leaves as they are here, and the test
// layout.device_features (scripts/check-device-features.py) holds the lists
// to the code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_store.h"

namespace platform {

class ClassFolder;  // platform/class_folder.h

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;

// One colour number 0..3 per pixel, row by row from the top left.
using Pixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

// Where the window stands, so the next program opens where the last one closed.
// A zero width means "no place known": the backend chooses.
// How quickly the voice reads: the usual pace is a child's, slower than the
// voice's own; the fast one is the voice's own.
enum class SpeechPace : std::uint8_t { Usual, Slow, Fast };

struct WindowPlace {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool fullScreen = false;
};

// What became of the last print job that endPrintJob ended.
struct PrintOutcome {
  bool kept = false;    // its .prn and .pdf are in printouts/
  std::string printer;  // the printer it was sent to; "" when it went to none
  // It went to none: it was opened in the browser's print dialog, whose
  // outcome the page cannot learn.
  bool printDialog = false;
  // The printer's queue took it while the printer was paused: it prints
  // once the printer goes on.
  bool paused = false;
};

struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  double secondsSinceMidnight = 0;
};

// What the program's key wait takes, for a device with keys of its own to
// press (the page's key pad on a touch screen). Those keys come back through
// waitKey exactly as typed keys do; the offer only says which to show lit.
struct KeyOffer {
  // The key texts taken, as ranges compared byte by byte (a prefix the
  // smaller); none: any key.
  std::vector<std::pair<std::string, std::string>> ranges;
  // A line of text is typed: `fieldText` (code page 437) so far, of at most
  // `fieldLimit` characters. Enter takes it, Backspace rubs out, Esc goes back.
  bool textField = false;
  std::string fieldText;
  int fieldLimit = 0;
  // Text rows (1..25) a tap on which types a key: a menu's lines, a prompt.
  std::vector<std::pair<int, std::string>> rowKeys;
  // A timed showing (a pause): no key is asked for, though keys typed
  // meanwhile still answer the next question.
  bool timed = false;

  bool takes(std::string_view key) const {
    if (timed) return false;
    if (ranges.empty()) return true;
    for (const auto& [low, high] : ranges) {
      if (std::string_view(low) <= key && key <= std::string_view(high)) return true;
    }
    return false;
  }
  bool operator==(const KeyOffer&) const = default;
};

class Device {
 public:
  virtual ~Device() = default;

  // The console calls this before it blocks (waiting for a key, pausing) when
  // the screen changed since the last call; the window repaints from it.
  virtual void present(const Pixels& pixels) = 0;

  // The console calls this to wait for the next typed key until the monotonic
  // time `deadline` (seconds, as monotonicSeconds counts them; infinity waits
  // for ever). Returns the key as the system's key text (one code page 437
  // character, or character 0 and a PC scan code), or nothing when the deadline
  // passed or a notice waits (takeNotice). Keys come in the order typed; none
  // is dropped. Must sleep, not spin. Throws ProgramClosed (below) when the
  // user closes the window.
  virtual std::optional<std::string> waitKey(double deadline) = 0;

  // The console tells the keys of each key wait it is about to sleep in; a
  // device without keys of its own ignores it.
  virtual void offerKeys(const KeyOffer& /*offer*/) {}

  // A test or a worksheet is under way, or no longer: leaving the program now
  // would lose it (the page asks before it is closed or reloaded).
  virtual void setWorkUnderWay(bool /*underWay*/) {}

  // A fault of the device's own that the user should see (a screenshot that
  // could not be saved): the console takes it when waitKey returned without
  // a key and shows it on the bottom rows. Nothing when none waits.
  virtual std::optional<std::string> takeNotice() { return {}; }

  // A short tone that does not block; silent without an audio device, and
  // while the sound is off.
  virtual void beep() = 0;

  // The classroom's sound switch: the console calls it at start and whenever
  // the user turns the sound off or on. Off silences the beep and speech; the
  // program runs on exactly as before.
  virtual void setSoundOn(bool /*on*/) {}

  // The console calls speak when the program waits and speech is on: the text
  // (UTF-8 sentences) is read aloud instead of whatever waits to be read; the
  // text being heard goes on at most to the end of its sentence, so that the
  // voice keeps up with the screen. Never blocks; silent without an audio
  // device or a voice, at `pace`. stopSpeech ends all reading at once (a key
  // came).
  virtual void speak(std::string_view /*text*/, SpeechPace /*pace*/) {}
  // The same, but read after the text being heard, which goes on to its end
  // (a newer text still takes the place of this one). A device that cannot
  // wait reads it as speak does.
  virtual void speakAfter(std::string_view text, SpeechPace pace) { speak(text, pace); }
  virtual void stopSpeech() {}
  // At each wait, the words of what newly appeared on the screen, as reading
  // aloud says them, whether the voice is on or not: for a screen reader of
  // the device's own (the page's), which reads the screen's text no other way.
  virtual void showWords(std::string_view /*words*/) {}
  // The keys the help box lists as working on every screen, each with what
  // it does: the console's own (`consoleKeys`: F1, F2, F3), then the
  // device's. A device without a keyboard names them as its user finds them.
  using KeyMeanings = std::vector<std::pair<std::string, std::string>>;
  virtual KeyMeanings helpKeys(KeyMeanings consoleKeys) {
    consoleKeys.emplace_back("Alt+Enter", "full screen");
    consoleKeys.emplace_back("Print Screen", "save a picture");
    return consoleKeys;
  }
  // Why no voice can read aloud (no sound device, the voice files missing or
  // damaged), in one line for the screen; nothing when one can, or may.
  virtual std::optional<std::string> voiceTrouble() { return {}; }

  // Printer bytes, in order. The console calls endPrintJob when the program
  // next waits for a key or ends; it returns an error text when the job could
  // not be kept (the console shows it), or nothing.
  virtual void printBytes(std::string_view bytes) = 0;
  virtual std::optional<std::string> endPrintJob() = 0;
  // After endPrintJob: where that job went, for a program that says so.
  virtual PrintOutcome lastPrintOutcome() { return {}; }
  // Whose the print jobs from now on are, for a teacher sorting sheets at a
  // shared printer: the pupil's name and number as the record file keeps
  // them, "Ann (7A)", in UTF-8; "" for nobody named. The printer bytes never
  // carry it; the job's name, the record of sent jobs and the PDF's title do.
  virtual void setPrintOwner(const std::string& /*owner*/) {}

  // Seconds from an arbitrary start that never jump backwards; pauses use it.
  virtual double monotonicSeconds() = 0;
  // The wall clock, for clockSeconds and todayText.
  virtual LocalTime localTime() = 0;

  // Where the window stands now (the hand-over carries it to the next program).
  virtual WindowPlace windowPlace() = 0;

  // Ends this program and starts `program` (a sibling executable) with the
  // hand-over bytes. The real backend does not return; the headless one
  // records the call and returns, and the caller then unwinds as for an end.
  virtual void startProgram(const std::string& program, const std::string& handOverBytes) = 0;
  // Why `program` could not be started (missing, empty, cut short), asked
  // while the window is still there; nothing when it can be.
  virtual std::optional<std::string> cannotStart(const std::string& /*program*/) { return {}; }

  // Where the lessons' files are kept (platform/file_store.h): the file
  // system, unless the backend keeps them somewhere besides.
  virtual FileStore& files() { return fileSystemStore(); }
  // The class folder the program's files are opened in; nullptr for the
  // current folder (a test machine left in its own).
  virtual ClassFolder* classFolder() { return nullptr; }

  // The class folder may go away under the program (a share that drops, a
  // folder deleted). A program asks before it uses the record file, and the
  // device holds the folder again once it is back.
  // Nothing when it can be reached; else its path as the user knows it ("" if
  // not even that is known).
  virtual std::optional<std::string> unreachableDataFolder() { return {}; }
  // Whether the last unreachableDataFolder found the folder only by holding
  // it again: one deleted and made again, or a share that dropped and came
  // back, so what just failed there may now work.
  virtual bool dataFolderEnteredAgain() { return false; }
};

// Thrown by a backend when the user closes the window: the program ends.
struct ProgramClosed {};

}  // namespace platform
