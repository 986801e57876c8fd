// The border where a backend's keys become the system's key texts: one code
// page 437 character, or character 0 and a PC scan code. Each backend names
// its keys in its own terms (SDL keycodes, the browser's KeyboardEvent); both
// meet in one table here. Pure functions, so the tables can be checked without
// a window or a page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The keys that bring no typed text but reach the programs.
enum class NamedKey {
  Escape,
  Enter,
  Backspace,
  Tab,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

// The key text of Esc, which the programs compare their keys with to go back
// or to leave.
inline constexpr std::string_view kEscapeKey = "\x1b";

// The key text of a named key.
std::string keyText(NamedKey key);

// Typed text (UTF-8) as code page 437 key texts, one byte each. Characters the
// code page lacks, control characters and broken UTF-8 are left out and
// counted in `dropped`.
std::string utf8ToCodePage437(std::string_view utf8, int& dropped);
// Text to be shown (UTF-8, such as a printer's name from CUPS) in code page
// 437: a character the code page lacks, a control character and each byte of
// broken UTF-8 show as '?', so that the reader sees something is there.
std::string utf8ToCodePage437Shown(std::string_view utf8);

// A key press in the page, as the browser's KeyboardEvent gives it.
struct BrowserKey {
  std::string_view key;   // KeyboardEvent.key: "a", "\xC3\xA9", "ArrowUp", "Shift", "Dead"...
  std::string_view code;  // KeyboardEvent.code: the physical key, "KeyA", "Numpad8"...
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
};

// What a key press in the page gives the program, the same as the desktop
// window gives for the same key.
struct BrowserKeyPress {
  // The program takes the key, so the page keeps it from the browser. A key
  // the program does not take (Shift alone, Ctrl+R, a dead key) is left to
  // the browser.
  bool taken = false;
  // Its key text; empty for a typed character the code page lacks, which the
  // desktop answers with a beep.
  std::string text;
};
BrowserKeyPress keyPressFromBrowser(const BrowserKey& event);

}  // namespace platform
