/*
 * Checks text output on the 40 x 25 grid of 8 x 8 cells: placing, wrapping, scrolling, number
 * formats and the font itself. Text is drawn as pixels and read back by matching cells to the
 * font, so a test sees what is on the screen and not what was asked for. Rows and columns count
 * from 1, while strings from rowText count from 0. The cursor carries over from one call to the
 * next, so tests set it before drawing where the place matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "kit/console.h"
#include "kit/font.h"
#include "tests/machine.h"

namespace {

using testing_machine::HeadlessDevice;
using testing_machine::rowText;

class ConsoleText : public ::testing::Test {
 protected:
  HeadlessDevice device;
  kit::Console console{device};

  // Every pixel of the text cell as colour numbers.
  bool cellIsBlank(int row, int column) const {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        // Cells count from 1 and pixels from 0: row 3, column 5 starts at x 32, y 16.
        if (console.pixel((column - 1) * 8 + x, (row - 1) * 8 + y) != 0) return false;
      }
    }
    return true;
  }
};

TEST_F(ConsoleText, showText_readsBackThroughTheFontAndLeavesCursorAfterIt) {
  console.moveCursor(3, 5);
  console.showText("Reduce 15/20, SCORE: 42%");
  EXPECT_EQ(rowText(console, 3), "    Reduce 15/20, SCORE: 42%            ");
  EXPECT_EQ(console.cursorRow(), 3);
  // 24 characters from column 5 end in column 28.
  EXPECT_EQ(console.cursorColumn(), 29);
}

TEST_F(ConsoleText, showText_pastColumn40GoesOnAtColumn1OfNextRow) {
  console.moveCursor(5, 38);
  console.showText("ABCDE");
  // Columns 38 to 40 take three letters; the other two wrap.
  EXPECT_EQ(rowText(console, 5).substr(37), "ABC");
  EXPECT_EQ(rowText(console, 6).substr(0, 3), "DE ");
  EXPECT_EQ(console.cursorRow(), 6);
  EXPECT_EQ(console.cursorColumn(), 3);
}

TEST_F(ConsoleText, showText_bellBeepsWithoutDrawingOrMovingTheCursor) {
  console.moveCursor(2, 10);
  console.showText("A\aB");
  ASSERT_EQ(device.beeps.size(), 1u);
  EXPECT_EQ(rowText(console, 2).substr(9, 3), "AB ");
  // Two letters from column 10; the bell between them takes no cell.
  EXPECT_EQ(console.cursorColumn(), 12);
}

TEST_F(ConsoleText, character_rewritesItsWholeCellInColours3On0) {
  console.fillBox(0, 0, 319, 199, 1);
  console.moveCursor(1, 1);
  console.showText(" W");
  // A blank is drawn too: it wipes colour 1 from its cell instead of skipping over it.
  EXPECT_TRUE(cellIsBlank(1, 1));
  EXPECT_EQ(rowText(console, 1).substr(0, 2), " W");
  EXPECT_EQ(console.pixel(16, 0), 1);  // the next cell keeps its colour
}

TEST_F(ConsoleText, showLine_movesToColumn1OfNextRow) {
  console.moveCursor(7, 12);
  console.showLine("x");
  EXPECT_EQ(console.cursorRow(), 8);
  EXPECT_EQ(console.cursorColumn(), 1);
}

TEST_F(ConsoleText, lineEndOnRow25_scrollsTheScreenUpOneTextRow) {
  console.moveCursor(1, 1);
  console.showText("TOP");
  console.moveCursor(25, 1);
  console.showText("BOTTOM");
  // Graphics on the last pixel row, right of the text, show that the whole picture moves and not
  // just characters.
  console.drawLine(100, 199, 319, 199, 2);
  console.showLine("");
  EXPECT_EQ(rowText(console, 1).substr(0, 3), "   ");  // "TOP" scrolled off
  EXPECT_EQ(rowText(console, 24).substr(0, 6), "BOTTOM");
  // One text row is 8 pixels, so row 199 moves to 191.
  EXPECT_EQ(console.pixel(100, 191), 2);
  for (int x = 0; x < 320; ++x) ASSERT_EQ(console.pixel(x, 199), 0) << x;
  EXPECT_EQ(console.cursorRow(), 25);
  EXPECT_EQ(console.cursorColumn(), 1);
}

TEST_F(ConsoleText, wrapPastTheLastCell_scrollsToo) {
  console.moveCursor(25, 39);
  console.showText("XYZ");
  EXPECT_EQ(rowText(console, 24).substr(38), "XY");
  // X and Y fill columns 39 and 40 and go up with the scroll; Z lands on the freed row.
  EXPECT_EQ(rowText(console, 25).substr(0, 2), "Z ");
  EXPECT_EQ(console.cursorRow(), 25);
  EXPECT_EQ(console.cursorColumn(), 2);
}

TEST_F(ConsoleText, moveCursor_roundsHalvesToEvenAndClampsOntoTheGrid) {
  struct Case {
    double row, column;
    int wantRow, wantColumn;
  };
  // Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Rows then stay within 1 to 25
  // and columns within 1 to 40.
  const Case cases[] = {
      {2.5, 3.5, 2, 4}, {1.4, 39.6, 1, 40}, {0, 0, 1, 1},
      {-7, 41, 1, 40},  {26, 20, 25, 20},   {1e9, -1e9, 25, 1},
  };
  for (const Case& c : cases) {
    console.moveCursor(c.row, c.column);
    EXPECT_EQ(console.cursorRow(), c.wantRow) << c.row;
    EXPECT_EQ(console.cursorColumn(), c.wantColumn) << c.column;
  }
  console.moveCursor(-3, 99);
  console.showText("ok");  // drawn on the screen, not outside it
  // The cursor was held at row 1, column 40, so "o" takes the last cell and "k" wraps.
  EXPECT_EQ(rowText(console, 2).substr(0, 1), "k");
}

TEST_F(ConsoleText, showNumberAndShowFormatted_endTheLine) {
  struct Case {
    bool formattedOutput;
    float value;
    std::string want;
  };
  // Plain numbers have a blank for a plus sign and one after. "####" pads to four places and
  // rounds halves to even; -0.4 becomes 0 without a minus, and 12345, too wide, is shown in full
  // after a percent sign.
  const Case cases[] = {
      {false, 7, " 7 "},       {false, -3, "-3 "},    {true, 0, "   0"},    {true, 42, "  42"},
      {true, 2.5f, "   2"},    {true, 3.5f, "   4"},  {true, 1234, "1234"}, {true, -5, "  -5"},
      {true, 12345, "%12345"}, {true, -2.5f, "  -2"}, {true, 0.5f, "   0"}, {true, -0.4f, "   0"},
  };
  int row = 1;
  for (const Case& c : cases) {
    console.moveCursor(row, 1);
    if (c.formattedOutput) {
      console.showFormatted("####", c.value);
    } else {
      console.showNumber(c.value);
    }
    // One more cell than the wanted text is compared, so a stray extra character fails.
    EXPECT_EQ(rowText(console, row).substr(0, c.want.size() + 1), c.want + " ") << c.value;
    EXPECT_EQ(console.cursorRow(), row + 1);
    EXPECT_EQ(console.cursorColumn(), 1);
    ++row;
  }
}

TEST_F(ConsoleText, clearScreen_blanksEveryPixelAndHomesTheCursor) {
  console.fillBox(0, 0, 320, 200, 3);
  console.moveCursor(9, 9);
  console.clearScreen();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(console.pixel(x, y), 0);
  }
  EXPECT_EQ(console.cursorRow(), 1);
  EXPECT_EQ(console.cursorColumn(), 1);
}

TEST(Font, cardSuitsAndFacesAreDistinctVisibleGlyphs) {
  const auto& font = kit::font8x8();
  for (int a = 1; a <= 6; ++a) {
    EXPECT_NE(font[static_cast<std::size_t>(a)], kit::Glyph{}) << a;
    // Starting at a + 1 compares each pair once.
    for (int b = a + 1; b <= 6; ++b) {
      EXPECT_NE(font[static_cast<std::size_t>(a)], font[static_cast<std::size_t>(b)]) << a << b;
    }
  }
  EXPECT_EQ(font[0], kit::Glyph{});
  EXPECT_EQ(font[' '], kit::Glyph{});
}

TEST(Font, printableAsciiReadsBackAsItself) {
  HeadlessDevice device;
  kit::Console console(device);
  std::string ascii;
  // Codes 33 to 126 are 94 characters: two full rows and 14 cells of a third. Two codes with the
  // same glyph could not both read back as themselves.
  for (int c = 33; c < 127; ++c) ascii.push_back(static_cast<char>(c));
  console.showText(ascii);
  std::string back = rowText(console, 1) + rowText(console, 2) + rowText(console, 3);
  EXPECT_EQ(back.substr(0, ascii.size()), ascii);
}

}  // namespace
