// Prints the screen font, one glyph a line as 16 hex digits (its 8 rows, top
// first), so that the browser tests read text back from the page's pixels
// with the very glyphs the console draws.
#include <cstdio>

#include "kit/font.h"

int main() {
  for (const kit::Glyph& glyph : kit::font8x8()) {
    for (unsigned char row : glyph) std::printf("%02x", row);
    std::printf("\n");
  }
  return 0;
}
