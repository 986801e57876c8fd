// The block of pictures, texts and tables that travels between "menu" and
// the two programs, entry for entry in this order, each with its room.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device.h"
#include "platform/result.h"

namespace kit {

using Words = std::uint16_t;

// The tables are numbered from 1, as the programs read them; entry 0 is
// carried unused, since the hand-over's form has it (docs/faithful.md).
struct SharedBlock {
  std::array<Words, 2752> backdropPicture{};  // "menu"; SHEETGEN backdrop, drill leaving screen
  std::array<Words, 701> continuePicture{};   // "menu"; continue prompt of both programs
  std::array<Words, 1351> titlePicture{};     // MIXDRILL at start-up
  std::array<Words, 801> leavingPicture{};    // "menu"; drill leaving screen
  std::array<std::array<Words, 31>, 10> digitPictures{};  // "menu"; digit d is picture d
  std::array<Words, 503> drillBackdrop{};                 // "menu"; drill backdrop
  std::array<std::string, 5> optionTitles;                // "menu"; 1..3 used
  std::array<std::string, 10> itemLabels;                 // "menu"; 1..4 used
  std::array<std::string, 7> praisePhrases;               // "menu"; 1..6 used
  std::array<std::string, 5> nextActionTitles;            // "menu"; 1..4 used
  std::array<std::string, 2> studentNames;  // "menu"; text 1 used, emptied by drill's "new student"
  std::array<std::string, 2> studentKeys;   // "menu"; text 1 used
  std::array<std::string, 2> recordFileNames;     // "menu"; text 1 used
  std::array<std::int16_t, 180> progressTable{};  // slot 0..4, half 0..5, field 0..5
  std::array<std::string, 4> recordScratch;       // MIXDRILL, emptied after each use
  std::array<float, 31> reducedNumerator{};       // SHEETGEN's seven problem tables
  std::array<float, 31> reducedDenominator{};
  std::array<float, 31> multiplier{};
  std::array<float, 31> problemNumeratorExtraDigits{};
  std::array<float, 31> problemDenominatorExtraDigits{};
  std::array<float, 31> answerNumeratorExtraDigits{};
  std::array<float, 31> answerDenominatorExtraDigits{};

  // progress(slot, half, field) as the hand-over lays the table out,
  // numbered from 1 like the rest of the block's tables.
  static constexpr int kTriesField = 1;   // problems tried
  static constexpr int kRightField = 2;   // problems right
  static constexpr int kStatusField = 5;  // the status mark of the two
  static constexpr int kDrillSlot = 3;    // the drill's test result is slot 3, half 1
  static constexpr int kDrillHalf = 1;
  // The status marks, which the launcher's progress screen explains.
  static constexpr std::int16_t kMastered = 1;  // more than four tries, at least 80 % right
  static constexpr std::int16_t kTried = 2;
  static constexpr std::int16_t kNotTried = 3;
  std::int16_t& progress(int slot, int half, int field) {
    return progressTable[(slot * 6 + half) * 6 + field];
  }
  std::int16_t progress(int slot, int half, int field) const {
    return progressTable[(slot * 6 + half) * 6 + field];
  }

  bool operator==(const SharedBlock&) const = default;
};

// Settings the launcher was given that a program needs too.
struct Settings {
  std::string paper = "letter";  // "letter" or "a4", for the worksheet PDFs
  // Where each print job goes besides printouts/: a CUPS queue, "default" for
  // the system's default printer, or "" for files only.
  std::string printer;
  bool printerRaw = false;   // the printer takes the exact printer bytes, not the PDF
  bool speech = false;       // read aloud at each wait; F2 toggles it
  bool slowSpeech = false;   // the slower pace; F2 twice quickly toggles it
  bool fastSpeech = false;   // the faster pace, never with slowSpeech
  bool soundOff = false;     // no beep and no speech; F3 toggles it, --mute starts with it
  bool soundLocked = false;  // sound-locked = yes: F3 cannot turn the sound on
  // The class server the drills send their finished tests to, instead of
  // writing the class's files themselves: its address ("https://school/"),
  // "" for none; the class there ("7B"), "" for a server of one class; and
  // the CA file its certificate is checked against, "" for the system's.
  std::string server;
  std::string classCode;
  std::string serverCa;
  bool operator==(const Settings&) const = default;
};

// Whether `address` can be a class server's address, or why not: an
// http:// or https:// address of a host, with no user, password, query or
// fragment in it (a password in an address would be kept in the clear).
platform::Result<void> checkClassServerAddress(std::string_view address);
// A class's code on a school's server: 1 to 40 letters, digits, '-' and
// '_', so that it stays one part of an address.
bool validClassCode(std::string_view code);

// A name CUPS could give a queue: 1 to 127 bytes of UTF-8 without "/", "#",
// "\\", blanks, controls or characters that show nothing (a zero-width space,
// a soft hyphen, a direction mark), so that the name a teacher reads is the
// name kept. "default" stands for the system's default printer.
bool validPrinterName(std::string_view name);

// `text` as a message shows it: each control, blank other than the space,
// character that shows nothing, and byte that is not UTF-8 written out
// ("Room-12\\u200b", "\\x85"), so that two names that look alike read apart.
std::string shownText(std::string_view text);

// Everything one program hands the next.
struct HandOver {
  SharedBlock block;
  platform::Pixels screen{};
  platform::WindowPlace place;
  Settings settings;
};

// A versioned, length-checked byte form. decodeHandOver checks the version and
// every size before it uses anything; a failure says why the bytes are no
// hand-over.
std::string encodeHandOver(const HandOver& handOver);
platform::Result<HandOver> decodeHandOver(std::string_view bytes);
// Whether `bytes` begin as a hand-over of a format version other than this
// build's: one from the lessons of before or after an update.
bool otherFormatVersion(std::string_view bytes);

}  // namespace kit
