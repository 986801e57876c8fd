#include "sheetgen/sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/bottom_rows.h"
#include "platform/code_page_437.h"
#include "platform/data_folder.h"
#include "platform/key_text.h"
#include "sheetgen/program.h"

namespace sheetgen {

namespace {

constexpr char kDoubleWidth[] = "\x0e";  // ESC/P: the rest of the line in double width
constexpr char kFormFeed[] = "\x0c";

int digitsLessOne(int value) { return value > 99 ? 2 : value > 9 ? 1 : 0; }

// Where the worksheet's screens put what they show: rows and columns of the
// text grid from 1, pixels from 0. The original program's places, which the
// screen tests and the doc pictures hold.

// The start screen: the two paragraphs under the backdrop's title, the second
// three rows under the first.
constexpr float kStartFirstRow = 12;
constexpr float kStartColumn = 4;
constexpr float kStartWidth = 36;
constexpr float kStartRowsBetween = 3;
// Below the printer warning and above the continue picture, clear of the rows
// the flow writes on.
constexpr int kPrintNoteRow = 22;
constexpr int kPrintNoteColumn = 4;
constexpr std::size_t kPrintNoteRoom = 36;

// The questions: the count and its hint, then the confirmation; each answer
// stands in a field at the row's end, on a bar underlined beneath it.
constexpr float kQuestionsFirstClearedRow = 12;
constexpr float kQuestionColumn = 4;
constexpr float kCountRow = 13;
constexpr float kCountFieldColumn = 34;
constexpr float kCountHintRow = 14;
constexpr float kCountHintColumn = 6;
constexpr float kConfirmRow = 16;
constexpr float kConfirmFieldColumn = 35;
constexpr float kFieldBarLeft = 256;
constexpr float kFieldBarRight = 288;
constexpr float kFieldBarColour = 2;
constexpr float kWorkingRow = 21;
constexpr float kWorkingColumn = 3;

// The hand-over to the menu.
constexpr float kLeavingBlankedBottom = 80;  // from the top, the screen's whole width
constexpr float kLoadingRow = 21;

// The printed pages: problems three to a row, each a value over a numbered
// bar over a value.
constexpr int kProblemsPerRow = 3;
// 5 - e and 21 - e blanks before a value of e + 1 digits keep its last digit
// in columns 7, 31 and 55 whatever its length.
constexpr float kFirstValueLead = 5;
constexpr float kLaterValueLead = 21;
// 14 then 15: unequal gaps, so that each bar sits under its column's values.
constexpr float kSecondBarGap = 14;
constexpr float kThirdBarGap = 15;

// The most digits a count takes, as many as 27 has; a multiple of 3 it must be.
constexpr std::size_t kCountDigits = 2;
constexpr float kCountMultiple = 3;

// The record file's widths of the student number and the name.
constexpr std::size_t kStoredKey = 15;
constexpr std::size_t kStoredName = 7;

std::string_view storedText(std::string_view text, std::size_t width) {
  text = text.substr(0, width);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string printOwnerOf(const kit::SharedBlock& block) {
  const std::string name =
      platform::utf8OfCodePage437(storedText(block.studentNames[1], kStoredName));
  const std::string key = platform::utf8OfCodePage437(storedText(block.studentKeys[1], kStoredKey));
  if (name.empty()) return key.empty() ? "" : "(" + key + ")";
  return key.empty() ? name : name + " (" + key + ")";
}

std::vector<std::string> printNoteFor(int worksheet, const platform::PrintOutcome& outcome) {
  const std::string sheet = "Worksheet " + std::to_string(worksheet);
  // Not "printed" nor "sent": the dialog may as well have been cancelled. Too
  // long for the row, it breaks where it reads best.
  if (outcome.printDialog) return {sheet + " opened in", "the print dialog"};
  std::vector<std::string> wordings;
  if (!outcome.printer.empty() && outcome.paused) {
    // It prints when the printer goes on: nothing to print again.
    const std::vector<std::string> waits = {sheet + " waits in " + outcome.printer +
                                            "'s queue: the printer is paused"};
    return kit::fitBottomRows(waits, 2, kPrintNoteRoom);
  }
  if (!outcome.printer.empty()) {
    // Where the row is short for the printer's name, "printer" goes first.
    wordings = {sheet + " sent to " + outcome.printer + " printer",
                sheet + " sent to " + outcome.printer};
  } else {
    wordings = {sheet + (outcome.kept ? std::string(" kept in ") + platform::kPrintoutsFolder
                                      : std::string(" was not kept"))};
  }
  return {kit::fitBottomRows(wordings, 1, kPrintNoteRoom).front()};
}

Sheet::Sheet(platform::Device& device, kit::SharedBlock& sharedBlock)
    : kit::Kit(device, sharedBlock, kProfile) {}

void Sheet::startSheet() {
  seedRandom(clockSeconds());
  // The screens hand on to each other in a ring; a loop keeps the stack flat
  // however many worksheets are printed in one run.
  for (;;) {
    showStartScreen();
    // From the count asked to the sheet printed, leaving would lose the worksheet.
    device().setWorkUnderWay(true);
    do {
      askProblemCount();
      confirmProblemCount();
    } while (lastKey == "n");
    makeWorksheet();
  }
}

void Sheet::showStartScreen() {
  showBackdrop();
  messageRow = kStartFirstRow;
  messageWidth = kStartWidth;
  messageColumn = kStartColumn;
  messageText = "This program makes Reducing Fraction Worksheets.";
  showWrapped();
  messageRow = savedRow + kStartRowsBetween;
  moveCursor(messageRow, kStartColumn);
  messageText = "Your printer must be on to use this program.";
  showWrapped();
  for (std::size_t row = 0; row < printNote.size(); ++row) {
    moveCursor(kPrintNoteRow - static_cast<int>(printNote.size() - 1 - row), kPrintNoteColumn);
    showText(printNote[row]);
  }
  promptToContinue();
  if (lastKey == platform::kEscapeKey) leaveToMenu();
}

void Sheet::askProblemCount() {
  clearRow = kQuestionsFirstClearedRow;
  clearBelow();
  messageRow = kCountRow;
  moveCursor(kCountRow, kQuestionColumn);
  showLine("How many problems? (3-27) ");
  underlineAnswerField();
  moveCursor(kCountHintRow, kCountHintColumn);
  showLine("(Multiples of 3 please!)");

  countEntry = "";
  moveCursor(kCountRow, kCountFieldColumn);
  showLine("?");
  moveCursor(kCountRow, kCountFieldColumn);
  // Two keys at most, as many as 27 has digits; a first digit of 3 or more
  // cannot begin a count in range, so it is the whole entry.
  for (;;) {
    readDigit();
    showText(lastKey);
    if (countEntry.empty() && digitValue > static_cast<float>(kHighestCount / 10)) {
      problemCount = digitValue;
      break;
    }
    countEntry += lastKey;
    if (countEntry.size() == kCountDigits) {
      problemCount = kit::numberValue(countEntry);
      break;
    }
  }

  // A count is never refused: it is raised to the next multiple of 3, and
  // 00, 28 and 29 are held to the 3..27 that the question shows, all with the
  // same beep, pause and corrected field.
  const auto quotient = static_cast<std::int16_t>(problemCount / kCountMultiple);
  float corrected = problemCount;
  if (problemCount / kCountMultiple > quotient)
    corrected = kCountMultiple * static_cast<float>(quotient + 1);
  corrected =
      std::clamp(corrected, static_cast<float>(kLowestCount), static_cast<float>(kHighestCount));
  if (corrected != problemCount) {
    problemCount = corrected;
    beep();
    pauseStandard();
    // The leading blank lands on column 33 so the digits stand where the typed
    // ones did; the trailing blank wipes a second typed digit.
    moveCursor(kCountRow, kCountFieldColumn - 1);
    showNumber(problemCount);
  }
}

void Sheet::confirmProblemCount() {
  messageRow = kConfirmRow;
  moveCursor(kConfirmRow, kQuestionColumn);
  showLine("Is this correct? (Y/N) ");
  underlineAnswerField();
  moveCursor(kConfirmRow, kConfirmFieldColumn);
  showLine("?");
  moveCursor(kConfirmRow, kConfirmFieldColumn);
  askYesNo();
}

void Sheet::makeWorksheet() {
  moveCursor(kWorkingRow, kWorkingColumn);
  showLine("Working on Fraction Worksheet");
  generateProblems();
  // Once the count is confirmed the sheet is always printed: Esc here only
  // goes on, like space.
  promptToContinue();
  device().setPrintOwner(printOwnerOf(block));
  printWorksheet();
  // One worksheet is one print job. Ending it here, not at the start screen's
  // key wait, puts a message about printouts that could not be kept while the
  // screen still says which worksheet it concerns.
  flushPrintJob();
  device().setWorkUnderWay(false);
  ++worksheetsMade;
  printNote = printNoteFor(worksheetsMade, device().lastPrintOutcome());
}

void Sheet::underlineAnswerField() {
  // The two pixel rows under text row messageRow.
  const double top = 8.0 * messageRow;
  fillBox(kFieldBarLeft, top, kFieldBarRight, top + 1, kFieldBarColour);
}

void Sheet::leaveToMenu() {
  fillBox(0, 0, platform::kScreenWidth - 1, kLeavingBlankedBottom, 0);
  putPicture(0, 0, block.backdropPicture, kit::PutMode::Replace);
  moveCursor(kLoadingRow, 1);
  showLine("Loading Menu...");
  runProgram("menu");
}

int Sheet::drawBelow(int range) {
  const double scaled = std::floor(static_cast<double>(range) * randomUnit());
  return std::clamp(static_cast<int>(scaled), 0, range - 1);
}

int Sheet::problemsToPrint() const {
  return std::clamp(static_cast<int>(kit::roundToInt16(problemCount)), 0, kTableEntries - 1);
}

void Sheet::generateProblems() {
  const int count = problemsToPrint();
  for (int i = 1; i <= count; ++i) {
    int numerator = 1;
    int denominator = 2;
    bool sharesFactor = true;
    while (sharesFactor) {
      denominator = drawBelow(10) + 2;
      do {
        numerator = drawBelow(10) + 1;
      } while (numerator >= denominator);
      // Below 12 every common factor is a product of 2, 3 and 5, so these
      // trial divisors leave exactly the pairs in lowest terms.
      sharesFactor = false;
      for (int j = 2; j <= 9; ++j) {
        if (numerator % j == 0 && denominator % j == 0) sharesFactor = true;
      }
    }
    const int factor = drawBelow(11) + 2;

    const auto entry = static_cast<std::size_t>(i);
    block.reducedNumerator[entry] = static_cast<float>(numerator);
    block.reducedDenominator[entry] = static_cast<float>(denominator);
    block.multiplier[entry] = static_cast<float>(factor);
    block.problemNumeratorExtraDigits[entry] =
        static_cast<float>(digitsLessOne(numerator * factor));
    block.problemDenominatorExtraDigits[entry] =
        static_cast<float>(digitsLessOne(denominator * factor));
    block.answerNumeratorExtraDigits[entry] = static_cast<float>(digitsLessOne(numerator));
    block.answerDenominatorExtraDigits[entry] = static_cast<float>(digitsLessOne(denominator));
  }
}

void Sheet::printValueLine(int first, const Column& value, const Column& extra) {
  for (int column = 0; column < kProblemsPerRow; ++column) {
    const auto entry = static_cast<std::size_t>(first + column);
    const float lead = column == 0 ? kFirstValueLead : kLaterValueLead;
    printSpaces(lead - extra[entry]);
    printNumber(value[entry]);
  }
  printLine("");
}

void Sheet::printBarLine(int first) {
  printFormatted("##", static_cast<float>(first));
  printText(". -----");
  printSpaces(kSecondBarGap);
  printFormatted("##", static_cast<float>(first + 1));
  printText(". -----");
  printSpaces(kThirdBarGap);
  printFormatted("##", static_cast<float>(first + 2));
  printText(". -----");
  printLine("");
}

void Sheet::printRowGroups(const Column& upper, const Column& upperExtra, const Column& lower,
                           const Column& lowerExtra) {
  const int count = problemsToPrint();
  for (int first = 1; first + kProblemsPerRow - 1 <= count; first += kProblemsPerRow) {
    printValueLine(first, upper, upperExtra);
    printBarLine(first);
    printValueLine(first, lower, lowerExtra);
    printLine("");
    printLine("");
    printLine("");
  }
}

void Sheet::printWorksheet() {
  Column problemNumerator{};
  Column problemDenominator{};
  for (std::size_t i = 0; i < problemNumerator.size(); ++i) {
    problemNumerator[i] = block.reducedNumerator[i] * block.multiplier[i];
    problemDenominator[i] = block.reducedDenominator[i] * block.multiplier[i];
  }

  printLine("");
  printText(kDoubleWidth);
  printLine("REDUCING FRACTIONS WORKSHEET");
  printLine("");
  printText(kDoubleWidth);
  printLine("Name_______________    (" + todayText() + ")");
  printLine("");
  printLine("");
  printLine("");
  printRowGroups(problemNumerator, block.problemNumeratorExtraDigits, problemDenominator,
                 block.problemDenominatorExtraDigits);
  printText(kFormFeed);
  printLine("");

  // With the line end after the form feed, "ANSWERS" stands one line lower on
  // its page than the heading of the problems page.
  printLine("");
  printText(kDoubleWidth);
  printLine("ANSWERS");
  printLine("");
  printLine("");
  printRowGroups(block.reducedNumerator, block.answerNumeratorExtraDigits, block.reducedDenominator,
                 block.answerDenominatorExtraDigits);
  printText(kFormFeed);
}

}  // namespace sheetgen
