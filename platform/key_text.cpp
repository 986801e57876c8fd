#include "platform/key_text.h"

#include <array>
#include <utility>

namespace platform {

namespace {

std::string scanCodeKey(unsigned char scanCode) {
  std::string key(1, '\0');
  key.push_back(static_cast<char>(scanCode));
  return key;
}

// Each named key's text: a control character, or character 0 and its PC scan
// code. In the order of NamedKey.
constexpr std::array<unsigned char, 26> kNamedKeyCodes{
    0x1B, '\r', '\b', '\t',                          // Escape, Enter, Backspace, Tab
    72,   80,   75,   77,                            // Up, Down, Left, Right
    71,   79,   73,   81,   82, 83,                  // Home, End, PageUp, PageDown, Insert, Delete
    59,   60,   61,   62,   63, 64, 65, 66, 67, 68,  // F1..F10
    133,  134,                                       // F11, F12
};
constexpr std::size_t kControlKeys = 4;  // the first four are characters of their own

// The browser's names for the named keys (KeyboardEvent.key, and .code for the
// same physical keys). With Num Lock off the browser names the keypad's keys
// by their cursor meaning ("ArrowUp" for Numpad8), with it on it types digits:
// as the desktop does.
using BrowserName = std::pair<std::string_view, NamedKey>;
constexpr std::array<BrowserName, 27> kBrowserNames{{
    {"Escape", NamedKey::Escape},
    {"Enter", NamedKey::Enter},
    {"NumpadEnter", NamedKey::Enter},
    {"Backspace", NamedKey::Backspace},
    {"Tab", NamedKey::Tab},
    {"ArrowUp", NamedKey::Up},
    {"ArrowDown", NamedKey::Down},
    {"ArrowLeft", NamedKey::Left},
    {"ArrowRight", NamedKey::Right},
    {"Home", NamedKey::Home},
    {"End", NamedKey::End},
    {"PageUp", NamedKey::PageUp},
    {"PageDown", NamedKey::PageDown},
    {"Insert", NamedKey::Insert},
    {"Delete", NamedKey::Delete},
    {"F1", NamedKey::F1},
    {"F2", NamedKey::F2},
    {"F3", NamedKey::F3},
    {"F4", NamedKey::F4},
    {"F5", NamedKey::F5},
    {"F6", NamedKey::F6},
    {"F7", NamedKey::F7},
    {"F8", NamedKey::F8},
    {"F9", NamedKey::F9},
    {"F10", NamedKey::F10},
    {"F11", NamedKey::F11},
    {"F12", NamedKey::F12},
}};

std::optional<NamedKey> browserNamedKey(std::string_view name) {
  for (const auto& [browser, named] : kBrowserNames) {
    if (browser == name) return named;
  }
  return std::nullopt;
}

// The number of characters in UTF-8 text (continuation bytes not counted).
std::size_t characterCount(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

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

std::string keyText(NamedKey key) {
  const auto index = static_cast<std::size_t>(key);
  const unsigned char code = kNamedKeyCodes[index];
  if (index < kControlKeys) return std::string(1, static_cast<char>(code));
  return scanCodeKey(code);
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

BrowserKeyPress keyPressFromBrowser(const BrowserKey& event) {
  BrowserKeyPress press;
  // A single character is typed text, as the desktop's text input gives it.
  // With Ctrl or the system key it is a shortcut and types nothing on the
  // desktop either; Ctrl with Alt is AltGr on some systems, which types.
  if (characterCount(event.key) == 1 && static_cast<unsigned char>(event.key[0]) >= 0x20) {
    if ((event.ctrl && !event.alt) || event.meta) return press;
    int dropped = 0;
    press.taken = true;
    press.text = utf8ToCodePage437(event.key, dropped);
    return press;
  }
  std::optional<NamedKey> named = browserNamedKey(event.key);
  // A browser that cannot name the key's meaning still names the key.
  if (!named && (event.key.empty() || event.key == "Unidentified")) {
    named = browserNamedKey(event.code);
  }
  if (named) {
    press.taken = true;
    press.text = keyText(*named);
  }
  return press;
}

}  // namespace platform
