// Makes the desktop icons from the launcher's own pie: `fractions_icongen
// SIZE FILE.png`. The pie's black becomes transparent; every icon pixel takes
// the colour of one art pixel (nearest neighbour), so the icon stays as sharp
// as the screen, never blurred. A size that holds the art a whole number of
// times scales it by that number and centres it.
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "menu/content.h"

namespace {

constexpr std::array<std::array<std::uint8_t, 3>, 4> kPalette{
    {{0x00, 0x00, 0x00}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}}};

// The art cut to its coloured pixels and padded to a square.
menu::Art squared(const menu::Art& art) {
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
  const int side = std::max(right - left + 1, bottom - top + 1);
  menu::Art out(side, side);
  const int offsetX = (side - (right - left + 1)) / 2;
  const int offsetY = (side - (bottom - top + 1)) / 2;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      out.set(x - left + offsetX, y - top + offsetY, art.at(x, y));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size < 1 || size > 1024) {
    std::fprintf(stderr, "usage: fractions_icongen SIZE FILE.png\n");
    return 2;
  }
  const menu::Art art = squared(menu::pieArt());
  const int whole = size / art.width;
  const int drawn = whole >= 1 ? whole * art.width : size;
  const int margin = (size - drawn) / 2;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size * size * 4), 0);
  for (int y = 0; y < drawn; ++y) {
    for (int x = 0; x < drawn; ++x) {
      const int colour = art.at(x * art.width / drawn, y * art.height / drawn);
      if (colour == 0) continue;
      std::uint8_t* pixel = &rgba[static_cast<std::size_t>(((y + margin) * size + x + margin) * 4)];
      const auto& rgb = kPalette[static_cast<std::size_t>(colour)];
      pixel[0] = rgb[0];
      pixel[1] = rgb[1];
      pixel[2] = rgb[2];
      pixel[3] = 0xFF;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, argv[2], 0, rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "fractions_icongen: %s: %s\n", argv[2], image.message);
    return 1;
  }
  return 0;
}
