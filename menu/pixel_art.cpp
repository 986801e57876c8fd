/*
 * Builds small four-colour pictures and converts them to and from 16-bit words. Art is the common
 * form: it comes from rows of characters, from lettering or from unpackPicture, can be mirrored or
 * stamped onto another Art, and leaves through packPicture. Drawing goes through Art::set, which
 * clips at the edges and keeps colours within two bits. packPicture and unpackPicture compute byte
 * and shift in the same way and share rowBytes and pictureWords, so a change to the layout has to
 * be made on both sides.
 */
#include "menu/pixel_art.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace menu {

void Art::set(int x, int y, int colour) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  // The mask keeps the colour within 0..3, which packPicture relies on when it shifts the value
  // into place without masking.
  pixels[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(colour & 3);
}

int colourOf(char c) {
  switch (c) {
    case '.':
      return 0;
    case 'c':
      return 1;
    case 'm':
      return 2;
    case 'w':
      return 3;
    default:
      return -1;
  }
}

Art artFromRows(std::initializer_list<std::string_view> rows) {
  // An empty list has no first row to take the width from.
  if (rows.size() == 0) return Art{};
  Art art(static_cast<int>(rows.begin()->size()), static_cast<int>(rows.size()));
  int y = 0;
  for (std::string_view row : rows) {
    if (static_cast<int>(row.size()) != art.width) throw std::invalid_argument("ragged pixel art");
    for (int x = 0; x < art.width; ++x) {
      int colour = colourOf(row[static_cast<std::size_t>(x)]);
      // Tested before set is called, because its mask would turn -1 into 3, which is white.
      if (colour < 0) throw std::invalid_argument("pixel art character names no colour");
      art.set(x, y, colour);
    }
    ++y;
  }
  return art;
}

Art mirrored(const Art& art) {
  Art out(art.width, art.height);
  for (int y = 0; y < art.height; ++y)
    for (int x = 0; x < art.width; ++x) out.set(art.width - 1 - x, y, art.at(x, y));
  return out;
}

void stamp(Art& canvas, const Art& piece, int x, int y) {
  // Colour 0 counts as transparent, so a piece cannot paint black over what is already on the
  // canvas.
  for (int py = 0; py < piece.height; ++py)
    for (int px = 0; px < piece.width; ++px)
      if (int colour = piece.at(px, py); colour != 0) canvas.set(x + px, y + py, colour);
}

namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Each bank: the characters it holds, then seven rows with the glyphs side by
// side, one blank column between them.
struct Bank {
  std::string_view characters;
  std::array<std::string_view, kGlyphHeight> rows;
};

// Glyph n starts at column 6 * n of its bank's rows: C, at index 2, fills columns 12 to 16. A new
// character needs its place in `characters` and a glyph in the same position of all seven rows.
constexpr std::array<Bank, 3> kBanks{{
    {"ABCDEFGHIJKLM",
     {".www. wwww. .www. wwww. wwwww wwwww .www. w...w .www. ..www w...w w.... w...w",
      "w...w w...w w...w w...w w.... w.... w...w w...w ..w.. ...w. w..w. w.... ww.ww",
      "w...w w...w w.... w...w w.... w.... w.... w...w ..w.. ...w. w.w.. w.... w.w.w",
      "wwwww wwww. w.... w...w wwww. wwww. w.www wwwww ..w.. ...w. ww... w.... w.w.w",
      "w...w w...w w.... w...w w.... w.... w...w w...w ..w.. ...w. w.w.. w.... w...w",
      "w...w w...w w...w w...w w.... w.... w...w w...w ..w.. w..w. w..w. w.... w...w",
      "w...w wwww. .www. wwww. wwwww w.... .wwww w...w .www. .ww.. w...w wwwww w...w"}},
    {"NOPQRSTUVWXYZ",
     {"w...w .www. wwww. .www. wwww. .wwww wwwww w...w w...w w...w w...w w...w wwwww",
      "w...w w...w w...w w...w w...w w.... ..w.. w...w w...w w...w w...w w...w ....w",
      "ww..w w...w w...w w...w w...w w.... ..w.. w...w w...w w...w .w.w. .w.w. ...w.",
      "w.w.w w...w wwww. w...w wwww. .www. ..w.. w...w w...w w.w.w ..w.. ..w.. ..w..",
      "w..ww w...w w.... w.w.w w.w.. ....w ..w.. w...w w...w w.w.w .w.w. ..w.. .w...",
      "w...w w...w w.... w..w. w..w. ....w ..w.. w...w .w.w. ww.ww w...w ..w.. w....",
      "w...w .www. w.... .ww.w w...w wwww. ..w.. .www. ..w.. w...w w...w ..w.. wwwww"}},
    {" ,.!:-/'",
     {"..... ..... ..... ..w.. ..... ..... ....w ..w..",
      "..... ..... ..... ..w.. ..w.. ..... ...w. ..w..",
      "..... ..... ..... ..w.. ..... ..... ...w. .w...",
      "..... ..... ..... ..w.. ..... wwwww ..w.. .....",
      "..... ..... ..... ..w.. ..... ..... .w... .....",
      "..... ..w.. ..... ..... ..w.. ..... .w... .....",
      "..... .w... ..w.. ..w.. ..... ..... w.... ....."}},
}};

