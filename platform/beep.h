// The beep, as every backend sounds it: a quarter second of a square wave,
// soft at both ends so that it does not click.
#pragma once

namespace platform {

inline constexpr double kBeepFrequency = 800.0;  // hertz
inline constexpr double kBeepSeconds = 0.25;
// The rise at the start and the fall at the end.
inline constexpr double kBeepRampSeconds = 0.005;
// The tone's peak, as a part of full scale: 6000 in the desktop's 16-bit
// samples, the same gain in the page's.
inline constexpr double kBeepLevel = 6000.0 / 32767.0;

}  // namespace platform
