// Pixel art kept as rows of characters, one per colour ('.' black, 'c' cyan,
// 'm' magenta, 'w' white), and its conversion to and from picture words.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace menu {

struct Art {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // colour numbers 0..3, row by row

  Art() = default;
  Art(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), 0) {}
  int at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  // Pixels outside the art are dropped, so pieces may hang over an edge.
  void set(int x, int y, int colour);
};

// Throws std::invalid_argument for ragged rows or a character that is no colour.
Art artFromRows(std::initializer_list<std::string_view> rows);
int colourOf(char c);  // -1 when `c` names no colour

Art mirrored(const Art& art);
// Copies the non-black pixels of `piece` onto `canvas` with its top left at (x, y).
void stamp(Art& canvas, const Art& piece, int x, int y);
// Capital letters, blank and , . ! : - / ' in our own 5 x 7 lettering, each
// pixel `scale` x `scale`, 6 x `scale` apart; `shadow` (a colour, or 0 for
// none) is drawn one pixel down and right under the letters. Lower case reads
// as capitals; other characters throw std::invalid_argument.
Art lettering(std::string_view text, int scale, int colour, int shadow = 0);

// Words a picture of this size takes: the two header words and the rows, each
// padded to whole bytes, the bytes two to a word.
std::size_t pictureWords(int width, int height);
// Writes `art` as a picture into `room`, words behind it set to 0. Throws
// std::length_error when it does not fit: a picture cut short would draw
// garbage in the program that receives it.
void packPicture(const Art& art, std::span<std::uint16_t> room);
// Reads a picture back; throws std::length_error when its header claims more
// than `words` holds.
Art unpackPicture(std::span<const std::uint16_t> words);

}  // namespace menu