// The glyph of `c` as rows, or nothing.
const Bank* bankOf(char c, std::size_t& index) {
  // `index` is written only when the character is found.
  for (const Bank& bank : kBanks) {
    if (std::size_t at = bank.characters.find(c); at != std::string_view::npos) {
      index = at;
      return &bank;
    }
  }
  return nullptr;
}

}  // namespace

Art lettering(std::string_view text, int scale, int colour, int shadow) {
  const int pitch = (kGlyphWidth + 1) * scale;
  const int extra = shadow != 0 ? 1 : 0;
  const int count = static_cast<int>(text.size());
  // The last letter needs no gap after it, and a shadow adds one pixel each way: "AB" at scale 2
  // with a shadow is 2 * 12 - 2 + 1 = 23 wide and 15 high. Empty text is handled apart, as the
  // formula could give a negative width.
  Art art(count == 0 ? 0 : count * pitch - scale + extra, kGlyphHeight * scale + extra);
  // The whole text's shadow is drawn before any letter, so that no shadow covers a neighbouring
  // letter. Without a shadow the loop starts at pass 1.
  for (int pass = shadow != 0 ? 0 : 1; pass < 2; ++pass) {
    const int offset = pass == 0 ? 1 : 0;
    const int paint = pass == 0 ? shadow : colour;
    for (int i = 0; i < count; ++i) {
      char c = text[static_cast<std::size_t>(i)];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      std::size_t index = 0;
      const Bank* bank = bankOf(c, index);
      if (bank == nullptr) throw std::invalid_argument(std::string("no lettering for '") + c + "'");
      for (int gy = 0; gy < kGlyphHeight; ++gy) {
        std::string_view row = bank->rows[static_cast<std::size_t>(gy)];
        for (int gx = 0; gx < kGlyphWidth; ++gx) {
          if (row[index * (kGlyphWidth + 1) + static_cast<std::size_t>(gx)] == '.') continue;
          for (int sy = 0; sy < scale; ++sy)
            for (int sx = 0; sx < scale; ++sx)
              art.set(i * pitch + gx * scale + sx + offset, gy * scale + sy + offset, paint);
        }
      }
    }
  }
  return art;
}

namespace {
// Two bits a pixel, rounded up to whole bytes: 5 pixels are 10 bits and take 2 bytes.
std::size_t rowBytes(int width) { return (static_cast<std::size_t>(width) * 2 + 7) / 8; }
}  // namespace

// Rows are padded to bytes, not words, so a row can start in the middle of a word. A 3 x 3 picture
// has 3 bytes of pixels, which take 2 words, 4 with the header.
std::size_t pictureWords(int width, int height) {
  return 2 + (rowBytes(width) * static_cast<std::size_t>(height) + 1) / 2;
}

void packPicture(const Art& art, std::span<std::uint16_t> room) {
  const std::size_t needed = pictureWords(art.width, art.height);
  // Checked before anything is written, so `room` is unchanged when this throws.
  if (needed > room.size())
    throw std::length_error("picture of " + std::to_string(needed) + " words in a room of " +
                            std::to_string(room.size()));
  // The pixels are merged in with OR below, so old contents would show through if they were not
  // cleared.
  std::fill(room.begin(), room.end(), std::uint16_t{0});
  // The header holds the width in bits, not pixels.
  room[0] = static_cast<std::uint16_t>(art.width * 2);
  room[1] = static_cast<std::uint16_t>(art.height);
  const std::size_t stride = rowBytes(art.width);
  for (int y = 0; y < art.height; ++y) {
    for (int x = 0; x < art.width; ++x) {
      const std::size_t byte =
          static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) / 4;
      // The leftmost pixel takes a byte's top two bits, and even bytes are the low half of their
      // word. Pixel x = 5 of row 0 lies in byte 1, so its shift is 6 - 2 + 8 = 12 in room[2].
      const int shift = 6 - 2 * (x % 4) + (byte % 2 == 1 ? 8 : 0);
      room[2 + byte / 2] = static_cast<std::uint16_t>(room[2 + byte / 2] | (art.at(x, y) << shift));
    }
  }
}

Art unpackPicture(std::span<const std::uint16_t> words) {
  if (words.size() < 2) throw std::length_error("no picture header");
  if (words[0] % 2 != 0) throw std::length_error("picture width is not whole pixels");
  const int width = words[0] / 2;
  const int height = words[1];
  // Checked before the Art is made, so a false header can cause neither a large allocation nor
  // reads past the end. Surplus words are ignored, and a header of two zeros gives an empty Art.
  if (pictureWords(width, height) > words.size())
    throw std::length_error("picture claims more than its room holds");
  Art art(width, height);
  const std::size_t stride = rowBytes(width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t byte =
          static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) / 4;
      const int shift = 6 - 2 * (x % 4) + (byte % 2 == 1 ? 8 : 0);
      art.set(x, y, (words[2 + byte / 2] >> shift) & 3);
    }
  }
  return art;
}

}  // namespace menu
