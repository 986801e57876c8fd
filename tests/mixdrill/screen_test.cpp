/*
 * Checks the pixels and text cells that presentProblem and drawDiagram leave on a 320 by 200
 * screen, and the virtual seconds they take. A test sets the drill option, scripts a problem, then
 * calls makeProblem and presentProblem; the diagram test goes on to resetDiagram and drawDiagram.
 * The option matters because the diagram's frame and the rows in it sit higher for Test than for
 * the others.
 */
#include "tests/mixdrill/drill_fixture.h"

namespace drill_test {
namespace {

using Option = kit::DrillOption;

struct FrameCase {
  Option option;
  int shift;  // the frame sits this many pixels higher
};

class FrameTest : public DrillTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, presentProblem_drawsFractionSignAnswerBarAndFrame) {
  const FrameCase c = GetParam();
  drill.drillOption = c.option;
  // The arguments are denominator, extra parts and wholes: 4 * 5 + 3 = 23. They must be scripted
  // before makeProblem uses them.
  scriptProblem(5, 3, 4);  // 23/5
  drill.makeProblem();
  // With colour 1 everywhere, an area that reads 0 below must have been cleared, and the title
  // area must still read 1.
  drill.fillBox(0, 0, 319, 199, 1);  // what the previous problem left
  const double start = device.now;
  drill.presentProblem();
  EXPECT_DOUBLE_EQ(device.now - start, 2.0);

  EXPECT_TRUE(boxIs(0, 0, 319, 56, 1)) << "the title area is never blanked";
  EXPECT_EQ(digitAt(155, 65), 2);
  EXPECT_EQ(digitAt(171, 65), 3);
  EXPECT_EQ(digitAt(165, 85), 5);
  EXPECT_TRUE(boxIs(153, 80, 183, 81, 1));
  EXPECT_TRUE(boxIs(203, 77, 217, 78, 3));
  EXPECT_TRUE(boxIs(203, 83, 217, 84, 3));
  EXPECT_TRUE(boxIs(203, 79, 217, 82, 0));
  EXPECT_TRUE(boxIs(247, 80, 277, 81, 1));
  EXPECT_TRUE(boxIs(230, 65, 246, 79, 0)) << "no answer yet";
  EXPECT_EQ(cells(20, 1, 30), "Change this improper fraction.");

  const int s = c.shift;
  EXPECT_TRUE(boxIs(0, 72 - s, 135, 73 - s, 2));     // top edge, 2 pixels
  EXPECT_TRUE(boxIs(0, 146 - s, 135, 148 - s, 2));   // bottom edge, 3 pixels
  EXPECT_TRUE(boxIs(0, 72 - s, 2, 148 - s, 2));      // left edge, 3 pixels
  EXPECT_TRUE(boxIs(133, 72 - s, 135, 148 - s, 2));  // right edge, 3 pixels
  EXPECT_TRUE(boxIs(3, 74 - s, 132, 145 - s, 0));    // interior
  EXPECT_TRUE(boxIs(0, 149 - s, 135, 151 - s, 0));
  EXPECT_TRUE(boxIs(136, 72 - s, 140, 148 - s, 0));
  // No symbol is scripted here, so only its range can be checked.
  EXPECT_GE(drill.partSymbol, 1);
  EXPECT_LE(drill.partSymbol, 6);
}

// A shift of 8 is one text row: the top edge moves from pixel 72 to 64.
INSTANTIATE_TEST_SUITE_P(BothGeometries, FrameTest,
                         ::testing::Values(FrameCase{Option::Demonstration, 0},
                                           FrameCase{Option::Practice, 0},
                                           FrameCase{Option::Test, 8}));

TEST_F(DrillTest, presentProblem_drawsZeroForTheUnitsOfFifty) {
  drill.drillOption = Option::Practice;
  scriptProblem(8, 2, 6);  // 50/8
  drill.makeProblem();
  drill.presentProblem();
  EXPECT_EQ(digitAt(155, 65), 5);
  EXPECT_EQ(digitAt(171, 65), 0);
}

// Eight symbols with 7 spaces between them fill 15 cells, columns 2 to 16, so the last symbol
// covers pixels 120 to 127, short of the right edge at 133.
TEST_F(DrillTest, drawDiagram_eightPartsAndSixWholesFitInsideTheFrame) {
  for (Option option : {Option::Demonstration, Option::Test}) {
    SCOPED_TRACE(static_cast<int>(option));
    drill.drillOption = option;
    scriptProblem(8, 7, 6);  // 55/8
    drill.makeProblem();
    drill.presentProblem();
    // Scripted just before resetDiagram, which picks the symbol that drawDiagram then repeats.
    scriptSixth(3);  // hearts
    drill.resetDiagram();
    const double start = device.now;
    drill.drawDiagram();
    const int first = option == Option::Test ? 10 : 11;
    if (option == Option::Test) {
      EXPECT_DOUBLE_EQ(device.now - start, 3.0) << "half a second per whole";
      EXPECT_TRUE(boxIs(3, 66, 132, 71, 0)) << "no part numbers in the test";
    } else {
      // Six wholes at 0.5 seconds make 3.0, and the row of numbers adds 0.5.
      EXPECT_DOUBLE_EQ(device.now - start, 3.5) << "the numbers, then each whole";
      EXPECT_EQ(cells(9, 2, 15), "1 2 3 4 5 6 7 8");
    }
    for (int r = first; r < first + 6; ++r) {
      EXPECT_EQ(cells(r, 2, 15), "\x03 \x03 \x03 \x03 \x03 \x03 \x03 \x03") << r;
    }
    // The row below the sixth whole stays empty.
    EXPECT_EQ(cells(first + 6, 2, 15), std::string(15, ' '));
    const int s = option == Option::Test ? 8 : 0;
    // The rightmost symbol ends at pixel 127, the frame is intact around it.
    EXPECT_TRUE(boxIs(0, 72 - s, 135, 73 - s, 2));
    EXPECT_TRUE(boxIs(133, 72 - s, 135, 148 - s, 2));
    EXPECT_TRUE(boxIs(128, 74 - s, 132, 145 - s, 0));

    // Drawn again without a reset: nothing changes.
    const platform::Pixels before = drill.pixels();
    drill.drawDiagram();
    EXPECT_TRUE(drill.pixels() == before);
    // A reset blanks the interior and the next drawing takes the new symbol.
    scriptSixth(6);
    drill.resetDiagram();
    EXPECT_TRUE(boxIs(3, 74 - s, 132, 145 - s, 0));
    EXPECT_EQ(drill.partSymbol, 6);
  }
}

}  // namespace
}  // namespace drill_test
