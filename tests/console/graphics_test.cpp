/*
 * Draws lines, boxes and fills on a 320 x 200 screen and checks them by reading pixels back or
 * counting those of one colour. A test starts with a fresh device and console, whose screen is
 * colour 0 throughout. Shapes whose counts must not mix get separate colours. The last test fills
 * letters instead of boxes, since text strokes are colour 3 and serve as a border too.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kit/console.h"
#include "tests/machine.h"

namespace {

using testing_machine::HeadlessDevice;

class ConsoleGraphics : public ::testing::Test {
 protected:
  HeadlessDevice device;
  kit::Console console{device};

  int count(int colour) const {
    int n = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) n += console.pixel(x, y) == colour;
    }
    return n;
  }
};

TEST_F(ConsoleGraphics, drawLine_includesBothEndsInEitherDirection) {
  console.drawLine(10, 20, 17, 23, 1);
  console.drawLine(40, 30, 30, 30, 2);
  EXPECT_EQ(console.pixel(10, 20), 1);
  EXPECT_EQ(console.pixel(17, 23), 1);
  // The longer extent sets the count: x from 10 to 17 gives 8 pixels, and 40 down to 30 gives 11.
  EXPECT_EQ(count(1), 8);
  EXPECT_EQ(count(2), 11);
  console.drawLine(5, 5, 5, 5, 3);
  EXPECT_EQ(console.pixel(5, 5), 3);
}

TEST_F(ConsoleGraphics, drawLine_dropsOffScreenPixels) {
  console.drawLine(-50, 100, 400, 100, 3);
  // Of x from -50 to 400, columns 0 to 319 remain.
  EXPECT_EQ(count(3), 320);
  console.drawLine(-10, -10, -1, -1, 2);
  EXPECT_EQ(count(2), 0);
}

TEST_F(ConsoleGraphics, drawBox_outlinesCornersIncluded) {
  console.drawBox(305, 38, 248, 6, 3);
  EXPECT_EQ(console.pixel(248, 6), 3);
  EXPECT_EQ(console.pixel(305, 38), 3);
  EXPECT_EQ(console.pixel(248, 38), 3);
  EXPECT_EQ(console.pixel(276, 20), 0);
  // Columns 248 to 305 make 58; of the 33 rows, the two edges hold the corners, leaving 31 for
  // each side.
  EXPECT_EQ(count(3), 2 * 58 + 2 * 31);
}

TEST_F(ConsoleGraphics, fillBox_takesCornersInAnyOrderAndClipsFullWidth) {
  console.fillBox(320, 200, 0, 152, 2);
  // The corner 320,200 lies one past the screen, so rows 152 to 199 count: 48.
  EXPECT_EQ(count(2), 320 * 48);
  EXPECT_EQ(console.pixel(0, 151), 0);
  EXPECT_EQ(console.pixel(319, 199), 2);
  console.fillBox(-5, -5, 4, 4, 1);
  EXPECT_EQ(count(1), 25);
}

TEST_F(ConsoleGraphics, floodFill_staysInsideTheBorderAndFillsAroundOtherColours) {
  console.drawBox(100, 50, 140, 80, 3);
  console.drawLine(110, 60, 120, 60, 1);  // an island of another colour is painted too
  console.drawBox(200, 150, 210, 160, 3);
  console.floodFill(120, 70, 2, 3);
  // Columns 101 to 139 by rows 51 to 79, the 11 island pixels included.
  EXPECT_EQ(count(2), 39 * 29);
  EXPECT_EQ(console.pixel(99, 50), 0);
  EXPECT_EQ(console.pixel(141, 70), 0);
  EXPECT_EQ(console.pixel(205, 155), 0);
}

TEST_F(ConsoleGraphics, floodFill_paintsRepeatedlyInTheBorderColour) {
  console.drawBox(10, 10, 20, 20, 1);
  console.floodFill(15, 15, 1, 1);
  // 40 outline pixels and 81 inside, now one colour.
  EXPECT_EQ(count(1), 11 * 11);
}

TEST_F(ConsoleGraphics, floodFill_doesNothingFromABorderPixelOrOffScreen) {
  console.drawBox(10, 10, 20, 20, 3);
  console.floodFill(10, 15, 2, 3);
  console.floodFill(-1, 15, 2, 3);
  console.floodFill(15, 200, 2, 3);
  EXPECT_EQ(count(2), 0);
}

TEST_F(ConsoleGraphics, floodFill_fillsTheWholeOpenScreen) {
  console.floodFill(160, 100, 1, 3);
  EXPECT_EQ(count(1), 320 * 200);
}

// The score box paints the holes of R and O in "SCORE" at row 2, column 33; the
// fill from those points must stay inside the letters.
TEST_F(ConsoleGraphics, scoreHoles_ofRAndOAreEnclosedByTheirStrokes) {
  struct Hole {
    int x, y;
    int cellLeft;
  };
  const Hole holes[] = {{283, 10, 280}, {275, 11, 272}};
  for (const Hole& hole : holes) {
    console.clearScreen();
    console.moveCursor(2, 33);
    console.showLine("SCORE");
    // The start must be background: a fill begun on a stroke would paint nothing.
    ASSERT_EQ(console.pixel(hole.x, hole.y), 0);
    console.floodFill(hole.x, hole.y, 2, 3);
    int painted = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (console.pixel(x, y) != 2) continue;
        ++painted;
        EXPECT_TRUE(x >= hole.cellLeft && x < hole.cellLeft + 8 && y >= 8 && y < 16)
            << x << "," << y << " painted outside the letter";
      }
    }
    EXPECT_GT(painted, 0);
  }
}

}  // namespace
