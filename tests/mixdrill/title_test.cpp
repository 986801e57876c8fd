/*
 * Follows the title from its table of numbers, through the picture words built from it, to pixels
 * on the screen. buildTitlePicture must run before the picture is put or showBackdrop is called,
 * since both use the words it leaves in the shared block. The lettering is a checkerboard of
 * colours 2 and 3, which shows up any shift by a single pixel.
 */
#include "tests/mixdrill/drill_fixture.h"

namespace drill_test {
namespace {

TEST_F(DrillTest, titleData_keepsTheQuotedFirstAndLastValues) {
  const auto& data = mixdrill::titleData();
  const std::vector<std::int16_t> first(data.begin(), data.begin() + 7);
  const std::vector<std::int16_t> last(data.end() - 4, data.end());
  EXPECT_EQ(first, (std::vector<std::int16_t>{768, 187, 0, 0, 0, 0, 0}));
  EXPECT_EQ(last, (std::vector<std::int16_t>{896, 176, 2992, -17653}));
}

TEST_F(DrillTest, buildTitlePicture_writesHeaderTableAndBlankWordsAndLeavesTheLastWord) {
  // A filler that is not zero tells a word written as 0 from one never written; the last word must
  // keep it.
  handOver.block.titlePicture.fill(0xAAAA);
  drill.buildTitlePicture();
  const auto& picture = handOver.block.titlePicture;
  // The header is the width in bits and the height in rows: 205 pixels at 2 bits each, and 38. A
  // row takes 52 bytes or 26 words, so the two blank rows at the top fill words 2 to 53 and the
  // table starts at word 54, in row 2.
  EXPECT_EQ(picture[0], 410);
  EXPECT_EQ(picture[1], 38);
  for (std::size_t i = 2; i <= 53; ++i) ASSERT_EQ(picture[i], 0) << "word " << i;
  EXPECT_EQ(picture[54], 768);
  for (std::size_t i = 0; i < mixdrill::kTitleDataSize; ++i)
    ASSERT_EQ(picture[54 + i], static_cast<kit::Words>(mixdrill::titleData()[i])) << i;
  for (std::size_t i = 905; i <= 1349; ++i) ASSERT_EQ(picture[i], 0) << "word " << i;
  EXPECT_EQ(picture[1350], 0xAAAA);
}

// The lettering as drawn at (0, 0) on a black screen.
class TitleOnScreen : public DrillTest {
 protected:
  void SetUp() override {
    DrillTest::SetUp();
    drill.buildTitlePicture();
    // Exclusive-or on a black screen gives the picture's own colours.
    drill.putPicture(0, 0, handOver.block.titlePicture, kit::PutMode::ExclusiveOr);
  }
  bool rowHasLettering(int y, int x1, int x2) const {
    for (int x = x1; x <= x2; ++x)
      if (pixel(x, y) != 0) return true;
    return false;
  }
};

TEST_F(TitleOnScreen, letteringKeepsItsLinesSizesAndCheckerboard) {
  int colour2 = 0, colour3 = 0;
  int left = 999, right = -1, top = 999, bottom = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int p = pixel(x, y);
      if (p == 0) continue;
      // An even x + y must have colour 2 and an odd one colour 3.
      ASSERT_EQ(p, (x + y) % 2 == 0 ? 2 : 3) << "at " << x << "," << y;
      (p == 2 ? colour2 : colour3)++;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  EXPECT_EQ(colour2, 578);
  EXPECT_EQ(colour3, 567);
  EXPECT_EQ(left, 2);
  EXPECT_EQ(right, 199);
  EXPECT_EQ(top, 2);
  EXPECT_EQ(bottom, 34);

  // Row 20 is shared: the second line's capital bar and the first line's
  // three descenders, nothing else.
  std::vector<int> row20;
  for (int x = 0; x < 205; ++x)
    if (pixel(x, 20) != 0) row20.push_back(x);
  std::vector<int> expected;
  for (int x = 67; x <= 77; ++x) expected.push_back(x);
  for (int x = 92; x <= 101; ++x) expected.push_back(x);
  for (int x : {136, 137, 170, 171}) expected.push_back(x);
  EXPECT_EQ(row20, expected);

  // The second line stays within its columns and rows.
  for (int y = 21; y <= 34; ++y) {
    // Together the two checks keep the line within columns 67 to 153.
    EXPECT_FALSE(rowHasLettering(y, 0, 66)) << y;
    EXPECT_FALSE(rowHasLettering(y, 154, 204)) << y;
  }
  // The first line's capitals reach row 2; its lower-case body begins at row 7.
  EXPECT_TRUE(rowHasLettering(2, 2, 199));
  EXPECT_TRUE(rowHasLettering(16, 2, 199));
}

TEST_F(DrillTest, showBackdrop_putsTheTitleAt75And15) {
  drill.buildTitlePicture();
  drill.showBackdrop();
  // The table's first word, 768, has only its high byte set, to 3, which colours pixel 7 of row 2:
  // (75 + 7, 15 + 2) = (82, 17). The next word, 187, starts with colour 2 at pixel 8.
  EXPECT_EQ(pixel(82, 17), 3);
  EXPECT_EQ(pixel(83, 17), 2);
  EXPECT_EQ(pixel(75, 15), 0);
  EXPECT_EQ(pixel(279, 52), 0);
  // The lettering keeps its stipple at this place too.
  for (int y = 15; y <= 52; ++y) {
    // 75 + 15 is even, so the move keeps the same colour rule as at (0, 0).
    for (int x = 75; x <= 279; ++x) {
      if (pixel(x, y) != 0) {
        ASSERT_EQ(pixel(x, y), (x + y) % 2 == 0 ? 2 : 3) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace drill_test
