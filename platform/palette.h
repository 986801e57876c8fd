// The four colours of the screen, colour number = index, as every backend
// shows them.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

struct Rgb {
  std::uint8_t r, g, b;
};
inline constexpr std::array<Rgb, 4> kPalette{
    {{0x00, 0x00, 0x00}, {0x55, 0xFF, 0xFF}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0xFF}}};

}  // namespace platform
