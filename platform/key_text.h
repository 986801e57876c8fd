// The border where the window library's keys become the system's key texts:
// one code page 437 character, or character 0 and a PC scan code. Pure
// functions, so the tables can be checked without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The key text for a key press that brings no typed text: Esc, Enter,
// Backspace, Tab and the keys with a scan code. `keycode` and `modifiers` are
// the window library's (SDL_Keycode, SDL_Keymod). Nothing for keys that type
// text (they arrive as text) and for keys the system does not know.
std::optional<std::string> keyTextForKeyPress(std::int32_t keycode, std::uint16_t modifiers);

// Typed text (UTF-8) as code page 437 key texts, one byte each. Characters the
// code page lacks, control characters and broken UTF-8 are left out and
// counted in `dropped`.
std::string utf8ToCodePage437(std::string_view utf8, int& dropped);

}  // namespace platform
