// The lesson kit: flat routines over shared state, one Kit per program run.
// A routine takes no arguments and returns nothing: the caller sets named
// members and reads the results from others. The programs derive from Kit so
// that their own routines read and write the same state by its plain name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/console.h"
#include "kit/shared_block.h"

namespace kit {

// The handful of places where the two programs' kits differ, chosen once
// when the Kit is made.
struct ProgramProfile {
  const char* title;             // program name in messages: "MIXDRILL", "SHEETGEN", "menu"
  bool beepAtRejectedKeys;       // waitForEscOrSpace, readDigit
  int clearBelowTopPixelRow;     // clearBelow never blanks above this
  bool pauseResetsToTwoSeconds;  // pause sets pauseSeconds back to 2 afterwards
  bool drillBackdropWithTitle;   // backdrop: drillBackdrop + titlePicture, else backdropPicture
  int continuePictureY;          // where promptToContinue puts continuePicture (x is 40)
  bool blankBandBeforeContinue;  // promptToContinue blanks (0,170)-(319,199) first
  // The desktop window's title, "Fraction lessons: MIXDRILL"; null: `title`.
  const char* windowTitle = nullptr;
};

// Key texts compare as texts, byte by byte as unsigned codes, a prefix being
// the smaller: so a two-character key (character 0, scan code) is below "0".
// Returns <0, 0 or >0.
int compareKeyTexts(std::string_view a, std::string_view b);
// low <= key <= high by compareKeyTexts.
bool keyTextWithin(std::string_view key, std::string_view low, std::string_view high);

// `text` with each word longer than `width` - 1 cut into pieces no longer,
// after a slash where there is one (a path), so that showWrapped, which
// breaks only at blanks and hyphens, can show it in rows of `width`.
std::string brokenForWrapping(std::string_view text, int width);

// What stops a program or a lesson's start, on a screen of its own:
// `heading` centred on row 9, each of `paragraphs` wrapped from row 12, and
// what the key does.
struct MessageScreen {
  std::string heading;
  std::vector<std::string> paragraphs;
  std::string prompt = "Press a key to close this window.";
};
class Kit;
void drawMessage(Kit& kit, const MessageScreen& message);

// The length of a pause unless its caller says otherwise: the drill's pause
// comes back to it after every wait.
inline constexpr float kUsualPauseSeconds = 2;

// The drill's three ways of working, numbered as its options menu offers them
// (the key that chooses each); None until the menu is answered.
enum class DrillOption { None = 0, Demonstration = 1, Practice = 2, Test = 3 };

class Kit : public Console {
 public:
  Kit(platform::Device& device, SharedBlock& block, const ProgramProfile& profile);

  SharedBlock& block;
  const ProgramProfile& profile;
  // What the program calls itself on the error output: the profile's title,
  // unless the wiring names it by the command the user ran.
  std::string programName;

  // --- Keys ------------------------------------------------------------------
  std::string lastKey;       // "" until the first key routine; set by every key routine
  float digitValue = 0;      // numberValue of lastKey; set by readDigit, readKeyInRange
  std::string keyRangeLow;   // set by the caller before readKeyInRange
  std::string keyRangeHigh;  // set by the caller before readKeyInRange
  void waitForKey();
  void askYesNo();
  void waitForEscOrSpace();
  void readDigit();
  void readKeyInRange();
  // A tap on text row `row` types `key` (a menu's line, a prompt) at the next
  // key wait; set by the caller before the routine, kept by it.
  void offerRowKey(double row, std::string key);

  // --- Messages --------------------------------------------------------------
  std::string messageText;     // set by the caller; consumed by showWrapped
  float messageRow = 0;        // set by the caller; showWrapped leaves its last row
  float messageColumn = 1;     // set by the caller
  float messageWidth = 36;     // set by the caller
  bool singleSpacing = false;  // one-call flag, reset by showWrapped
  float savedRow = 0;          // set by showWrapped: the cursor's row after the last line
  std::string centredText;     // set by the caller of showCentred
  bool stayOnLine = false;     // one-call flag, reset by showCentred
  void showWrapped();
  void showCentred();

  // --- The data folder ---------------------------------------------------------
  // What reachDataFolder found: the folder there all along, back (entered
  // again at once, or after the student waited for it), or still away when
  // they pressed Esc.
  enum class DataFolder { There, CameBack, GivenUp };
  // Before the record file is used. While the data folder cannot be reached
  // (a share that dropped, a folder deleted under the program), says so from
  // messageRow down, at messageColumn in messageWidth, and waits for a key:
  // each key but Esc tries again.
  DataFolder reachDataFolder();

  // --- Frame -----------------------------------------------------------------
  float clearRow = 1;  // set by the caller of clearBelow
  // MIXDRILL: back to kUsualPauseSeconds after every pause; SHEETGEN: set by pauseStandard.
  float pauseSeconds = kUsualPauseSeconds;
  float score = 0;          // MIXDRILL: right answers in the current set
  std::string scoreFormat;  // "####" from start-up
  void showBackdrop();
  void clearBelow();
  void pause();
  void pauseHalfSecond();
  void pauseStandard();
  void drawScoreBox();
  void showScore();
  void promptToContinue();

  // --- Start-up values and praise -------------------------------------------
  // Set by the drill's options menu; read by showPraise and the diagrams.
  DrillOption drillOption = DrillOption::None;
  std::string studentName;      // MIXDRILL start-up: student name 1 of the block
  std::string recordFileName;   // MIXDRILL start-up
  std::string studentKey;       // MIXDRILL start-up
  std::string commaBlank;       // ", " from start-up
  std::string exclamationMark;  // "!" from start-up
  void setStartUpValues();      // the kit's share of the drill's once-per-run start-up
  void showPraise();

 protected:
  std::string helpOr(const char* own) const;
  // A key a routine does not take: the bell in programs that beep at it,
  // nothing otherwise.
  void rejectKey();
};

}  // namespace kit
