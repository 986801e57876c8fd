// MIXDRILL: the drill on writing an improper fraction as a mixed number.
// One Drill per program run; its routines take no arguments and work on the
// members below, next to the kit's state they share by name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "kit/kit.h"
#include "kit/record_layout.h"
#include "kit/shared_block.h"
#include "mixdrill/screens.h"
#include "platform/device.h"

namespace mixdrill {

// The title lettering as picture bytes: row 2, byte 0 to row 34, byte 37 of
// the 205 x 38 title picture, two bytes a value, low byte first.
inline constexpr std::size_t kTitleDataSize = 851;
const std::array<std::int16_t, kTitleDataSize>& titleData();

// The layout of one record of the student record file: the class's.
using kit::kKeyWidth;
using kit::kNameWidth;
using kit::kProgressDigits;

// Which of the test's two questions is being asked, for readDigitOrDiagram.
enum class AnswerStep { None, WholeNumber, NewNumerator };

class Drill : public kit::Kit {
 public:
  Drill(platform::Device& device, kit::SharedBlock& block);

  // --- Flow ------------------------------------------------------------------
  float problemCount = 0;    // chooseOption: 2..5 (option 1) or 2..10
  float problemIndex = 0;    // runProblems: problem being worked, from 1; after the loop, how many
  bool restartFlag = false;  // next action 1 sets it; start-up then skips its one-time steps
  float percentRight = 0;    // showResults, option 3
  // showResults, option 3: "You got ... That's ...%.", shown before a fault
  // that kept the result from the record too.
  std::string resultSentence;
  float nextActionRow = 13;  // showResults: where chooseNextAction begins
  // From the key 1 that stood for ten problems until the set's first
  // question; that question first takes a 0 typed next as the rest of "10".
  bool zeroOfTenAwaited = false;
  void startDrill();
  void chooseOption();
  void runProblems();
  void showResults();
  void chooseNextAction();
  [[noreturn]] void leaveToMenu();

  // --- The current problem (makeProblem) -------------------------------------
  float denominator = 0;  // D, 2..8
  float extraParts = 0;   // R, 1..D-1
  float wholePart = 0;    // W, 1..6
  float numerator = 0;    // N = W * D + R, 10..55
  std::string denominatorText;
  std::string extraPartsText;
  std::string wholePartText;
  std::string numeratorText;  // two digits, no blank in front
  void makeProblem();

  // --- Dialogues -------------------------------------------------------------
  float wrongTries = 0;       // guideProblem: wrong answers to the current question
  bool answerWrong = false;   // testProblem: once an answer of the problem was wrong
  bool diagramShown = false;  // testProblem clears it per problem; readDigitOrDiagram sets it
  AnswerStep answerStep = AnswerStep::None;  // testProblem, before each question
  void guideProblem();
  void testProblem();
  void readDigitOrDiagram();

  // --- Problem screen and demonstration -------------------------------------
  bool showingInTest = false;  // while the test runs demonstrateProblem
  void presentProblem();
  void demonstrateProblem();

  // --- Diagrams --------------------------------------------------------------
  float partSymbol = 1;   // code page 437 character 1..6, new per problem and per resetDiagram
  float digitToDraw = 0;  // input of drawDigitPicture: 0..9
  float drawX = 0;        // input of drawDigitPicture: top-left pixel
  float drawY = 0;
  float markRow = 0;    // input of drawExtraParts: text row of the extra-part marks
  int answerWhole = 0;  // drawDigitAt: the answer's whole number as shown, for reading it aloud
  void drawDigitPicture();
  void drawDiagramFrame();
  void resetDiagram();
  void drawDiagram();
  void drawExtraParts();

  // --- Title picture ---------------------------------------------------------
  void buildTitlePicture();

  // --- Student record --------------------------------------------------------
  // loadStudentRecord finds or appends it; saveStudentRecord rewrites it. An
  // integer: single precision stops counting at 2^24.
  long recordNumber = 0;
  // The test being stored, for the class's journal: made once when it
  // finished, so that a store tried again keeps it once.
  kit::TestResult finishedTest;
  // Set by loadStudentRecord when "user.dat" could not be written (a full
  // disk): the record, which needs no new room, is stored all the same, and
  // the results step says that only that line was not kept.
  std::optional<std::string> userFileFault;
  void loadStudentRecord();
  void saveStudentRecord();
  // With the record file open: sets recordNumber to the student's record, or
  // appends a new one, and gives its digits.
  void findOrAppendStudentRecord(std::string& digits);
  bool isStudentsRecord(std::string_view record) const;
  void storeResult();  // the load, the counts of the set, the save; a file fault goes to the menu

 private:
  void drawDigitAt(float digit, PixelSpot at);
  void showAt(float row, float column, const std::string& text);
  void fillPixels(const PixelBox& box, float colour);
  void drawPixelLine(const PixelBox& line, float colour);
  void describePixels(const PixelBox& box, std::string words);
  // The diagram's first whole: a row higher in the test.
  float firstWholeRow() const;
  void showDivision();
  void showCountThem();
  void takeZeroOfTen();
  [[noreturn]] void showFileFault(const std::string& message);
  // resultSentence from row 10, the rows under the backdrop's top cleared
  // first; messageRow is left at its last row.
  void showResultSentence();
  float frameShift() const;
  bool countingIsThePupils() const;
};

// Statuses of a progress slot: more than four tries with at least 80 % right,
// tried but not that, not tried.
std::int16_t statusMark(std::int16_t tries, std::int16_t right);

}  // namespace mixdrill
