#include "platform/key_text.h"

#include <SDL_keyboard.h>
#include <SDL_keycode.h>

#include <array>

namespace platform {

namespace {

std::string scanCodeKey(unsigned char scanCode) {
  std::string key(1, '\0');
  key.push_back(static_cast<char>(scanCode));
  return key;
}

struct ScanKey {
  SDL_Keycode keycode;
  unsigned char scanCode;
};

constexpr std::array<ScanKey, 22> kScanKeys{{
    {SDLK_UP, 72},   {SDLK_DOWN, 80},   {SDLK_LEFT, 75},     {SDLK_RIGHT, 77},  {SDLK_HOME, 71},
    {SDLK_END, 79},  {SDLK_PAGEUP, 73}, {SDLK_PAGEDOWN, 81}, {SDLK_INSERT, 82}, {SDLK_DELETE, 83},
    {SDLK_F1, 59},   {SDLK_F2, 60},     {SDLK_F3, 61},       {SDLK_F4, 62},     {SDLK_F5, 63},
    {SDLK_F6, 64},   {SDLK_F7, 65},     {SDLK_F8, 66},       {SDLK_F9, 67},     {SDLK_F10, 68},
    {SDLK_F11, 133}, {SDLK_F12, 134},
}};

// With Num Lock off the keypad is a second set of cursor keys; with it on the
// keypad types digits, which arrive as text.
constexpr std::array<ScanKey, 10> kKeypadScanKeys{{
    {SDLK_KP_8, 72},
    {SDLK_KP_2, 80},
    {SDLK_KP_4, 75},
    {SDLK_KP_6, 77},
    {SDLK_KP_7, 71},
    {SDLK_KP_1, 79},
    {SDLK_KP_9, 73},
    {SDLK_KP_3, 81},
    {SDLK_KP_0, 82},
    {SDLK_KP_PERIOD, 83},
}};

// Unicode of code page 437's characters 128..255.
constexpr std::array<char32_t, 128> kUpperHalf{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::optional<unsigned char> codePage437(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<unsigned char>(c);
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == c) return static_cast<unsigned char>(0x80 + i);
  }
  if (c == 0x03B2) return 0xE1;  // Greek beta shares the sharp s glyph
  return std::nullopt;
}

}  // namespace

std::optional<std::string> keyTextForKeyPress(std::int32_t keycode, std::uint16_t modifiers) {
  switch (keycode) {
    case SDLK_ESCAPE:
      return std::string(1, '\x1b');
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return std::string(1, '\r');
    case SDLK_BACKSPACE:
      return std::string(1, '\b');
    case SDLK_TAB:
      return std::string(1, '\t');
    default:
      break;
  }
  for (const ScanKey& key : kScanKeys) {
    if (key.keycode == keycode) return scanCodeKey(key.scanCode);
  }
  if ((modifiers & KMOD_NUM) == 0) {
    for (const ScanKey& key : kKeypadScanKeys) {
      if (key.keycode == keycode) return scanCodeKey(key.scanCode);
    }
  }
  return std::nullopt;
}

std::string utf8ToCodePage437(std::string_view utf8, int& dropped) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    char32_t c = 0;
    bool valid = length != 0 && i + length <= utf8.size();
    if (valid) {
      c = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(utf8[i + k]);
        if ((next & 0xC0) != 0x80) {
          valid = false;
          break;
        }
        c = (c << 6) | (next & 0x3F);
      }
    }
    if (!valid) {
      ++dropped;
      ++i;
      continue;
    }
    i += length;
    if (std::optional<unsigned char> code = codePage437(c)) {
      out.push_back(static_cast<char>(*code));
    } else {
      ++dropped;
    }
  }
  return out;
}

}  // namespace platform
