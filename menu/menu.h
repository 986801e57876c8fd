// The launcher: student sign-in, the lesson menu, the student's progress, and
// the start of the two programs with the block filled.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "classfiles/records.h"
#include "kit/kit.h"
#include "kit/program.h"
#include "kit/shared_block.h"
#include "kit/text_grid.h"
#include "platform/device.h"

namespace menu {

// The lesson menu: a line for each lesson, then the launcher's own (the
// student's progress, a new student, quit), one a row from row 16 down, each
// chosen by one key, its number; the prompt below them, a row apart where
// there is room. The prompt stays above the last row, since the key it shows
// would take the cursor past the screen's end and scroll the screen: so the
// menu holds eight lines, five of them lessons. The build holds the table of
// programs to that (wiring/programs.cpp).
inline constexpr int kFirstMenuRow = 16;
inline constexpr int kMenuColumn = 8;  // of the key; ". " and the line follow it
// What a line may hold to end at the screen's edge, not run on into the next row.
inline constexpr auto kLongestMenuLine =
    static_cast<std::size_t>(kit::kTextColumns - kMenuColumn - 2);
inline constexpr int kLowestPromptRow = kit::kTextRows - 1;
inline constexpr std::size_t kOwnMenuLines = 3;
inline constexpr auto kMostMenuLines = static_cast<std::size_t>(kLowestPromptRow - kFirstMenuRow);
inline constexpr std::size_t kMostLessons = kMostMenuLines - kOwnMenuLines;
static_assert(kMostMenuLines <= 9, "a line is chosen by one digit key, 1 to 9");

// The lesson menu's lines in order: the first of `lessons` that fit, then the
// launcher's own.
std::vector<std::string> menuLines(std::span<const kit::Lesson> lessons);
// The key that chooses line `index` (from 0) of the lesson menu: "1" for the first.
std::string menuKey(std::size_t index);

class Menu : public kit::Kit {
 public:
  // `lessons` are the menu's first lines, in order; the launcher's own lines
  // (progress, a new student, quit) follow them.
  Menu(platform::Device& device, kit::SharedBlock& sharedBlock, std::vector<kit::Lesson> lessons);

  const std::vector<kit::Lesson> lessons;
  // What went wrong at the start ("Settings: line 3: ..."), set by the
  // launcher's main: shown on the bottom rows of the title screen, or of the
  // lesson menu for a launcher handed back to, the first time.
  std::vector<std::string> startNotes;

  // The launcher's entry point: the lesson menu for a student who is signed in
  // (a program handed back), else the title screen and sign-in.
  void run();

  // --- Text fields -------------------------------------------------------------
  std::string fieldText;  // set by the caller as the starting text; the typed text after readField
  classfiles::FieldKind fieldKind = classfiles::FieldKind::Name;  // set by the caller
  int fieldLimit = classfiles::kNameLimit;  // set by the caller: characters at most
  int fieldRow = 1;                         // set by the caller: where the field stands
  int fieldColumn = 1;
  bool fieldAccepted = false;  // set by readField: true for Enter, false for Esc
  // Printable characters the field takes, Backspace, Enter (not with an empty
  // name) and Esc; every other key beeps. Blanks at the ends are dropped.
  void readField();

  // --- Screens -------------------------------------------------------------------
  void showTitleScreen();  // Esc quits, space goes on
  void signIn();           // leaves the student in the block; Esc at the name goes back
  void lessonMenu();       // until a program starts or the student quits
  void showProgress();
  // Fills the block and hands over; returns only when the class folder cannot
  // be reached and the student gave up waiting for it.
  void startLesson(const std::string& program);

 private:
  void showField();
  // Waits, if need be, for the class folder before the record file is read;
  // false when the student gave up.
  bool classFolderReached();
  // The record file as the device's store keeps it, read past the console.
  classfiles::RecordFile readKeptRecordFile();
};

}  // namespace menu
