/*
 * Draws the launcher's pictures, writes its texts and packs both into the shared block. Art begins
 * as rows of letters or as lettering, is combined with stamp on larger canvases, and becomes
 * picture words in packPicture. fillLauncherEntries takes the block's pictures down that path and
 * keeps no state between calls, so Menu can repeat it at start-up and before a lesson.
 * backPromptPicture returns its words to the caller instead, and iconPixels leads the pie through
 * squared to RGBA bytes. The layouts rest on plain numbers that must agree, above all the pie's
 * size of 64 by 56.
 */
#include "menu/content.h"

#include <algorithm>
#include <initializer_list>
#include <span>
#include <string_view>

#include "menu/pixel_art.h"
#include "platform/palette.h"

namespace menu {

namespace {

// Three quarters of a pie: the fraction picture on every backdrop.
Art pie() {
  // 56 rows of 64 letters, one letter a pixel. The quarter at the upper left is the one taken
  // away: its c pixels alternate with dots and shift by one from row to row, which makes a
  // checkerboard. The dividing lines lie on columns 31 and 32 and rows 27 and 28, counted from 0,
  // so the outline is symmetrical. backdrop and drillBackdropArt rely on this size, so a pie of
  // another size needs new numbers there.
  return artFromRows({
      "................................................................",
      "................................................................",
      ".........................wwwwwwwwwwwwww.........................",
      "......................wwwwwwwwwwwwwwwwwwww......................",
      "....................wwwww.c.c.cwwmmmmmmwwwww....................",
      "..................wwww.c.c.c.c.wwmmmmmmmmmwwww..................",
      ".................wwwc.c.c.c.c.cwwmmmmmmmmmmmwww.................",
      "...............wwwwc.c.c.c.c.c.wwmmmmmmmmmmmmwwww...............",
      "..............www.c.c.c.c.c.c.cwwmmmmmmmmmmmmmmwww..............",
      ".............www.c.c.c.c.c.c.c.wwmmmmmmmmmmmmmmmwww.............",
      "............www.c.c.c.c.c.c.c.cwwmmmmmmmmmmmmmmmmwww............",
      "...........www.c.c.c.c.c.c.c.c.wwmmmmmmmmmmmmmmmmmwww...........",
      "...........ww.c.c.c.c.c.c.c.c.cwwmmmmmmmmmmmmmmmmmmww...........",
      "..........ww.c.c.c.c.c.c.c.c.c.wwmmmmmmmmmmmmmmmmmmmww..........",
      ".........wwwc.c.c.c.c.c.c.c.c.cwwmmmmmmmmmmmmmmmmmmmwww.........",
      ".........wwc.c.c.c.c.c.c.c.c.c.wwmmmmmmmmmmmmmmmmmmmmww.........",
      "........wwc.c.c.c.c.c.c.c.c.c.cwwmmmmmmmmmmmmmmmmmmmmmww........",
      "........ww.c.c.c.c.c.c.c.c.c.c.wwmmmmmmmmmmmmmmmmmmmmmww........",
      ".......ww.c.c.c.c.c.c.c.c.c.c.cwwmmmmmmmmmmmmmmmmmmmmmmww.......",
      ".......wwc.c.c.c.c.c.c.c.c.c.c.wwmmmmmmmmmmmmmmmmmmmmmmww.......",
      ".......ww.c.c.c.c.c.c.c.c.c.c.cwwmmmmmmmmmmmmmmmmmmmmmmww.......",
      "......ww.c.c.c.c.c.c.c.c.c.c.c.wwmmmmmmmmmmmmmmmmmmmmmmmww......",
      "......wwc.c.c.c.c.c.c.c.c.c.c.cwwmmmmmmmmmmmmmmmmmmmmmmmww......",
      "......ww.c.c.c.c.c.c.c.c.c.c.c.wwmmmmmmmmmmmmmmmmmmmmmmmww......",
      "......wwc.c.c.c.c.c.c.c.c.c.c.cwwmmmmmmmmmmmmmmmmmmmmmmmww......",
      "......ww.c.c.c.c.c.c.c.c.c.c.c.wwmmmmmmmmmmmmmmmmmmmmmmmww......",
      "......wwc.c.c.c.c.c.c.c.c.c.c.cwwmmmmmmmmmmmmmmmmmmmmmmmww......",
      "......wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww......",
      "......wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww......",
      "......wwmmmmmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmmmmmww......",
      "......wwmmmmmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmmmmmww......",
      "......wwmmmmmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmmmmmww......",
      "......wwmmmmmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmmmmmww......",
      "......wwmmmmmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmmmmmww......",
      "......wwmmmmmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmmmmmww......",
      ".......wwmmmmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmmmmww.......",
      ".......wwmmmmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmmmmww.......",
      ".......wwmmmmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmmmmww.......",
      "........wwmmmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmmmww........",
      "........wwmmmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmmmww........",
      ".........wwmmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmmww.........",
      ".........wwwmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmwww.........",
      "..........wwmmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmmww..........",
      "...........wwmmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmmww...........",
      "...........wwwmmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmmwww...........",
      "............wwwmmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmmwww............",
      ".............wwwmmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmmwww.............",
      "..............wwwmmmmmmmmmmmmmmwwmmmmmmmmmmmmmmwww..............",
      "...............wwwwmmmmmmmmmmmmwwmmmmmmmmmmmmwwww...............",
      ".................wwwmmmmmmmmmmmwwmmmmmmmmmmmwww.................",
      "..................wwwwmmmmmmmmmwwmmmmmmmmmwwww..................",
      "....................wwwwwmmmmmmwwmmmmmmwwwww....................",
      "......................wwwwwwwwwwwwwwwwwwww......................",
      ".........................wwwwwwwwwwwwww.........................",
      "................................................................",
      "................................................................",
  });
}

// The digits of the drill's large numbers: 16 pixels wide so that a number's
// digits, placed 16 apart, keep a gap; 14 rows, the most that fits in the
// 62 bytes a digit entry holds.
// One pixel row a line keeps the digits readable.
// clang-format off
const std::initializer_list<std::string_view> kDigits[10] = {
    {"................",
     "....wwwwwwww....",
     "...wwwwwwwwww...",
     "..wwww....wwww..",
     "..www......www..",
     "..www......www..",
     "..www......www..",
     "..www......www..",
     "..www......www..",
     "..www......www..",
     "..wwww....wwww..",
     "...wwwwwwwwww...",
     "....wwwwwwww....",
     "................"},
    {"................",
     "......wwww......",
     ".....wwwww......",
     "....wwwwww......",
     "......wwww......",
     "......wwww......",
     "......wwww......",
     "......wwww......",
     "......wwww......",
     "......wwww......",
     "......wwww......",
     "....wwwwwwww....",
     "....wwwwwwww....",
     "................"},
    {"................",
     "....wwwwwwww....",
     "...wwwwwwwwww...",
     "..www......www..",
     "...........www..",
     "..........wwww..",
     "........wwwww...",
     "......wwwww.....",
     "....wwwww.......",
     "...wwww.........",
     "..www...........",
     "..wwwwwwwwwwww..",
     "..wwwwwwwwwwww..",
     "................"},
    {"................",
     "..wwwwwwwwwww...",
     "..wwwwwwwwwwww..",
     "...........www..",
     "...........www..",
     "......wwwwwww...",
     "......wwwwwww...",
     "...........www..",
     "...........www..",
     "...........www..",
     "..www......www..",
     "...wwwwwwwwww...",
     "....wwwwwwww....",
     "................"},
    {"................",
     "..www.....www...",
     "..www.....www...",
     "..www.....www...",
     "..www.....www...",
     "..www.....www...",
     "..wwwwwwwwwwww..",
     "..wwwwwwwwwwww..",
     "..........www...",
     "..........www...",
     "..........www...",
     "..........www...",
     "..........www...",
     "................"},
    {"................",
     "..wwwwwwwwwwww..",
     "..wwwwwwwwwwww..",
     "..www...........",
     "..www...........",
     "..wwwwwwwwwww...",
     "..wwwwwwwwwwww..",
     "...........www..",
     "...........www..",
     "...........www..",
     "..www......www..",
     "...wwwwwwwwww...",
     "....wwwwwwww....",
     "................"},
    {"................",
     "....wwwwwwww....",
     "...wwwwwwwwww...",
     "..www......www..",
     "..www...........",
     "..wwwwwwwwwww...",
     "..wwwwwwwwwwww..",
     "..www......www..",
     "..www......www..",
     "..www......www..",
     "..www......www..",
     "...wwwwwwwwww...",
     "....wwwwwwww....",
     "................"},
    {"................",
     "..wwwwwwwwwwww..",
     "..wwwwwwwwwwww..",
     "...........www..",
     "..........www...",
     ".........www....",
     "........www.....",
     ".......www......",
     "......www.......",
     "......www.......",
     "......www.......",
     "......www.......",
     "......www.......",
     "................"},
    {"................",
     "....wwwwwwww....",
     "...wwwwwwwwww...",
     "..www......www..",
     "..www......www..",
     "...wwwwwwwwww...",
     "...wwwwwwwwww...",
     "..www......www..",
     "..www......www..",
     "..www......www..",
     "..www......www..",
     "...wwwwwwwwww...",
     "....wwwwwwww....",
     "................"},
    {"................",
     "....wwwwwwww....",
     "...wwwwwwwwww...",
     "..www......www..",
     "..www......www..",
     "..www......www..",
     "..www......www..",
     "..wwwwwwwwwwww..",
     "...wwwwwwwwwww..",
     "...........www..",
     "..www......www..",
     "...wwwwwwwwww...",
     "....wwwwwwww....",
     "................"},
};
// clang-format on

// A dashed cyan rule, the edge under the backdrops.
Art rule(int width) {
  // One dash is six coloured pixels and two blank ones, so dashes set side by side keep their
  // gaps.
  const Art dash = artFromRows({"cccccc..", "cccccc.."});
  Art art(width, dash.height);
  // The width should be a multiple of 8: 320 takes exactly 40 dashes, the last at x = 312. With
  // another width the last dash would start inside the art and reach past its right edge.
  for (int x = 0; x < width; x += dash.width) stamp(art, dash, x, 0);
  return art;
}

// The division drops the half pixel, so an odd remainder leaves the larger margin at the right or
// the bottom: 101 in 320 starts at 109 and has 110 after it. An inner size larger than the outer
// one can give a negative start.
int centred(int outer, int inner) { return (outer - inner) / 2; }

// The worksheet printer's backdrop (drawn over rows 0 to 79) and the top of
// the drill's leaving screen: it must end above row 60, where the drill puts
// leavingPicture before drawing this over it.
Art backdrop() {
  // The height is the pie's 56 rows plus the 2 rows of the rule, so the last row used is 57.
  // Anything added below the rule needs a taller canvas, which the limit of row 60 hardly allows.
  Art art(320, 58);
  const Art fraction = pie();
  stamp(art, fraction, 0, 0);
  // The second pie is flipped and ends flush with the right edge: 320 - 64 puts it at x = 256.
  stamp(art, mirrored(fraction), 320 - fraction.width, 0);
  const Art title = lettering("FRACTIONS", 3, 3, 2);
  stamp(art, title, centred(320, title.width), 8);
  const Art subtitle = lettering("MIXED NUMBERS - LOWEST TERMS", 1, 1);
  stamp(art, subtitle, centred(320, subtitle.width), 40);
  // Row 56 is the first one below the pies, so the rule touches neither of them.
  stamp(art, rule(320), 0, 56);
  return art;
}

// The drill's backdrop: the pie at the left, beside the drill's title at
// (75,15); the rule ends above row 57, where the drill's clearing begins.
Art drillBackdropArt() {
  // The canvas is exactly the size of the pie. It covers columns 0 to 63 and rows 0 to 55, which
  // keeps it clear of the title that starts at column 75.
  Art art(64, 56);
  stamp(art, pie(), 0, 0);
  return art;
}

// A key's name in a cyan key cap.
Art keyCap(std::string_view name) {
  // The label is measured first, because the cap is built around it: 3 pixels more on each side,
  // one for the border and two left blank. The label is therefore stamped at (3,3); a change to
  // the 6 needs half of that change there.
  const Art label = lettering(name, 1, 3);
  Art cap(label.width + 6, label.height + 6);
  for (int x = 0; x < cap.width; ++x) {
    cap.set(x, 0, 1);
    cap.set(x, cap.height - 1, 1);
  }
  for (int y = 0; y < cap.height; ++y) {
    cap.set(0, y, 1);
    cap.set(cap.width - 1, y, 1);
  }
  stamp(cap, label, 3, 3);
  return cap;
}

// Lettering and key caps side by side, centred on one line.
Art inLine(std::span<const Art> parts) {
  // The first pass finds the size, the second places the parts, since an Art gets its size when it
  // is made. The width is the sum of the parts and the height that of the tallest one.
  int width = 0;
  int height = 0;
  for (const Art& part : parts) {
    width += part.width;
    height = std::max(height, part.height);
  }
  Art art(width, height);
  int x = 0;
  for (const Art& part : parts) {
    // No gap is added between parts, so the spaces must come from the lettering itself. A part 6
    // rows shorter than the tallest sits 3 rows down, which matches the inset of a label in its
    // key cap.
    stamp(art, part, x, centred(art.height, part.height));
    x += part.width;
  }
  return art;
}

// "Press SPACE to go on, ESC to stop", the two keys in key caps.
Art continueArt() {
  // The blanks at the ends of the strings are the gaps beside the key caps; without them the words
  // would touch the borders.
  const Art parts[] = {lettering("PRESS ", 1, 3), keyCap("SPACE"), lettering(" TO GO ON,  ", 1, 3),
                       keyCap("ESC"), lettering(" TO STOP", 1, 3)};
  return inLine(parts);
}

// For a screen where both keys do the same, such as the progress screen, where the continue
// prompt's wording about stopping would be wrong.
Art backPromptArt() {
  const Art parts[] = {lettering("PRESS ", 1, 3), keyCap("SPACE"), lettering(" OR ", 1, 3),
                       keyCap("ESC"), lettering(" TO GO BACK", 1, 3)};
  return inLine(parts);
}

Art leavingArt() { return lettering("BACK TO THE MENU", 2, 3, 2); }

}  // namespace

// Makes the pie available outside this file, where pie itself cannot be reached. The backdrops and
// the icon share the same rows, so an edit to them changes both.
Art pieArt() { return pie(); }

namespace {

// The art cut to its coloured pixels and padded to a square.
Art squared(const Art& art) {
  // The box starts inside out, so the first coloured pixel sets all four edges. The art must have
  // at least one coloured pixel: with none, the box stays inside out and no valid side can be
  // worked out.
  int left = art.width, top = art.height, right = -1, bottom = -1;
  for (int y = 0; y < art.height; ++y) {
    for (int x = 0; x < art.width; ++x) {
      if (art.at(x, y) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // The longer side of the box decides, so nothing is cut off. The pie's colours span columns 6 to
  // 57 and rows 2 to 53, which gives 52 by 52 and offsets of 0.
  const int side = std::max(right - left + 1, bottom - top + 1);
  Art out(side, side);
  const int offsetX = (side - (right - left + 1)) / 2;
  const int offsetY = (side - (bottom - top + 1)) / 2;
  // Reads in the old coordinates and writes in the new ones: taking off left and top moves the box
  // to the corner, and the offsets then centre the shorter direction.
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      out.set(x - left + offsetX, y - top + offsetY, art.at(x, y));
  return out;
}

}  // namespace

std::vector<std::uint8_t> iconPixels(int size) {
  const Art art = squared(pieArt());
  // How many whole times the art fits, rounded down. With the 52-pixel pie, size 256 gives 4, so
  // 208 pixels are drawn with a margin of 24. Size 48 gives 0, so the art is shrunk to fill all 48
  // pixels with no margin.
  const int whole = size / art.width;
  const int drawn = whole >= 1 ? whole * art.width : size;
  const int margin = (size - drawn) / 2;
  // Starts with all bytes 0, which is fully transparent, so the margins and the black pixels
  // skipped below need no writing. Size 0 gives an empty vector.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size * size * 4), 0);
  for (int y = 0; y < drawn; ++y) {
    for (int x = 0; x < drawn; ++x) {
      // Multiplying before dividing matters, as x / drawn alone would be 0 for each x. At 208
      // pixels, x = 207 gives 207 * 52 / 208 = 51, the last art column. At 48 pixels, x = 11 gives
      // 11 and x = 12 gives 13, so art column 12 is left out.
      const int colour = art.at(x * art.width / drawn, y * art.height / drawn);
      if (colour == 0) continue;
      // Four bytes a pixel, row by row, with the margin added in both directions. At size 64 the
      // margin is 6, so the first drawn pixel starts at byte (6 * 64 + 6) * 4 = 1560.
      std::uint8_t* pixel = &rgba[static_cast<std::size_t>(((y + margin) * size + x + margin) * 4)];
      const platform::Rgb& rgb = platform::kPalette[static_cast<std::size_t>(colour)];
      pixel[0] = rgb.r;
      pixel[1] = rgb.g;
      pixel[2] = rgb.b;
      pixel[3] = 0xFF;
    }
  }
  return rgba;
}

// Overwrites the same entries with the same contents at each call. Student names, keys, record
// file names and the progress table are left alone, so it can run while a student is signed in.
void fillLauncherEntries(kit::SharedBlock& block) {
  packPicture(backdrop(), block.backdropPicture);
  packPicture(continueArt(), block.continuePicture);
  packPicture(leavingArt(), block.leavingPicture);
  // Entry d holds the picture of digit d. The loop follows the size of the block's table, which
  // must not exceed the ten pictures in kDigits.
  for (std::size_t d = 0; d < block.digitPictures.size(); ++d)
    packPicture(artFromRows(kDigits[d]), block.digitPictures[d]);
  packPicture(drillBackdropArt(), block.drillBackdrop);

  // The drill shows these at column 8 as label, ". ", title: 30 columns are left.
  block.optionTitles = {"", "Watch a demonstration", "Practice with hints", "Take a test", ""};
  // Each label is the digit key that selects its item.
  block.itemLabels = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  // Phrases 4 to 6 get ", " + the name + "!" added: no punctuation of their own,
  // and short enough that a 20-letter name still fits the 40-column row.
  block.praisePhrases = {"",          "Very good!", "That's right!", "Excellent!",
                         "Well done", "Great work", "You've got it"};
  // Entry 0 is blank here, as in optionTitles and praisePhrases, so the first text stands at index
  // 1, the index at which itemLabels holds "1".
  block.nextActionTitles = {"", "Another set of problems", "Back to the menu", "A new student",
                            "End the program"};
}

// This prompt has no entry in the block, so the caller owns the words and must keep them while it
// draws. showProgress also reads the size from them: the first word is twice the width in pixels,
// the second is the height.
std::vector<std::uint16_t> backPromptPicture() {
  const Art art = backPromptArt();
  // The vector gets its full length from the art's size before packPicture fills it.
  std::vector<std::uint16_t> words(pictureWords(art.width, art.height));
  packPicture(art, words);
  return words;
}

}  // namespace menu
