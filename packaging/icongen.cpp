// Makes the desktop icons from the launcher's own pie: `fractions_icongen
// SIZE FILE.png`, the pixels of menu::iconPixels, which the window's icon
// shows too.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "menu/content.h"

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size < 1 || size > 1024) {
    std::fprintf(stderr, "usage: fractions_icongen SIZE FILE.png\n");
    return 2;
  }
  const std::vector<std::uint8_t> rgba = menu::iconPixels(size);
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
