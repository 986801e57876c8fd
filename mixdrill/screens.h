// Where the drill's screens put what they show, screen by screen. These are
// the original program's places to the pixel: the screen tests and the doc
// pictures hold them. Text places are rows and columns of the 40 x 25 grid,
// counted from 1; pixel places are (x, y) on the 320 x 200 screen, from 0.
#pragma once

#include <array>
#include <cstddef>

namespace mixdrill {

// The top-left pixel of a picture.
struct PixelSpot {
  float x = 0;
  float y = 0;
  bool operator==(const PixelSpot&) const = default;
};

// A rectangle of pixels, both corners included.
struct PixelBox {
  float x1 = 0;
  float y1 = 0;
  float x2 = 0;
  float y2 = 0;
};

// The pixel rows of text row `row`: 8 a row.
constexpr float topPixelOf(float row) { return 8 * (row - 1); }
constexpr float bottomPixelOf(float row) { return 8 * row - 1; }
// The pixels of text rows `firstRow` to `lastRow`, columns `firstColumn` to
// `lastColumn`.
constexpr PixelBox cellsBox(float firstRow, float firstColumn, float lastRow, float lastColumn) {
  return {8 * (firstColumn - 1), topPixelOf(firstRow), 8 * lastColumn - 1, bottomPixelOf(lastRow)};
}

// The screen's colour numbers: black, then cyan, magenta and white in the
// usual palette.
inline constexpr float kBlack = 0;
inline constexpr float kBarColour = 1;    // the fraction bars
inline constexpr float kFrameColour = 2;  // the diagram's frame
inline constexpr float kWhite = 3;        // the text's colour: "=", the quotient's line

// A digit picture: 16 pixels wide, at most 14 rows; a number's digits stand a
// picture's width apart.
inline constexpr float kDigitWidth = 16;
inline constexpr float kDigitHeight = 14;
constexpr PixelBox digitBox(PixelSpot at) {
  return {at.x, at.y, at.x + kDigitWidth - 1, at.y + kDigitHeight - 1};
}

// The options menu (chooseOption), under the backdrop's title.
namespace options_menu {
inline constexpr float kFirstClearedRow = 14;
inline constexpr float kQuestionRow = 13;  // "Which option do you want: "
inline constexpr float kQuestionColumn = 5;
inline constexpr float kItemRowBefore = 14;  // item i stands on row 14 + i
inline constexpr float kItemColumn = 8;
inline constexpr float kChoiceRow = 19;  // "Your choice? (1-3) "
inline constexpr float kCountRow = 21;   // "How many problems? (2-5) "
}  // namespace options_menu

// The results (showResults) and what a record fault says under them.
namespace results_screen {
inline constexpr float kFirstClearedRow = 8;  // under the backdrop's top
inline constexpr float kSentenceRow = 10;
inline constexpr float kSentenceColumn = 4;
inline constexpr float kSentenceWidth = 34;
inline constexpr float kRowsAfterSentence = 2;  // the next text begins two rows under it
inline constexpr float kFaultColumn = 2;
inline constexpr float kFaultWidth = 38;
inline constexpr float kLastFaultRow = 21;
inline constexpr float kFaultPromptRow = 23;
}  // namespace results_screen

// The next-action menu (chooseNextAction), from row r: 13 after practice or a
// demonstration, under the results sentence after a test.
namespace next_action_menu {
inline constexpr float kRowWithoutResults = 13;
inline constexpr float kQuestionColumn = 5;
inline constexpr float kItemRowsAfter = 1;  // item i stands on row r + 1 + i
inline constexpr float kItemColumn = 8;
inline constexpr float kChoiceRowsAfter = 7;  // "Your choice? (1-4) " on row r + 7
}  // namespace next_action_menu

// The hand-over to the menu (leaveToMenu).
namespace leaving_screen {
inline constexpr PixelBox kBlanked{0, 0, 319, 95};
inline constexpr PixelSpot kLeavingPicture{68, 60};
inline constexpr PixelSpot kBackdropPicture{0, 0};
}  // namespace leaving_screen

// A problem (presentProblem, the dialogues and the demonstration): the
// fraction and its answer in digit pictures, the long division in text, and
// the sentences on the rows under the diagram.
namespace problem_screen {
inline constexpr float kFirstClearedRow = 8;         // all under the title and the score box
inline constexpr PixelSpot kNumeratorTens{155, 65};  // its units a digit's width on
inline constexpr PixelSpot kDenominator{165, 85};
inline constexpr PixelBox kFractionBar{153, 80, 183, 81};
inline constexpr PixelBox kFraction{153, 65, 187, 99};  // the fraction as read aloud
inline constexpr PixelBox kEqualsUpper{203, 77, 217, 78};
inline constexpr PixelBox kEqualsLower{203, 83, 217, 84};
inline constexpr PixelSpot kAnswerWhole{230, 75};
inline constexpr PixelSpot kAnswerNumerator{255, 65};
inline constexpr PixelSpot kAnswerDenominator{255, 85};
inline constexpr PixelBox kAnswerBar{247, 80, 277, 81};
// The test's answer blanked before it is shown: the typed whole number and
// numerator and the answer's denominator, in the original's four boxes.
inline constexpr std::array<PixelBox, 4> kAnswerBlanked = {
    {{225, 65, 241, 81}, {230, 75, 246, 91}, {255, 65, 271, 78}, {255, 85, 271, 101}}};

// The long division D)N, its bar, the quotient over N's units with a line
// under it, and "Rem." with the remainder.
inline constexpr float kDivisionRow = 17;
inline constexpr float kDivisorColumn = 20;
inline constexpr float kQuotientRow = 16;
inline constexpr float kDivisionBarColumn = 21;
inline constexpr float kQuotientColumn = 23;
inline constexpr float kRemainderColumn = 25;
inline constexpr float kRemainderLastColumn = 29;  // "Rem." and its digit
inline constexpr PixelBox kQuotientLine{176, 127, 192, 127};
inline constexpr PixelBox kDivision =
    cellsBox(kQuotientRow, kDivisorColumn, kDivisionRow, kRemainderLastColumn);
inline constexpr PixelBox kRemainder =
    cellsBox(kQuotientRow, kRemainderColumn, kQuotientRow, kRemainderLastColumn);

// Where a problem's sentences and questions stand, from column 1.
inline constexpr float kSayColumn = 1;
// Practice and the demonstration: two rows under the diagram.
inline constexpr float kUpperRow = 20;  // also the instruction and the praise
inline constexpr float kLowerRow = 22;
// The test, whose diagram stands a row higher: two rows, and the hint in its
// two outlines.
inline constexpr float kTestUpperRow = 19;
inline constexpr float kTestLowerRow = 21;
inline constexpr float kTestHintRow = 23;
// Outline i (1 and 2) of the hint, in colour i.
constexpr PixelBox hintOutline(float i) { return {50 + i, 174 - i, 263 - i, 186 + i}; }
inline constexpr float kHintOutlines = 2;
// The answer rows of the test are blanked this far before each question.
inline constexpr std::size_t kAnswerRowWidth = 32;
}  // namespace problem_screen

// The diagram on the left of a problem: a frame, the part numbers above it
// (not in the test), a row of symbols per whole, an empty row, and a row of
// the extra parts. Part k stands in column 2k.
namespace diagram {
inline constexpr PixelBox kFrame{0, 72, 135, 148};
inline constexpr PixelBox kInterior{3, 74, 132, 145};
// In the test everything stands a text row higher, clear of the rows its
// questions clear.
inline constexpr float kTestRaise = 8;
inline constexpr float kNumbersRow = 9;
inline constexpr float kFirstWholeRow = 11;
inline constexpr float kTestFirstWholeRow = 10;
inline constexpr float kColumnsPerPart = 2;
inline constexpr float kPartSymbols = 6;  // code page 437's face to spade, 1 to 6
}  // namespace diagram

// The title picture, 205 x 38 pixels of 2 bits: built in the shared block's
// buffer, two header words, then 26 words a row.
namespace title_picture {
inline constexpr PixelBox kCaptured{98, 0, 302, 37};  // for the header only
inline constexpr unsigned kWidthBits = 410;
inline constexpr unsigned kHeight = 38;
inline constexpr std::size_t kHeaderWords = 2;
inline constexpr std::size_t kFirstLetteringWord = 54;  // rows 0 and 1 are blank
inline constexpr std::size_t kLastBlankedWord = 1349;   // the buffer's last word is left alone
inline constexpr PixelSpot kOnTheTest{0, 0};            // beside the test's score box
}  // namespace title_picture

}  // namespace mixdrill
