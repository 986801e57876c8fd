// SDL's keys as the system's named keys (platform/key_text.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The key text for a key press that brings no typed text: Esc, Enter,
// Backspace, Tab and the keys with a scan code. `keycode` and `modifiers` are
// SDL's (SDL_Keycode, SDL_Keymod). Nothing for keys that type text (they
// arrive as text) and for keys the system does not know.
std::optional<std::string> keyTextForKeyPress(std::int32_t keycode, std::uint16_t modifiers);

}  // namespace platform
