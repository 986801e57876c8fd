// The 8 x 8 code page 437 font: 256 glyphs of 8 rows, the leftmost pixel in
// the high bit.
#pragma once

#include <array>
#include <cstdint>

namespace kit {

using Glyph = std::array<std::uint8_t, 8>;
const std::array<Glyph, 256>& font8x8();

}  // namespace kit
