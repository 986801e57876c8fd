#include "mixdrill/drill.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/help.h"
#include "mixdrill/program.h"
#include "platform/data_folder.h"
#include "platform/key_text.h"

namespace mixdrill {

namespace {

const std::string kBlankAnswerRow(problem_screen::kAnswerRowWidth, ' ');

// The keys of the options menu and of the next-action menu, as they number
// their items.
enum class NextAction { AnotherSet = 1, BackToMenu = 2, NewStudent = 3, End = 4 };
constexpr std::size_t kOptions = 3;
constexpr std::size_t kNextActions = 4;

// How many problems a set may have: a demonstration takes up to five, the
// others up to ten, which one key stands for.
constexpr const char* kFewestProblems = "2";
constexpr const char* kMostDemonstrations = "5";
constexpr const char* kMostProblems = "10";
constexpr const char* kKeyForTen = "1";
constexpr float kTenProblems = kit::kMostTestProblems;

// The statuses of a progress slot.
constexpr std::int16_t kMastered = kit::SharedBlock::kMastered;
constexpr std::int16_t kTried = kit::SharedBlock::kTried;
constexpr std::int16_t kNotTried = kit::SharedBlock::kNotTried;
// More than this many tries, with at least kMasteredShare of them right.
constexpr std::int16_t kTriesBeforeMastery = 4;
constexpr float kMasteredShare = 0.8f;

// The progress digits of a record: four slots of two halves, each half the
// tries and the number right in two digits each.
constexpr int kSlots = 4;
constexpr int kHalves = 2;
constexpr std::size_t kDigitsPerCount = 2;
constexpr std::size_t kDigitsPerHalf = 2 * kDigitsPerCount;
// The entries of the block's record scratch while a record is in hand: the
// student number and the name as stored, then the record's progress digits.
constexpr std::size_t kScratchKey = 0;
constexpr std::size_t kScratchName = 1;
constexpr std::size_t kScratchDigits = 2;

// A problem's answer is made first: D parts a whole, R of them extra (drawn
// again with D until fewer), W wholes (drawn again until N has two digits).
constexpr float kFewestParts = 2;
constexpr float kMostParts = 8;
constexpr float kFewestExtraParts = 1;
constexpr float kMostExtraParts = 7;
constexpr float kFewestWholes = 1;
constexpr float kMostWholes = 6;
constexpr float kSmallestNumerator = 10;

// A practice question gives a hint after the first wrong answer and the
// answer after the second.
constexpr float kGuidedTries = 2;

bool isLetterD(const std::string& key) { return key == "D" || key == "d"; }

bool isDigitKey(const std::string& key) {
  return key.size() == 1 && key[0] >= '0' && key[0] <= '9';
}

// The decimal digits of a small whole number, no blank or sign in front.
std::string digitsOf(float value) { return std::to_string(static_cast<long>(value)); }

std::string lastDigitOf(float value) { return digitsOf(value).substr(digitsOf(value).size() - 1); }

std::string withoutTrailingBlanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::string paddedTo(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

// A stored field is the text cut to the field's width and blank-padded; so
// the text is compared as it would be stored, or a long name is never found.
bool fieldMatches(std::string_view stored, std::string_view text, std::size_t width) {
  return withoutTrailingBlanks(stored) == withoutTrailingBlanks(text.substr(0, width));
}

// `item` said `count` times, one after the other: "part, part, part".
std::string repeated(int count, const std::string& item) {
  std::string words;
  for (int i = 0; i < count; ++i) words += (i == 0 ? "" : ", ") + item;
  return words;
}

std::string rowByRow(int rows, const std::string& row) {
  return "a diagram of rows of parts, row by row: " + repeated(rows, row);
}

char digitCharacter(long value) { return static_cast<char>('0' + std::labs(value % 10)); }

// Lines of at most `width` characters, broken at the last blank that fits, or
// hard when a word is longer (a file path): a fault message must never stop
// the program the way an unbreakable word stops showWrapped.
std::vector<std::string> brokenIntoLines(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  while (text.size() > width) {
    std::size_t cut = text.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) {
      lines.emplace_back(text.substr(0, width));
      text.remove_prefix(width);
    } else {
      lines.emplace_back(text.substr(0, cut));
      text.remove_prefix(cut + 1);
    }
  }
  lines.emplace_back(text);
  return lines;
}

}  // namespace

std::int16_t statusMark(std::int16_t tries, std::int16_t right) {
  if (tries == 0) return kNotTried;
  if (tries >= 1 && tries <= kTriesBeforeMastery) return kTried;
  // Single precision on both sides, so that exactly 80 % (4 of 5, 8 of 10) counts.
  if (tries > kTriesBeforeMastery &&
      static_cast<float>(right) / static_cast<float>(tries) >= kMasteredShare)
    return kMastered;
  return kTried;
}

Drill::Drill(platform::Device& device, kit::SharedBlock& sharedBlock)
    : kit::Kit(device, sharedBlock, kProfile) {}

// --- Flow ----------------------------------------------------------------------

void Drill::startDrill() {
  for (;;) {
    score = 0;
    if (!restartFlag) {
      seedRandom(clockSeconds());
      setStartUpValues();
      buildTitlePicture();
    }
    chooseOption();
    // A test's answers are lost if the drill is left before they are stored.
    if (drillOption == kit::DrillOption::Test) device().setWorkUnderWay(true);
    runProblems();
    showResults();
    chooseNextAction();
    // Only next action 1 comes back here; the others hand over or end.
  }
}

void Drill::chooseOption() {
  using namespace options_menu;
  showBackdrop();
  clearRow = kFirstClearedRow;
  clearBelow();
  keyRangeLow = "1";
  keyRangeHigh = "3";
  showAt(kQuestionRow, kQuestionColumn, "Which option do you want: ");
  for (std::size_t i = 1; i <= kOptions; ++i) {
    const float row = kItemRowBefore + static_cast<float>(i);
    showAt(row, kItemColumn, block.itemLabels[i] + ". " + block.optionTitles[i]);
    offerRowKey(row, std::to_string(i));
  }
  moveCursor(kChoiceRow, kQuestionColumn);
  showText("Your choice? (1-3) ");
  readKeyInRange();
  showLine(lastKey);
  drillOption = static_cast<kit::DrillOption>(kit::roundToInt16(digitValue));

  keyRangeLow = kFewestProblems;
  keyRangeHigh =
      drillOption == kit::DrillOption::Demonstration ? kMostDemonstrations : kMostProblems;
  moveCursor(kCountRow, kQuestionColumn);
  showText("How many problems? (");
  showText(keyRangeLow);
  showText("-");
  showText(keyRangeHigh);
  showText(") ");
  if (drillOption != kit::DrillOption::Demonstration) {
    // Ten cannot be typed as one key: the key 1 stands for it.
    keyRangeLow = kKeyForTen;
    keyRangeHigh = "9";
    keysHelp = "Press a key from 2 to 9, or 1 for ten.";
  }
  readKeyInRange();
  problemCount = digitValue;
  showText(lastKey);
  if (lastKey == kKeyForTen) {
    showText("0");
    problemCount = kTenProblems;
    zeroOfTenAwaited = true;
  }

  if (drillOption == kit::DrillOption::Test) {
    clearScreen();
    putPicture(title_picture::kOnTheTest.x, title_picture::kOnTheTest.y, block.titlePicture,
               kit::PutMode::ExclusiveOr);
    drawScoreBox();
  }
}

void Drill::runProblems() {
  problemIndex = 1;
  for (;;) {
    makeProblem();
    presentProblem();
    switch (drillOption) {
      case kit::DrillOption::Demonstration:
        demonstrateProblem();
        break;
      case kit::DrillOption::Practice:
        guideProblem();
        break;
      default:
        testProblem();
    }
    promptToContinue();
    if (problemIndex >= problemCount || lastKey == platform::kEscapeKey) return;
    problemIndex += 1;
  }
}

void Drill::showResults() {
  showBackdrop();
  if (drillOption != kit::DrillOption::Test) {
    nextActionRow = next_action_menu::kRowWithoutResults;
    score = 0;
    return;
  }
  percentRight = std::floor((score / problemIndex) * 100.0f + 0.5f);
  resultSentence = "You got" + kit::numberText(score) + " right in" +
                   kit::numberText(problemIndex) + " tries, " + studentName + ".  That's" +
                   kit::numberText(percentRight) + "%.";
  storeResult();
  showResultSentence();
  if (userFileFault) {
    std::cerr << profile.title << ": the last student's line was not kept: " << *userFileFault
              << '\n';
    showFaultAndWait("Your result is kept; only the line naming the last student (" +
                     std::string(platform::kUserFileName) + ") could not be: " + *userFileFault);
  }
  nextActionRow = messageRow + results_screen::kRowsAfterSentence;
  score = 0;
}

void Drill::showResultSentence() {
  using namespace results_screen;
  clearRow = kFirstClearedRow;
  clearBelow();
  messageText = resultSentence;
  messageRow = kSentenceRow;
  messageColumn = kSentenceColumn;
  messageWidth = kSentenceWidth;
  singleSpacing = true;
  showWrapped();
}

void Drill::chooseNextAction() {
  using namespace next_action_menu;
  const float r = nextActionRow;
  moveCursor(r, kQuestionColumn);
  showText("What do you want to do? ");
  for (std::size_t i = 1; i <= kNextActions; ++i) {
    const float row = r + kItemRowsAfter + static_cast<float>(i);
    showAt(row, kItemColumn, block.itemLabels[i] + ". " + block.nextActionTitles[i]);
    offerRowKey(row, std::to_string(i));
  }
  score = 0;
  restartFlag = false;
  moveCursor(r + kChoiceRowsAfter, kQuestionColumn);
  showText("Your choice? (1-4) ");
  keyRangeLow = "1";
  keyRangeHigh = "4";
  readKeyInRange();
  showLine(lastKey);
  switch (static_cast<NextAction>(static_cast<int>(digitValue))) {
    case NextAction::AnotherSet:
      clearRow = results_screen::kFirstClearedRow;
      clearBelow();
      restartFlag = true;
      return;
    case NextAction::BackToMenu:
      leaveToMenu();
    case NextAction::NewStudent:
      block.studentNames[1].clear();
      leaveToMenu();
    default:
      endProgram();
  }
}

[[noreturn]] void Drill::leaveToMenu() {
  using namespace leaving_screen;
  fillPixels(kBlanked, kBlack);
  putPicture(kLeavingPicture.x, kLeavingPicture.y, block.leavingPicture, kit::PutMode::Replace);
  putPicture(kBackdropPicture.x, kBackdropPicture.y, block.backdropPicture, kit::PutMode::Replace);
  moveCursor(1, 1);
  runProgram("menu");
}

// --- Problem generator -------------------------------------------------------------

void Drill::makeProblem() {
  // Each whole number from `lowest` to `highest` with the same chance.
  const auto drawn = [this](float lowest, float highest) {
    return std::floor((highest - lowest + 1) * randomUnit()) + lowest;
  };
  do {
    denominator = drawn(kFewestParts, kMostParts);
    extraParts = drawn(kFewestExtraParts, kMostExtraParts);
  } while (denominator <= extraParts);
  do {
    wholePart = drawn(kFewestWholes, kMostWholes);
    numerator = wholePart * denominator + extraParts;
  } while (numerator < kSmallestNumerator);
  denominatorText = lastDigitOf(denominator);
  extraPartsText = lastDigitOf(extraParts);
  wholePartText = lastDigitOf(wholePart);
  numeratorText = digitsOf(numerator);
}

// --- Dialogues -------------------------------------------------------------------

void Drill::readDigitOrDiagram() {
  for (;;) {
    // D draws the diagram once at the whole number, and again at each ask
    // at the numerator; once it does nothing, neither help nor keys offer it.
    if (!diagramShown || answerStep == AnswerStep::NewNumerator) {
      keysHelp = "Type your answer with a number key, 0 to 9, or press D to see a diagram.";
      keyOffer.ranges = {{"0", "9"}, {"D", "D"}, {"d", "d"}};
    } else {
      keysHelp = kit::help::kDigit;
      keyOffer.ranges = {{"0", "9"}};
    }
    waitForKey();
    if (isDigitKey(lastKey)) {
      digitValue = kit::numberValue(lastKey);
      return;
    }
    if (!isLetterD(lastKey)) continue;
    if (!diagramShown) {
      resetDiagram();
      drawDiagram();
      diagramShown = true;
      return;
    }
    if (answerStep == AnswerStep::NewNumerator) {
      drawDiagram();
      return;
    }
  }
}

void Drill::guideProblem() {
  using namespace problem_screen;
  wrongTries = 0;
  clearRow = kLowerRow;
  clearBelow();
  showAt(kLowerRow, kSayColumn, "The denominator stays the same.");
  drawDigitAt(denominator, kAnswerDenominator);
  pause();

  clearRow = kUpperRow;
  clearBelow();
  showAt(kUpperRow, kSayColumn, "There are " + denominatorText + " parts in every whole.");
  showDivision();
  pause();

  takeZeroOfTen();
  for (;;) {
    clearRow = kLowerRow;
    clearBelow();
    showAt(kLowerRow, kSayColumn, "How many wholes? ");
    readDigit();
    if (digitValue == wholePart) break;
    beep();
    wrongTries += 1;
    if (wrongTries >= kGuidedTries) break;
    clearRow = kLowerRow;
    clearBelow();
    showCountThem();
    drawDiagram();
    pause();
  }
  if (digitValue == wholePart) {
    showPraise();
    showAt(kQuotientRow, kQuotientColumn, lastKey);
    drawPixelLine(kQuotientLine, kWhite);
  }
  if (wrongTries == 0) {
    drawDiagram();
  } else {
    wrongTries = 0;
    showAt(kQuotientRow, kQuotientColumn, wholePartText);
    drawPixelLine(kQuotientLine, kWhite);
  }
  drawDigitAt(wholePart, kAnswerWhole);
  pause();

  markRow = firstWholeRow() + wholePart + 1;
  for (;;) {
    clearRow = kUpperRow;
    clearBelow();
    showAt(kUpperRow, kSayColumn, "How many extra parts? ");
    readDigit();
    if (digitValue == extraParts) {
      showPraise();
      break;
    }
    wrongTries += 1;
    if (wrongTries < kGuidedTries) {
      beep();
      showCountThem();
      drawExtraParts();
      pause();
      continue;
    }
    // Under the question, which the sentence covers.
    clearRow = kUpperRow + 1;
    clearBelow();
    showAt(kUpperRow, kSayColumn,
           extraParts == 1 ? "There is 1 extra part."
                           : "There are " + extraPartsText + " extra parts.");
    break;
  }
  moveCursor(kQuotientRow, kRemainderColumn);
  showText("Rem.");
  showLine(extraPartsText);
  // The division's remainder, said as a teacher says it.
  describePixels(kRemainder, "remainder " + kit::numberWords(kit::roundToInt16(extraParts)));
  if (wrongTries == 0) {
    drawExtraParts();
    pause();
  }
  drawDigitAt(extraParts, kAnswerNumerator);
  wrongTries = 0;
}

void Drill::testProblem() {
  using namespace problem_screen;
  diagramShown = false;
  answerWrong = false;
  clearRow = kTestUpperRow;
  clearBelow();
  showAt(kTestUpperRow, kSayColumn, "The denominator stays the same.");
  drawDigitAt(denominator, kAnswerDenominator);

  stayOnLine = true;
  for (float i = 1; i <= kHintOutlines; ++i) {
    const PixelBox outline = hintOutline(i);
    drawBox(outline.x1, outline.y1, outline.x2, outline.y2, i);
  }
  messageRow = kTestHintRow;
  centredText = "Press `D' for a diagram.";
  showCentred();

  takeZeroOfTen();
  do {
    showAt(kTestLowerRow, kSayColumn, kBlankAnswerRow);
    moveCursor(kTestLowerRow, kSayColumn);
    showText("What is the whole number? ");
    answerStep = AnswerStep::WholeNumber;
    readDigitOrDiagram();
  } while (isLetterD(lastKey));
  drawDigitAt(digitValue, kAnswerWhole);
  if (lastKey != wholePartText) answerWrong = true;

  markRow = firstWholeRow() + wholePart + 1;
  for (;;) {
    showAt(kTestUpperRow, kSayColumn, kBlankAnswerRow);
    showAt(kTestLowerRow, kSayColumn, kBlankAnswerRow);
    moveCursor(kTestUpperRow, kSayColumn);
    showText("And the new numerator? ");
    answerStep = AnswerStep::NewNumerator;
    readDigitOrDiagram();
    if (!isLetterD(lastKey)) break;
    drawExtraParts();
  }
  drawDigitAt(digitValue, kAnswerNumerator);
  if (lastKey != extraPartsText) answerWrong = true;

  clearRow = kTestUpperRow;
  clearBelow();
  if (!answerWrong) {
    showPraise();
    return;
  }
  showAt(kTestLowerRow, kSayColumn, "Shall I show you this one? ");
  askYesNo();
  if (lastKey == "n") return;
  showingInTest = true;
  clearRow = kTestUpperRow;
  clearBelow();
  for (const PixelBox& box : kAnswerBlanked) fillPixels(box, kBlack);
  demonstrateProblem();
  showingInTest = false;
}

// --- Problem screen and demonstration ---------------------------------------------

void Drill::presentProblem() {
  using namespace problem_screen;
  clearRow = kFirstClearedRow;
  clearBelow();
  drawDiagramFrame();
  showAt(kUpperRow, kSayColumn, "Change this improper fraction.");
  fillPixels(kFractionBar, kBarColour);
  for (std::size_t position = 0; position < numeratorText.size(); ++position) {
    drawDigitAt(static_cast<float>(numeratorText[position] - '0'),
                {kNumeratorTens.x + kDigitWidth * static_cast<float>(position), kNumeratorTens.y});
  }
  drawDigitAt(denominator, kDenominator);
  describePixels(kFraction,
                 kit::fractionWords(kit::roundToInt16(numerator), kit::roundToInt16(denominator)));
  fillPixels(kEqualsUpper, kWhite);
  fillPixels(kEqualsLower, kWhite);
  fillPixels(kAnswerBar, kBarColour);
  pauseSeconds = kit::kUsualPauseSeconds;
  pause();
}

void Drill::demonstrateProblem() {
  using namespace problem_screen;
  showAt(kLowerRow, kSayColumn, "The denominator remains the same.");
  drawDigitAt(denominator, kAnswerDenominator);
  pauseSeconds = kit::kUsualPauseSeconds;
  pause();
  clearRow = kUpperRow;
  clearBelow();
  showAt(kUpperRow, kSayColumn, "The denominator remains the same.");
  pauseHalfSecond();
  showAt(kLowerRow, kSayColumn, "There are " + denominatorText + " parts in every whole.");
  showDivision();
  pause();
  drawDiagram();
  pause();
  showAt(kQuotientRow, kQuotientColumn, wholePartText);
  drawPixelLine(kQuotientLine, kWhite);
  drawDigitAt(wholePart, kAnswerWhole);
  pause();
  clearRow = kUpperRow;
  clearBelow();
  showAt(kUpperRow, kSayColumn,
         extraPartsText == "1" ? "There is " + extraPartsText + " extra part."
                               : "There are " + extraPartsText + " extra parts.");
  // The test's diagram, which this one finishes, stands a row higher.
  markRow = (showingInTest ? diagram::kTestFirstWholeRow : diagram::kFirstWholeRow) + wholePart + 1;
  drawExtraParts();
  pause();
  moveCursor(kQuotientRow, kRemainderColumn);
  showText("Rem.");
  showLine(extraPartsText);
  // The division's remainder, said as a teacher says it.
  describePixels(kRemainder, "remainder " + kit::numberWords(kit::roundToInt16(extraParts)));
  drawDigitAt(extraParts, kAnswerNumerator);
}

// --- Diagrams ----------------------------------------------------------------------

float Drill::frameShift() const {
  return drillOption == kit::DrillOption::Test ? diagram::kTestRaise : 0.0f;
}

float Drill::firstWholeRow() const {
  return drillOption == kit::DrillOption::Test ? diagram::kTestFirstWholeRow
                                               : diagram::kFirstWholeRow;
}

// In the scored test the diagram is there to be counted: a pupil who listens
// hears the rows and the parts one by one, as a pupil who looks sees them,
// and does the counting; the totals would be the answers.
bool Drill::countingIsThePupils() const {
  return drillOption == kit::DrillOption::Test && !showingInTest;
}

void Drill::drawDigitPicture() {
  const int index = digitToDraw == 0 ? 0 : kit::roundToInt16(digitToDraw);
  if (index < 0 || index >= static_cast<int>(block.digitPictures.size())) return;
  putPicture(kit::roundToInt16(drawX), kit::roundToInt16(drawY),
             block.digitPictures[static_cast<std::size_t>(index)], kit::PutMode::ExclusiveOr);
}

void Drill::drawDiagramFrame() {
  const float s = frameShift();
  const PixelBox& frame = diagram::kFrame;
  fillBox(frame.x1, frame.y1 - s, frame.x2, frame.y2 - s, kFrameColour);
  resetDiagram();
}

void Drill::resetDiagram() {
  partSymbol = std::floor(diagram::kPartSymbols * randomUnit()) + 1.0f;
  const float s = frameShift();
  const PixelBox& inside = diagram::kInterior;
  fillBox(inside.x1, inside.y1 - s, inside.x2, inside.y2 - s, kBlack);
}

void Drill::drawDiagram() {
  using namespace diagram;
  const bool inTest = drillOption == kit::DrillOption::Test;
  const float firstRow = firstWholeRow();
  {
    const int wholes = kit::roundToInt16(wholePart);
    const int parts = kit::roundToInt16(denominator);
    const float top = topPixelOf(inTest ? firstRow : kNumbersRow);
    const float bottom = bottomPixelOf(firstRow + wholePart - 1);
    describePixels({kFrame.x1, top, kFrame.x2, bottom},
                   countingIsThePupils()
                       ? rowByRow(wholes, kit::numberWords(parts) + " parts")
                       : kit::numberWords(wholes) + (wholes == 1 ? " whole of " : " wholes of ") +
                             kit::numberWords(parts) + " parts");
  }
  if (!inTest) {
    // showNumber's leading blank puts k's digit over part k.
    for (float k = 1; k <= denominator; ++k) {
      moveCursor(kNumbersRow, kColumnsPerPart * k - 1);
      showNumber(k);
    }
    pauseHalfSecond();
  }
  const std::string symbol(1, static_cast<char>(kit::roundToInt16(partSymbol)));
  for (float w = 1; w <= wholePart; ++w) {
    for (float k = 1; k <= denominator; ++k) {
      moveCursor(firstRow + w - 1, kColumnsPerPart * k);
      showLine(symbol);
    }
    pauseHalfSecond();
  }
}

void Drill::drawExtraParts() {
  const std::string symbol(1, static_cast<char>(kit::roundToInt16(partSymbol)));
  const int extra = kit::roundToInt16(extraParts);
  describePixels(
      {diagram::kFrame.x1, topPixelOf(markRow), diagram::kFrame.x2, bottomPixelOf(markRow)},
      countingIsThePupils()
          ? "and a row of extra parts, part by part: " + repeated(extra, "part")
          : "and " + kit::numberWords(extra) + (extra == 1 ? " extra part" : " extra parts"));
  for (float k = 1; k <= extraParts; ++k) {
    moveCursor(markRow, diagram::kColumnsPerPart * k);
    showLine(symbol);
  }
}

// --- Title picture -------------------------------------------------------------------

void Drill::buildTitlePicture() {
  using namespace title_picture;
  auto& picture = block.titlePicture;
  // The capture only writes the header here; every pixel word is set below.
  capturePicture(kCaptured.x1, kCaptured.y1, kCaptured.x2, kCaptured.y2, picture);
  picture[0] = kWidthBits;
  picture[1] = kHeight;
  for (std::size_t i = kHeaderWords; i < kFirstLetteringWord; ++i) picture[i] = 0;
  const auto& data = titleData();
  for (std::size_t i = 0; i < data.size(); ++i) {
    picture[kFirstLetteringWord + i] = static_cast<kit::Words>(data[i]);
  }
  for (std::size_t i = kFirstLetteringWord + data.size(); i <= kLastBlankedWord; ++i)
    picture[i] = 0;
}

// --- Student record ------------------------------------------------------------------

namespace {

// Empties the record scratch entry however the routine ends.
struct ScratchGuard {
  std::array<std::string, 4>& scratch;
  ~ScratchGuard() {
    for (auto& text : scratch) text.clear();
  }
};

}  // namespace

void Drill::findOrAppendStudentRecord(std::string& digits) {
  bool found = false;
  recordNumber = 1;
  for (;;) {
    const std::string record = readRecord(static_cast<double>(recordNumber));
    if (atEndOfFile()) break;
    if (isStudentsRecord(record)) {
      found = true;
      digits = record.substr(kKeyWidth + kNameWidth, kProgressDigits);
      break;
    }
    recordNumber += 1;
  }
  if (!found) {
    digits = std::string(kProgressDigits, '0');
    // Whole records only: a part of a record at the end (a write cut short
    // elsewhere) is taken over by the new record, and no whole one is touched.
    const long newNumber = fileLength() / kit::kRecordLength + 1;
    writeRecord(static_cast<double>(newNumber),
                paddedTo(studentKey, kKeyWidth) + paddedTo(studentName, kNameWidth) + digits);
    recordNumber = newNumber;
    // Under the same lock as the new record, so that the journal names its
    // pupils in the order of their records, and makes the same file again.
    if (!finishedTest.id.empty())
      appendResult(platform::journalNameFor(recordFileName), finishedTest);
  }
}

bool Drill::isStudentsRecord(std::string_view record) const {
  return record.size() >= static_cast<std::size_t>(kKeyWidth + kNameWidth) &&
         fieldMatches(record.substr(0, kKeyWidth), studentKey, kKeyWidth) &&
         fieldMatches(record.substr(kKeyWidth, kNameWidth), studentName, kNameWidth);
}

void Drill::loadStudentRecord() {
  ScratchGuard guard{block.recordScratch};
  auto& scratch = block.recordScratch;
  scratch[kScratchKey] = withoutTrailingBlanks(std::string_view(studentKey).substr(0, kKeyWidth));
  scratch[kScratchName] =
      withoutTrailingBlanks(std::string_view(studentName).substr(0, kNameWidth));

  openRecordFile(recordFileName, kit::kRecordLength);
  findOrAppendStudentRecord(scratch[kScratchDigits]);
  closeFile();

  userFileFault.reset();
  try {
    openTextFileForWriting(platform::kUserFileName);
    writeTextLine(studentKey, studentName);
    closeFile();
  } catch (const kit::FileError& fault) {
    closeFile();
    userFileFault = fault.what();
  }

  const std::string& digits = scratch[kScratchDigits];
  using Block = kit::SharedBlock;
  for (int slot = 1; slot <= kSlots; ++slot) {
    for (int half = 1; half <= kHalves; ++half) {
      const auto group =
          kDigitsPerHalf * static_cast<std::size_t>(kHalves * (slot - 1) + (half - 1));
      const std::int16_t tries =
          kit::roundToInt16(kit::numberValue(digits.substr(group, kDigitsPerCount)));
      const std::int16_t right = kit::roundToInt16(
          kit::numberValue(digits.substr(group + kDigitsPerCount, kDigitsPerCount)));
      block.progress(slot, half, Block::kTriesField) = tries;
      block.progress(slot, half, Block::kRightField) = right;
      block.progress(slot, half, Block::kStatusField) = statusMark(tries, right);
    }
  }
}

void Drill::saveStudentRecord() {
  ScratchGuard guard{block.recordScratch};
  auto& scratch = block.recordScratch;
  scratch[kScratchKey] = withoutTrailingBlanks(std::string_view(studentKey).substr(0, kKeyWidth));
  scratch[kScratchName] =
      withoutTrailingBlanks(std::string_view(studentName).substr(0, kNameWidth));
  std::string& digits = scratch[kScratchDigits];
  for (int slot = 1; slot <= kSlots; ++slot) {
    for (int half = 1; half <= kHalves; ++half) {
      for (int field : {kit::SharedBlock::kTriesField, kit::SharedBlock::kRightField}) {
        const long value = block.progress(slot, half, field);
        digits += digitCharacter(static_cast<long>(std::floor(static_cast<double>(value) / 10.0)));
        digits += digitCharacter(value);
      }
    }
  }
  openRecordFile(recordFileName, kit::kRecordLength);
  // A technician's removal of another student may have moved the record
  // since it was loaded: it is found again, never written over another's.
  const std::string there = readRecord(static_cast<double>(recordNumber));
  if (atEndOfFile() || !isStudentsRecord(there)) {
    std::string stored;
    findOrAppendStudentRecord(stored);
  }
  // The journal has every test (kept once, whether or not the load put it
  // there); the record takes this one unless a test that finished later is
  // in the journal already (a machine whose clock is ahead).
  const bool newest = finishedTest.id.empty() ||
                      appendResult(platform::journalNameFor(recordFileName), finishedTest);
  if (newest) {
    writeRecord(static_cast<double>(recordNumber),
                paddedTo(studentKey, kKeyWidth) + paddedTo(studentName, kNameWidth) + digits);
  }
  closeFile();
}

void Drill::storeResult() {
  const auto tableBefore = block.progressTable;
  finishedTest = {};
  finishedTest.time = kit::journalStamp(std::chrono::system_clock::now());
  finishedTest.id = kit::newTestId();
  finishedTest.where = kit::thisPlace();
  finishedTest.key = kit::storedKey(studentKey);
  finishedTest.name = kit::storedName(studentName);
  finishedTest.problems = kit::roundToInt16(problemIndex);
  finishedTest.right = kit::roundToInt16(score);
  for (;;) {
    try {
      loadStudentRecord();
      using Block = kit::SharedBlock;
      block.progress(Block::kDrillSlot, Block::kDrillHalf, Block::kTriesField) =
          kit::roundToInt16(problemIndex);
      block.progress(Block::kDrillSlot, Block::kDrillHalf, Block::kRightField) =
          kit::roundToInt16(score);
      saveStudentRecord();
      device().setWorkUnderWay(false);
      return;
    } catch (const kit::FileError& fault) {
      closeFile();
      // A class folder on a share that dropped, or deleted and made again:
      // the result waits here, and is stored once the folder is back. The
      // pupil sees their score all the same.
      showResultSentence();
      messageRow += results_screen::kRowsAfterSentence;
      messageColumn = results_screen::kFaultColumn;
      messageWidth = results_screen::kFaultWidth;
      const DataFolder folder = reachDataFolder();
      if (folder == DataFolder::CameBack) continue;
      // The launcher must not show counts that never reached the file.
      block.progressTable = tableBefore;
      device().setWorkUnderWay(false);
      showFileFault(folder == DataFolder::GivenUp ? "The class folder cannot be reached."
                                                  : fault.what());
    }
  }
}

void Drill::showFileFault(const std::string& message) {
  std::cerr << profile.title << ": the student record could not be kept: " << message << '\n';
  // The score first: the test was taken, whatever became of its record.
  using namespace results_screen;
  showResultSentence();
  const float first = messageRow + kRowsAfterSentence;
  showAt(first, kFaultColumn, "The result of this test could not");
  showAt(first + 1, kFaultColumn, "be stored in the student record.");
  float row = first + 3;  // a row between the two lines and the fault's own
  for (const std::string& line : brokenIntoLines(message, static_cast<std::size_t>(kFaultWidth))) {
    if (row > kLastFaultRow) break;
    showAt(row, kFaultColumn, line);
    row += 1;
  }
  showAt(kFaultPromptRow, kFaultColumn, "Press any key to go back to the menu.");
  waitForKey();
  leaveToMenu();
}

// --- Helpers -----------------------------------------------------------------------

void Drill::drawDigitAt(float digit, PixelSpot at) {
  digitToDraw = digit;
  drawX = at.x;
  drawY = at.y;
  drawDigitPicture();
  // The answer's digits, read as the mixed number they make.
  const int shown = kit::roundToInt16(digit);
  if (at == problem_screen::kAnswerWhole) {
    answerWhole = shown;
    describePixels(digitBox(at), kit::numberWords(shown));
  } else if (at == problem_screen::kAnswerNumerator) {
    describePixels(digitBox(at),
                   kit::mixedNumberWords(answerWhole, shown, kit::roundToInt16(denominator)));
  }
}

void Drill::showAt(float row, float column, const std::string& text) {
  moveCursor(row, column);
  showLine(text);
}

void Drill::fillPixels(const PixelBox& box, float colour) {
  fillBox(box.x1, box.y1, box.x2, box.y2, colour);
}

void Drill::drawPixelLine(const PixelBox& line, float colour) {
  drawLine(line.x1, line.y1, line.x2, line.y2, colour);
}

void Drill::describePixels(const PixelBox& box, std::string words) {
  describePicture(box.x1, box.y1, box.x2, box.y2, std::move(words));
}

// The hint after a wrong guided answer, centred on the lower row.
void Drill::showCountThem() {
  centredText = "Count them!";
  messageRow = problem_screen::kLowerRow;
  showCentred();
}

// The long division under the fraction, D)N with its bar, waiting for the
// quotient and the remainder.
void Drill::showDivision() {
  // The quotient and the remainder come into the same cells; they are read
  // from the answer's digits.
  using namespace problem_screen;
  describePixels(kDivision, kit::numberWords(kit::roundToInt16(numerator)) + " divided by " +
                                kit::numberWords(kit::roundToInt16(denominator)));
  moveCursor(kDivisionRow, kDivisorColumn);
  showText(denominatorText);
  showText(")");
  showLine(numeratorText);
  showAt(kQuotientRow, kDivisionBarColumn, "___");
}

// A student who types ten as 1 and 0 means the one count: the 0 is the key
// typed next, before the first question was asked, and would answer it
// wrongly (no problem has 0 wholes). Any other key stays for the question.
void Drill::takeZeroOfTen() {
  if (!zeroOfTenAwaited) return;
  zeroOfTenAwaited = false;
  std::string next = pollKey();
  if (!next.empty() && next != "0") typedKeys_.push_front(std::move(next));
}

}  // namespace mixdrill
