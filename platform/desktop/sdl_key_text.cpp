/*
 * Turns an SDL key press into the system's key text with two table scans, the first for keys with
 * one fixed meaning, the second for keypad keys that depend on Num Lock. Both tables only name a
 * key; keyText supplies the bytes, so the codes stay in one place.
 */
#include "platform/desktop/sdl_key_text.h"

#include <SDL_keyboard.h>
#include <SDL_keycode.h>

#include <array>
#include <utility>

#include "platform/key_text.h"

namespace platform {

namespace {

using SdlKey = std::pair<SDL_Keycode, NamedKey>;

// The size must equal the number of rows. A spare row would be zero-filled and turn keycode 0,
// SDLK_UNKNOWN, into Escape, the first NamedKey.
constexpr std::array<SdlKey, 27> kSdlKeys{{
    {SDLK_ESCAPE, NamedKey::Escape},
    {SDLK_RETURN, NamedKey::Enter},
    {SDLK_KP_ENTER, NamedKey::Enter},
    {SDLK_BACKSPACE, NamedKey::Backspace},
    {SDLK_TAB, NamedKey::Tab},
    {SDLK_UP, NamedKey::Up},
    {SDLK_DOWN, NamedKey::Down},
    {SDLK_LEFT, NamedKey::Left},
    {SDLK_RIGHT, NamedKey::Right},
    {SDLK_HOME, NamedKey::Home},
    {SDLK_END, NamedKey::End},
    {SDLK_PAGEUP, NamedKey::PageUp},
    {SDLK_PAGEDOWN, NamedKey::PageDown},
    {SDLK_INSERT, NamedKey::Insert},
    {SDLK_DELETE, NamedKey::Delete},
    {SDLK_F1, NamedKey::F1},
    {SDLK_F2, NamedKey::F2},
    {SDLK_F3, NamedKey::F3},
    {SDLK_F4, NamedKey::F4},
    {SDLK_F5, NamedKey::F5},
    {SDLK_F6, NamedKey::F6},
    {SDLK_F7, NamedKey::F7},
    {SDLK_F8, NamedKey::F8},
    {SDLK_F9, NamedKey::F9},
    {SDLK_F10, NamedKey::F10},
    {SDLK_F11, NamedKey::F11},
    {SDLK_F12, NamedKey::F12},
}};

// With Num Lock off the keypad is a second set of cursor keys; with it on the
// keypad types digits, which arrive as text.
constexpr std::array<SdlKey, 10> kKeypadKeys{{
    {SDLK_KP_8, NamedKey::Up},
    {SDLK_KP_2, NamedKey::Down},
    {SDLK_KP_4, NamedKey::Left},
    {SDLK_KP_6, NamedKey::Right},
    {SDLK_KP_7, NamedKey::Home},
    {SDLK_KP_1, NamedKey::End},
    {SDLK_KP_9, NamedKey::PageUp},
    {SDLK_KP_3, NamedKey::PageDown},
    {SDLK_KP_0, NamedKey::Insert},
    {SDLK_KP_PERIOD, NamedKey::Delete},
}};

}  // namespace

std::optional<std::string> keyTextForKeyPress(std::int32_t keycode, std::uint16_t modifiers) {
  for (const auto& [sdl, named] : kSdlKeys) {
    if (sdl == keycode) return keyText(named);
  }
  // Only the Num Lock bit counts; Shift or Ctrl changes nothing. SDLK_KP_8 with modifiers 0 gives
  // Up, but with KMOD_NUM set it gives nothing here, or the digit's text would come with a second
  // key.
  if ((modifiers & KMOD_NUM) == 0) {
    for (const auto& [sdl, named] : kKeypadKeys) {
      if (sdl == keycode) return keyText(named);
    }
  }
  return std::nullopt;
}

}  // namespace platform
