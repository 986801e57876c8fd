// The text screen's grid, rows and columns numbered from 1: where the console
// puts text and where the speech reads it back.
#pragma once

namespace kit {

inline constexpr int kTextRows = 25;
inline constexpr int kTextColumns = 40;

}  // namespace kit
