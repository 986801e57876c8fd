#include "mixdrill/drill.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <span>
#include <string_view>
#include <vector>

#include "kit/help.h"
#include "mixdrill/program.h"
#include "platform/data_folder.h"
#include "platform/key_text.h"

namespace mixdrill {

namespace {

const std::string kBlankAnswerRow(32, ' ');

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
  if (tries == 0) return 3;
  if (tries >= 1 && tries <= 4) return 2;
  // Single precision on both sides, so that exactly 80 % (4 of 5, 8 of 10) counts.
  if (tries > 4 && static_cast<float>(right) / static_cast<float>(tries) >= 0.8f) return 1;
  return 2;
}

Drill::Drill(platform::Device& device, kit::SharedBlock& sharedBlock)
    : kit::Kit(device, sharedBlock, kProfile) {}

// --- Flow ----------------------------------------------------------------------

void Drill::startDrill() {
  for (;;) {
    score = 0;
    if (restartFlag != 1) {
      seedRandom(clockSeconds());
      setStartUpValues();
      buildTitlePicture();
    }
    chooseOption();
    // A test's answers are lost if the drill is left before they are stored.
    if (drillOption == 3) device().setWorkUnderWay(true);
    runProblems();
    showResults();
    chooseNextAction();
    // Only next action 1 comes back here; the others hand over or end.
  }
}

void Drill::chooseOption() {
  showBackdrop();
  clearRow = 14;
  clearBelow();
  keyRangeLow = "1";
  keyRangeHigh = "3";
  showAt(13, 5, "Which option do you want: ");
  for (std::size_t i = 1; i <= 3; ++i) {
    showAt(static_cast<float>(14 + i), 8, block.itemLabels[i] + ". " + block.optionTitles[i]);
    offerRowKey(static_cast<float>(14 + i), std::to_string(i));
  }
  moveCursor(19, 5);
  showText("Your choice? (1-3) ");
  readKeyInRange();
  showLine(lastKey);
  drillOption = digitValue;

  keyRangeLow = "2";
  keyRangeHigh = drillOption == 1 ? "5" : "10";
  moveCursor(21, 5);
  showText("How many problems? (");
  showText(keyRangeLow);
  showText("-");
  showText(keyRangeHigh);
  showText(") ");
  if (drillOption != 1) {
    // Ten cannot be typed as one key: the key 1 stands for it.
    keyRangeLow = "1";
    keyRangeHigh = "9";
    keysHelp = "Press a key from 2 to 9, or 1 for ten.";
  }
  readKeyInRange();
  problemCount = digitValue;
  showText(lastKey);
  if (lastKey == "1") {
    showText("0");
    problemCount = 10;
    zeroOfTenAwaited = 1;
  }

  if (drillOption == 3) {
    clearScreen();
    putPicture(0, 0, block.titlePicture, kit::PutMode::ExclusiveOr);
    drawScoreBox();
  }
}

void Drill::runProblems() {
  problemIndex = 1;
  for (;;) {
    makeProblem();
    presentProblem();
    if (drillOption == 1) {
      demonstrateProblem();
    } else if (drillOption == 2) {
      guideProblem();
    } else {
      testProblem();
    }
    promptToContinue();
    if (problemIndex >= problemCount || lastKey == platform::kEscapeKey) return;
    problemIndex += 1;
  }
}

void Drill::showResults() {
  showBackdrop();
  if (drillOption != 3) {
    nextActionRow = 13;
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
  nextActionRow = messageRow + 2;
  score = 0;
}

void Drill::showResultSentence() {
  clearRow = 8;
  clearBelow();
  messageText = resultSentence;
  messageRow = 10;
  messageColumn = 4;
  messageWidth = 34;
  singleSpacing = 1;
  showWrapped();
}

void Drill::chooseNextAction() {
  const float r = nextActionRow;
  moveCursor(r, 5);
  showText("What do you want to do? ");
  for (std::size_t i = 1; i <= 4; ++i) {
    showAt(r + 1 + static_cast<float>(i), 8,
           block.itemLabels[i] + ". " + block.nextActionTitles[i]);
    offerRowKey(r + 1 + static_cast<float>(i), std::to_string(i));
  }
  score = 0;
  restartFlag = 0;
  moveCursor(r + 7, 5);
  showText("Your choice? (1-4) ");
  keyRangeLow = "1";
  keyRangeHigh = "4";
  readKeyInRange();
  showLine(lastKey);
  switch (static_cast<int>(digitValue)) {
    case 1:
      clearRow = 8;
      clearBelow();
      restartFlag = 1;
      return;
    case 2:
      leaveToMenu();
    case 3:
      block.studentNames[1].clear();
      leaveToMenu();
    default:
      endProgram();
  }
}

[[noreturn]] void Drill::leaveToMenu() {
  fillBox(0, 0, 319, 95, 0);
  putPicture(68, 60, block.leavingPicture, kit::PutMode::Replace);
  putPicture(0, 0, block.backdropPicture, kit::PutMode::Replace);
  moveCursor(1, 1);
  runProgram("menu");
}

// --- Problem generator -------------------------------------------------------------

void Drill::makeProblem() {
  do {
    denominator = std::floor(7.0f * randomUnit()) + 2.0f;
    extraParts = std::floor(7.0f * randomUnit()) + 1.0f;
  } while (denominator <= extraParts);
  do {
    wholePart = std::floor(6.0f * randomUnit()) + 1.0f;
    numerator = wholePart * denominator + extraParts;
  } while (numerator < 10);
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
    if (diagramShown == 0 || answerStep == 2) {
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
    if (diagramShown == 0) {
      resetDiagram();
      drawDiagram();
      diagramShown = 1;
      return;
    }
    if (answerStep == 2) {
      drawDiagram();
      return;
    }
  }
}

void Drill::guideProblem() {
  wrongTries = 0;
  clearRow = 22;
  clearBelow();
  showAt(22, 1, "The denominator stays the same.");
  drawDigitAt(denominator, 255, 85);
  pause();

  clearRow = 20;
  clearBelow();
  showAt(20, 1, "There are " + denominatorText + " parts in every whole.");
  showDivision();
  pause();

  takeZeroOfTen();
  for (;;) {
    clearRow = 22;
    clearBelow();
    showAt(22, 1, "How many wholes? ");
    readDigit();
    if (digitValue == wholePart) break;
    beep();
    wrongTries += 1;
    if (wrongTries >= 2) break;
    clearRow = 22;
    clearBelow();
    showCountThem();
    drawDiagram();
    pause();
  }
  if (digitValue == wholePart) {
    showPraise();
    showAt(16, 23, lastKey);
    drawLine(176, 127, 192, 127, 3);
  }
  if (wrongTries == 0) {
    drawDiagram();
  } else {
    wrongTries = 0;
    showAt(16, 23, wholePartText);
    drawLine(176, 127, 192, 127, 3);
  }
  drawDigitAt(wholePart, 230, 75);
  pause();

  markRow = wholePart + 12;
  for (;;) {
    clearRow = 20;
    clearBelow();
    showAt(20, 1, "How many extra parts? ");
    readDigit();
    if (digitValue == extraParts) {
      showPraise();
      break;
    }
    wrongTries += 1;
    if (wrongTries < 2) {
      beep();
      showCountThem();
      drawExtraParts();
      pause();
      continue;
    }
    clearRow = 21;
    clearBelow();
    showAt(20, 1,
           extraParts == 1 ? "There is 1 extra part."
                           : "There are " + extraPartsText + " extra parts.");
    break;
  }
  moveCursor(16, 25);
  showText("Rem.");
  showLine(extraPartsText);
  // The division's remainder, said as a teacher says it.
  describePicture(192, 120, 231, 127,
                  "remainder " + kit::numberWords(kit::roundToInt16(extraParts)));
  if (wrongTries == 0) {
    drawExtraParts();
    pause();
  }
  drawDigitAt(extraParts, 255, 65);
  wrongTries = 0;
}

void Drill::testProblem() {
  diagramShown = 0;
  answerWrong = 0;
  clearRow = 19;
  clearBelow();
  showAt(19, 1, "The denominator stays the same.");
  drawDigitAt(denominator, 255, 85);

  stayOnLine = 1;
  for (int i = 1; i <= 2; ++i) {
    drawBox(50 + i, 174 - i, 263 - i, 186 + i, i);
  }
  messageRow = 23;
  centredText = "Press `D' for a diagram.";
  showCentred();

  takeZeroOfTen();
  do {
    showAt(21, 1, kBlankAnswerRow);
    moveCursor(21, 1);
    showText("What is the whole number? ");
    answerStep = 1;
    readDigitOrDiagram();
  } while (isLetterD(lastKey));
  drawDigitAt(digitValue, 230, 75);
  if (lastKey != wholePartText) answerWrong = 1;

  markRow = wholePart + 11;
  for (;;) {
    showAt(19, 1, kBlankAnswerRow);
    showAt(21, 1, kBlankAnswerRow);
    moveCursor(19, 1);
    showText("And the new numerator? ");
    answerStep = 2;
    readDigitOrDiagram();
    if (!isLetterD(lastKey)) break;
    drawExtraParts();
  }
  drawDigitAt(digitValue, 255, 65);
  if (lastKey != extraPartsText) answerWrong = 1;

  clearRow = 19;
  clearBelow();
  if (answerWrong == 0) {
    showPraise();
    return;
  }
  showAt(21, 1, "Shall I show you this one? ");
  askYesNo();
  if (lastKey == "n") return;
  showingInTest = 1;
  clearRow = 19;
  clearBelow();
  fillBox(225, 65, 241, 81, 0);
  fillBox(230, 75, 246, 91, 0);
  fillBox(255, 65, 271, 78, 0);
  fillBox(255, 85, 271, 101, 0);
  demonstrateProblem();
  showingInTest = 0;
}

// --- Problem screen and demonstration ---------------------------------------------

void Drill::presentProblem() {
  clearRow = 8;
  clearBelow();
  drawDiagramFrame();
  showAt(20, 1, "Change this improper fraction.");
  fillBox(153, 80, 183, 81, 1);
  for (std::size_t position = 0; position < numeratorText.size(); ++position) {
    drawDigitAt(static_cast<float>(numeratorText[position] - '0'),
                155 + 16 * static_cast<float>(position), 65);
  }
  drawDigitAt(denominator, 165, 85);
  describePicture(153, 65, 187, 99,
                  kit::fractionWords(kit::roundToInt16(numerator), kit::roundToInt16(denominator)));
  fillBox(203, 77, 217, 78, 3);
  fillBox(203, 83, 217, 84, 3);
  fillBox(247, 80, 277, 81, 1);
  pauseSeconds = 2;
  pause();
}

void Drill::demonstrateProblem() {
  showAt(22, 1, "The denominator remains the same.");
  drawDigitAt(denominator, 255, 85);
  pauseSeconds = 2;
  pause();
  clearRow = 20;
  clearBelow();
  showAt(20, 1, "The denominator remains the same.");
  pauseHalfSecond();
  showAt(22, 1, "There are " + denominatorText + " parts in every whole.");
  showDivision();
  pause();
  drawDiagram();
  pause();
  showAt(16, 23, wholePartText);
  drawLine(176, 127, 192, 127, 3);
  drawDigitAt(wholePart, 230, 75);
  pause();
  clearRow = 20;
  clearBelow();
  showAt(20, 1,
         extraPartsText == "1" ? "There is " + extraPartsText + " extra part."
                               : "There are " + extraPartsText + " extra parts.");
  markRow = wholePart + 12 - (showingInTest == 1 ? 1.0f : 0.0f);
  drawExtraParts();
  pause();
  moveCursor(16, 25);
  showText("Rem.");
  showLine(extraPartsText);
  // The division's remainder, said as a teacher says it.
  describePicture(192, 120, 231, 127,
                  "remainder " + kit::numberWords(kit::roundToInt16(extraParts)));
  drawDigitAt(extraParts, 255, 65);
}

// --- Diagrams ----------------------------------------------------------------------

float Drill::frameShift() const { return drillOption == 3 ? 8.0f : 0.0f; }

// In the scored test the diagram is there to be counted: a pupil who listens
// hears the rows and the parts one by one, as a pupil who looks sees them,
// and does the counting; the totals would be the answers.
bool Drill::countingIsThePupils() const { return drillOption == 3 && showingInTest == 0; }

void Drill::drawDigitPicture() {
  const int index = digitToDraw == 0 ? 0 : kit::roundToInt16(digitToDraw);
  if (index < 0 || index > 9) return;
  putPicture(kit::roundToInt16(drawX), kit::roundToInt16(drawY),
             block.digitPictures[static_cast<std::size_t>(index)], kit::PutMode::ExclusiveOr);
}

void Drill::drawDiagramFrame() {
  const float s = frameShift();
  fillBox(0, 72 - s, 135, 148 - s, 2);
  resetDiagram();
}

void Drill::resetDiagram() {
  partSymbol = std::floor(6.0f * randomUnit()) + 1.0f;
  const float s = frameShift();
  fillBox(3, 74 - s, 132, 145 - s, 0);
}

void Drill::drawDiagram() {
  {
    const int wholes = kit::roundToInt16(wholePart);
    const int parts = kit::roundToInt16(denominator);
    const float top = drillOption == 3 ? 72.0f : 64.0f;
    const float bottom = (drillOption == 3 ? 10.0f : 11.0f) + wholePart - 1;
    describePicture(0, top, 135, 8 * bottom - 1,
                    countingIsThePupils()
                        ? rowByRow(wholes, kit::numberWords(parts) + " parts")
                        : kit::numberWords(wholes) + (wholes == 1 ? " whole of " : " wholes of ") +
                              kit::numberWords(parts) + " parts");
  }
  if (drillOption != 3) {
    for (float k = 1; k <= denominator; ++k) {
      moveCursor(9, 2 * k - 1);
      showNumber(k);
    }
    pauseHalfSecond();
  }
  const float firstRow = drillOption == 3 ? 10.0f : 11.0f;
  const std::string symbol(1, static_cast<char>(kit::roundToInt16(partSymbol)));
  for (float w = 1; w <= wholePart; ++w) {
    for (float k = 1; k <= denominator; ++k) {
      moveCursor(firstRow + w - 1, 2 * k);
      showLine(symbol);
    }
    pauseHalfSecond();
  }
}

void Drill::drawExtraParts() {
  const std::string symbol(1, static_cast<char>(kit::roundToInt16(partSymbol)));
  const int extra = kit::roundToInt16(extraParts);
  describePicture(
      0, 8 * markRow - 8, 135, 8 * markRow - 1,
      countingIsThePupils()
          ? "and a row of extra parts, part by part: " + repeated(extra, "part")
          : "and " + kit::numberWords(extra) + (extra == 1 ? " extra part" : " extra parts"));
  for (float k = 1; k <= extraParts; ++k) {
    moveCursor(markRow, 2 * k);
    showLine(symbol);
  }
}

// --- Title picture -------------------------------------------------------------------

void Drill::buildTitlePicture() {
  auto& picture = block.titlePicture;
  // The capture only writes the header here; every pixel word is set below.
  capturePicture(98, 0, 302, 37, picture);
  picture[0] = 410;
  picture[1] = 38;
  for (std::size_t i = 2; i <= 53; ++i) picture[i] = 0;
  const auto& data = titleData();
  for (std::size_t i = 0; i < data.size(); ++i) {
    picture[54 + i] = static_cast<kit::Words>(data[i]);
  }
  for (std::size_t i = 905; i <= 1349; ++i) picture[i] = 0;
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
  scratch[0] = withoutTrailingBlanks(std::string_view(studentKey).substr(0, kKeyWidth));
  scratch[1] = withoutTrailingBlanks(std::string_view(studentName).substr(0, kNameWidth));

  openRecordFile(recordFileName, kit::kRecordLength);
  findOrAppendStudentRecord(scratch[2]);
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

  const std::string& digits = scratch[2];
  for (int slot = 1; slot <= 4; ++slot) {
    for (int half = 1; half <= 2; ++half) {
      const std::size_t group = static_cast<std::size_t>(4 * (2 * (slot - 1) + (half - 1)));
      const std::int16_t tries = kit::roundToInt16(kit::numberValue(digits.substr(group, 2)));
      const std::int16_t right = kit::roundToInt16(kit::numberValue(digits.substr(group + 2, 2)));
      block.progress(slot, half, 1) = tries;
      block.progress(slot, half, 2) = right;
      block.progress(slot, half, 5) = statusMark(tries, right);
    }
  }
}

void Drill::saveStudentRecord() {
  ScratchGuard guard{block.recordScratch};
  auto& scratch = block.recordScratch;
  scratch[0] = withoutTrailingBlanks(std::string_view(studentKey).substr(0, kKeyWidth));
  scratch[1] = withoutTrailingBlanks(std::string_view(studentName).substr(0, kNameWidth));
  std::string& digits = scratch[2];
  for (int slot = 1; slot <= 4; ++slot) {
    for (int half = 1; half <= 2; ++half) {
      for (int field = 1; field <= 2; ++field) {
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
      block.progress(3, 1, 1) = kit::roundToInt16(problemIndex);
      block.progress(3, 1, 2) = kit::roundToInt16(score);
      saveStudentRecord();
      device().setWorkUnderWay(false);
      return;
    } catch (const kit::FileError& fault) {
      closeFile();
      // A class folder on a share that dropped, or deleted and made again:
      // the result waits here, and is stored once the folder is back. The
      // pupil sees their score all the same.
      showResultSentence();
      messageRow += 2;
      messageColumn = 2;
      messageWidth = 38;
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
  showResultSentence();
  const float first = messageRow + 2;
  showAt(first, 2, "The result of this test could not");
  showAt(first + 1, 2, "be stored in the student record.");
  float row = first + 3;
  for (const std::string& line : brokenIntoLines(message, 38)) {
    if (row > 21) break;
    showAt(row, 2, line);
    row += 1;
  }
  showAt(23, 2, "Press any key to go back to the menu.");
  waitForKey();
  leaveToMenu();
}

// --- Helpers -----------------------------------------------------------------------

void Drill::drawDigitAt(float digit, float x, float y) {
  digitToDraw = digit;
  drawX = x;
  drawY = y;
  drawDigitPicture();
  // The answer's digits, read as the mixed number they make.
  const int shown = kit::roundToInt16(digit);
  if (x == 230 && y == 75) {
    answerWhole = shown;
    describePicture(x, y, x + 15, y + 13, kit::numberWords(shown));
  } else if (x == 255 && y == 65) {
    describePicture(x, y, x + 15, y + 13,
                    kit::mixedNumberWords(answerWhole, shown, kit::roundToInt16(denominator)));
  }
}

void Drill::showAt(float row, float column, const std::string& text) {
  moveCursor(row, column);
  showLine(text);
}

// The hint after a wrong guided answer, centred on row 22.
void Drill::showCountThem() {
  centredText = "Count them!";
  messageRow = 22;
  showCentred();
}

// The long division under the fraction, D)N with its bar, waiting for the
// quotient and the remainder.
void Drill::showDivision() {
  // The quotient and the remainder come into the same cells; they are read
  // from the answer's digits.
  describePicture(152, 120, 231, 135,
                  kit::numberWords(kit::roundToInt16(numerator)) + " divided by " +
                      kit::numberWords(kit::roundToInt16(denominator)));
  moveCursor(17, 20);
  showText(denominatorText);
  showText(")");
  showLine(numeratorText);
  showAt(16, 21, "___");
}

// A student who types ten as 1 and 0 means the one count: the 0 is the key
// typed next, before the first question was asked, and would answer it
// wrongly (no problem has 0 wholes). Any other key stays for the question.
void Drill::takeZeroOfTen() {
  if (zeroOfTenAwaited == 0) return;
  zeroOfTenAwaited = 0;
  std::string next = pollKey();
  if (!next.empty() && next != "0") typedKeys_.push_front(std::move(next));
}

}  // namespace mixdrill
