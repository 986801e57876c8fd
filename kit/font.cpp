#include "kit/font.h"

namespace kit {

const std::array<Glyph, 256>& font8x8() {
  // Made at build time from a console font, each glyph at its code page 437 position.
  static constexpr std::array<Glyph, 256> kFont = {{
#include "font_table.inc"
  }};
  return kFont;
}

}  // namespace kit
