/*
 * Checks the launcher's built-in content and the picture packing behind it, without running a
 * launcher. The content tests each fill a fresh SharedBlock with menu::fillLauncherEntries and
 * measure what landed in it: pictures against their rooms and drawing places, phrases and titles
 * against a row of 40 columns. A packed picture is a run of 16-bit words, the width in bits first,
 * then the height, then the pixels at two bits each, so sizes are read straight from the words and
 * pixels through unpackPicture. The PixelArt tests use small pictures of their own instead of the
 * block.
 */
#include "menu/content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/shared_block.h"
#include "menu/pixel_art.h"

namespace {

// The room is a view into the block, not a copy, so an Entry must not outlive the SharedBlock it
// was made from.
struct Entry {
  const char* name;
  std::span<const std::uint16_t> room;
};

std::vector<Entry> launcherPictures(const kit::SharedBlock& block) {
  std::vector<Entry> entries = {{"backdropPicture", block.backdropPicture},
                                {"continuePicture", block.continuePicture},
                                {"leavingPicture", block.leavingPicture},
                                {"drillBackdrop", block.drillBackdrop}};
  for (const auto& digit : block.digitPictures) entries.push_back({"digitPicture", digit});
  return entries;
}

// Colour 0 counts as blank. A picture of the right size holding nothing but zeros would pass the
// size checks, so ink is asked for separately.
bool hasInk(const menu::Art& art) {
  return std::any_of(art.pixels.begin(), art.pixels.end(), [](auto p) { return p != 0; });
}

TEST(LauncherContent, everyPictureFitsItsRoomAndDecodesToItsClaimedSize) {
  kit::SharedBlock block;
  menu::fillLauncherEntries(block);
  for (const Entry& entry : launcherPictures(block)) {
    SCOPED_TRACE(entry.name);
    // The width is stored in bits at two bits a pixel: 32 here means 16 pixels.
    const int width = entry.room[0] / 2;
    const int height = entry.room[1];
    // An entry left at zero stops the test here, before its size goes on to pictureWords and
    // unpackPicture.
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    EXPECT_LE(menu::pictureWords(width, height), entry.room.size());
    const menu::Art art = menu::unpackPicture(entry.room);
    EXPECT_EQ(art.width, width);
    EXPECT_EQ(art.height, height);
    EXPECT_TRUE(hasInk(art));
  }
}

TEST(LauncherContent, picturesStayWhereTheProgramsDrawThem) {
  kit::SharedBlock block;
  menu::fillLauncherEntries(block);
  // The drill draws leavingPicture at (68,60) and then the backdrop over it.
  const menu::Art backdrop = menu::unpackPicture(block.backdropPicture);
  EXPECT_LE(backdrop.width, 320);
  EXPECT_LE(backdrop.height, 60);
  const menu::Art leaving = menu::unpackPicture(block.leavingPicture);
  EXPECT_LE(68 + leaving.width, 320);
  EXPECT_LE(60 + leaving.height, 96);  // inside the band the drill blanks first
  // The continue prompt stands at (40,170) in the drill and (40,177) in the worksheets.
  const menu::Art prompt = menu::unpackPicture(block.continuePicture);
  EXPECT_LE(40 + prompt.width, 320);
  // The lower of the two places decides: a prompt of 23 rows just ends at row 200 from 177, and
  // sooner from 170.
  EXPECT_LE(177 + prompt.height, 200);
  // The drill's backdrop lies left of its title at (75,15) and above row 57.
  const menu::Art drill = menu::unpackPicture(block.drillBackdrop);
  EXPECT_LE(drill.width, 75);
  EXPECT_LE(drill.height, 57);
}

TEST(LauncherContent, digitPicturesAreSixteenWideAndAtMostSixtyTwoBytes) {
  kit::SharedBlock block;
  menu::fillLauncherEntries(block);
  for (int d = 0; d < 10; ++d) {
    SCOPED_TRACE(d);
    const auto& words = block.digitPictures[static_cast<std::size_t>(d)];
    EXPECT_EQ(words[0], 32);
    // 14 rows of 4 bytes and the 4-byte header make 60 bytes; a fifteenth row would make 64, over
    // the limit of 62.
    EXPECT_LE(words[1], 14);
    EXPECT_LE(menu::pictureWords(16, words[1]) * 2, 62u);
  }
  // Ten distinct shapes: a copy-paste slip would make two digits alike.
  for (int a = 0; a < 10; ++a)
    for (int b = a + 1; b < 10; ++b)
      EXPECT_NE(block.digitPictures[static_cast<std::size_t>(a)],
                block.digitPictures[static_cast<std::size_t>(b)])
          << a << " and " << b;
}

TEST(LauncherContent, longestPraiseWithTwentyLetterNameFitsTheRow) {
  kit::SharedBlock block;
  menu::fillLauncherEntries(block);
  const std::string name(20, 'W');
  for (int i = 1; i <= 6; ++i) {
    std::string text = block.praisePhrases[static_cast<std::size_t>(i)];
    ASSERT_FALSE(text.empty()) << i;
    // Phrases 4 to 6 are measured with the name added: the comma and blank, 20 letters and the
    // exclamation mark take 23 columns, which leaves 17 for the phrase.
    if (i >= 4) text += ", " + name + "!";
    EXPECT_LE(text.size(), 40u) << text;
  }
}

TEST(LauncherContent, menuTextsFitBesideTheirLabels) {
  kit::SharedBlock block;
  menu::fillLauncherEntries(block);
  // Shown at column 8 as label + ". " + title.
  auto check = [&](std::span<const std::string> titles, int first, int last) {
    for (int i = first; i <= last; ++i) {
      const std::string& label = block.itemLabels[static_cast<std::size_t>(i)];
      EXPECT_EQ(label, std::to_string(i));
      const std::string& title = titles[static_cast<std::size_t>(i)];
      EXPECT_FALSE(title.empty());
      // Seven columns stay blank on the left and a one-digit label with its stop and blank takes
      // three, so a title may have up to 30 characters.
      EXPECT_LE(7 + label.size() + 2 + title.size(), 40u) << title;
    }
  };
  check(block.optionTitles, 1, 3);
  check(block.nextActionTitles, 1, 4);
}

TEST(PixelArt, packAndUnpackKeepEveryPixel) {
  // 5 pixels wide: 10 bits, rows padded to 2 bytes; 3 rows end mid-word.
  const menu::Art art = menu::artFromRows({"wc.mw", ".mmc.", "w...c"});
  std::vector<std::uint16_t> room(menu::pictureWords(5, 3));
  menu::packPicture(art, room);
  EXPECT_EQ(room[0], 10);
  EXPECT_EQ(room[1], 3);
  // First row: w c . m -> 11 01 00 10 = 0xD2 in the low byte; w -> 0xC0 in the high byte.
  EXPECT_EQ(room[2], 0xC0D2);
  const menu::Art back = menu::unpackPicture(room);
  EXPECT_EQ(back.pixels, art.pixels);
}

TEST(PixelArt, refusesWhatDoesNotFit) {
  // 16 by 15 pixels need 60 bytes and a 4-byte header, 64 in all, while the 31 words below hold
  // 62.
  const menu::Art art(16, 15);
  std::vector<std::uint16_t> digitRoom(31);
  EXPECT_THROW(menu::packPicture(art, digitRoom), std::length_error);
  // The header claims 15 rows of 4 bytes, but only two words follow it; unpacking must throw
  // instead of reading past the end.
  std::vector<std::uint16_t> claimsTooMuch = {32, 15, 0, 0};
  EXPECT_THROW(menu::unpackPicture(claimsTooMuch), std::length_error);
  // Rows must be equally long, and a letter that stands for no colour, or a sign that has no
  // lettering, is refused rather than drawn blank.
  EXPECT_THROW(menu::artFromRows({"ww", "w"}), std::invalid_argument);
  EXPECT_THROW(menu::artFromRows({"wx"}), std::invalid_argument);
  EXPECT_THROW(menu::lettering("A#", 1, 3), std::invalid_argument);
}

}  // namespace
