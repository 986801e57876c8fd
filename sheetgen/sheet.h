// SHEETGEN: prints reducing-fractions worksheets, a problems page and an
// answers page, as many as the teacher wants in one run, then hands the
// block back to "menu".
#pragma once

#include <array>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/shared_block.h"
#include "platform/device.h"

namespace sheetgen {

// "Worksheet 3 sent to Room-12 printer", "Worksheet 3 kept in printouts", or
// "Worksheet 3 was not kept", in code page 437 and fitted to the one row the
// start screen has for it: a long printer's name loses "printer", then its
// middle ("Worksheet 3 sent to Room-...colour"). One opened in the browser's
// print dialog says so on two rows, the second on the note's row.
std::vector<std::string> printNoteFor(int worksheet, const platform::PrintOutcome& outcome);

// Whose a worksheet is, for the printer's queue: the signed-in student's name
// and number as the record file keeps them, "Ann (7A)", in UTF-8.
std::string printOwnerOf(const kit::SharedBlock& block);

// The problem tables hold entries 0..30; entry 0 is never used.
inline constexpr int kTableEntries = 31;
inline constexpr int kLowestCount = 3;
inline constexpr int kHighestCount = 27;

class Sheet : public kit::Kit {
 public:
  Sheet(platform::Device& device, kit::SharedBlock& block);

  // --- Worksheet state ------------------------------------------------------
  float problemCount = 0;  // set by askProblemCount (a multiple of 3, 3..27); read by
                           // generateProblems and printWorksheet
  std::string countEntry;  // the digit keys typed for the count; emptied by askProblemCount
  int worksheetsMade = 0;  // counted by makeWorksheet, for printNote
  // Where the last worksheet went, set by makeWorksheet; none before the
  // first; showStartScreen shows it with its last row on row 22.
  std::vector<std::string> printNote;

  // Seeds the random numbers once, then runs worksheets until Esc at the
  // start screen hands over to "menu". Does not return.
  [[noreturn]] void startSheet();

  // --- Flow -------------------------------------------------------------------
  void showStartScreen();       // returns on space; Esc leaves to "menu"
  void askProblemCount();       // sets problemCount
  void confirmProblemCount();   // leaves "y" or "n" in lastKey
  void makeWorksheet();         // makes and prints one worksheet
  void underlineAnswerField();  // the bar under the answer field of row messageRow
  [[noreturn]] void leaveToMenu();

  // --- Problems and pages -----------------------------------------------------
  void generateProblems();  // entries 1..problemCount of the block's seven tables
  void printWorksheet();    // both pages, through the printer services

 private:
  using Column = std::array<float, kTableEntries>;
  // One page's groups of three: the upper and lower values of each problem
  // with their digit counts less one.
  void printRowGroups(const Column& upper, const Column& upperExtra, const Column& lower,
                      const Column& lowerExtra);
  void printValueLine(int first, const Column& value, const Column& extra);
  void printBarLine(int first);
  // problemCount as a table index, kept inside the tables.
  int problemsToPrint() const;
  // The integer part of range × u, for a fresh u.
  int drawBelow(int range);
};

}  // namespace sheetgen
