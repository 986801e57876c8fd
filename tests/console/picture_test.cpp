/*
 * Checks how pictures are copied between the screen and arrays of 16-bit words. Word 0 is the
 * width in bits, two for each pixel, word 1 the height in rows, and the rest are rows padded to
 * whole bytes, low byte of a word first. Capturing fills such an array and putting draws it, so
 * several tests go round both ways, while others write the words by hand to pin the layout. Bad
 * sizes must leave the screen or the buffer as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kit/console.h"
#include "tests/machine.h"

namespace {

using kit::PutMode;
using testing_machine::HeadlessDevice;

class ConsolePicture : public ::testing::Test {
 protected:
  HeadlessDevice device;
  kit::Console console{device};

  // A screen of every colour, so that a change anywhere shows.
  void paintPattern() {
    // The multipliers 7 and 3 are odd, so neighbours differ both across and down, and a shift by
    // one pixel shows.
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        console.pixels()[static_cast<std::size_t>(y * 320 + x)] =
            static_cast<std::uint8_t>((x * 7 + y * 3) % 4);
      }
    }
  }
};

// 3 x 2 pixels: rows of one byte each, so row 2 is the high byte of word 2.
// Row 1: colours 1 2 3 -> 01 10 11 00; row 2: 3 0 1 -> 11 00 01 00.
const std::vector<std::uint16_t> kSmall = {6, 2, 0xC4 << 8 | 0x6C};

TEST_F(ConsolePicture, putPicture_decodesLowByteFirstLeftmostInHighBits) {
  console.putPicture(10, 20, kSmall, PutMode::Replace);
  const int want[2][3] = {{1, 2, 3}, {3, 0, 1}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(console.pixel(10 + x, 20 + y), want[y][x]) << x << y;
  }
  EXPECT_EQ(console.pixel(13, 20), 0);  // the padding bits draw nothing
}

TEST_F(ConsolePicture, putPicture_exclusiveOrTwiceRestoresTheScreen) {
  paintPattern();
  const platform::Pixels before = console.pixels();
  // 120 pixels take 30 bytes a row, and there are 17 rows. One word is allowed for each byte,
  // twice what is needed.
  std::vector<std::uint16_t> picture(2 + 30 * 17, 0);
  ASSERT_TRUE(console.capturePicture(100, 60, 219, 76, picture));
  console.putPicture(3, 5, picture, PutMode::ExclusiveOr);
  EXPECT_NE(console.pixels(), before);
  console.putPicture(3, 5, picture, PutMode::ExclusiveOr);
  EXPECT_EQ(console.pixels(), before);
}

TEST_F(ConsolePicture, captureThenPut_givesTheSamePixels) {
  paintPattern();
  const platform::Pixels before = console.pixels();
  // Widths on both sides of the four pixels a byte holds: 5 needs a second byte, 8 fills two
  // exactly, 13 leaves three pixels of padding in the fourth.
  for (int width : {1, 3, 4, 5, 8, 13}) {
    std::vector<std::uint16_t> picture(64, 0);
    // The right edge is given first, so corners must be put in order before the width is taken.
    ASSERT_TRUE(console.capturePicture(50 + width - 1, 40, 50, 44, picture));
    EXPECT_EQ(picture[0], 2 * width);
    EXPECT_EQ(picture[1], 5);
    // Without this the old pattern would pass for a drawn picture.
    console.clearScreen();
    console.putPicture(50, 40, picture, PutMode::Replace);
    for (int y = 40; y <= 44; ++y) {
      for (int x = 50; x < 50 + width; ++x) {
        ASSERT_EQ(console.pixel(x, y), before[static_cast<std::size_t>(y * 320 + x)])
            << "width " << width << " at " << x << "," << y;
      }
    }
    console.pixels() = before;
  }
}

TEST_F(ConsolePicture, capturePicture_readsOffScreenAsZeroAndRefusesASmallBuffer) {
  console.fillBox(0, 0, 319, 199, 3);
  std::vector<std::uint16_t> picture(4, 0xAAAA);
  ASSERT_TRUE(console.capturePicture(-2, -1, 1, 0, picture));  // 4 x 2: one byte a row
  EXPECT_EQ(picture[0], 8);
  EXPECT_EQ(picture[1], 2);
  // Row 2 is two pixels of 0 and two of 3: 00 00 11 11, or 0x0F in the high byte.
  EXPECT_EQ(picture[2], 0x0F00);  // row 1 wholly off screen, row 2 half
  EXPECT_EQ(picture[3], 0xAAAA);
  std::vector<std::uint16_t> tooSmall(3, 0x1234);
  // 11 pixels take 3 bytes, and 11 rows 33 bytes: 17 words and the header, against 3 offered.
  EXPECT_FALSE(console.capturePicture(0, 0, 10, 10, tooSmall));
  EXPECT_EQ(tooSmall, std::vector<std::uint16_t>(3, 0x1234));
}

TEST_F(ConsolePicture, putPicture_clipsAtAllFourEdges) {
  // 8 x 8 of colour 3.
  std::vector<std::uint16_t> block = {16, 8};
  // Two bytes by eight rows is eight words, with each bit set for colour 3.
  block.resize(2 + 8, 0xFFFF);
  struct Case {
    int x, y;
    int visible;
  };
  // The third number is columns left times rows left: at x -4 it is 4 x 8, at y 197 it is 8 x 3.
  const Case cases[] = {
      {-4, 50, 32}, {316, 50, 32}, {100, -6, 16}, {100, 197, 24},
      {-7, -7, 1},  {319, 199, 1}, {-8, 50, 0},   {320, 50, 0},
  };
  for (const Case& c : cases) {
    console.clearScreen();
    console.putPicture(c.x, c.y, block, PutMode::Replace);
    int lit = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (console.pixel(x, y) != 3) continue;
        ++lit;
        EXPECT_TRUE(x >= c.x && x < c.x + 8 && y >= c.y && y < c.y + 8) << x << "," << y;
      }
    }
    EXPECT_EQ(lit, c.visible) << c.x << "," << c.y;
  }
}

TEST_F(ConsolePicture, putPicture_refusesDamagedHeaders) {
  // Pixel words here are 0xFFFF, so a row drawn from a bad header would show as colour 3. The
  // first two lack a full header, the next two have no width or no height.
  const std::vector<std::vector<std::uint16_t>> damaged = {
      {},
      {16},
      {0, 4, 0xFFFF, 0xFFFF},
      {16, 0, 0xFFFF},
      {7, 1, 0xFFFF},                           // odd width in bits
      {16, 3, 0xFFFF, 0xFFFF},                  // needs 3 words of rows, has 2
      {0xFFFE, 0xFFFF, 0xFFFF},                 // absurd size
      {24, 3, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},  // 3 bytes a row: 9 bytes need 5 words
  };
  for (const auto& picture : damaged) {
    console.putPicture(0, 0, picture, PutMode::Replace);
    console.putPicture(0, 0, picture, PutMode::ExclusiveOr);
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(console.pixel(x, y), 0);
  }
}

TEST_F(ConsolePicture, putPicture_acceptsRowsSpanningWordBoundaries) {
  // 12 pixels a row = 3 bytes: row 2 starts in the high byte of word 3.
  std::vector<std::uint16_t> picture = {24, 2, 0, 0xC000, 0x0000};
  console.putPicture(0, 0, picture, PutMode::Replace);
  // The high byte of 0xC000 is 11 00 00 00: colour 3, then three of colour 0.
  EXPECT_EQ(console.pixel(0, 1), 3);
  EXPECT_EQ(console.pixel(1, 1), 0);
  EXPECT_EQ(console.pixel(0, 0), 0);
}

}  // namespace
