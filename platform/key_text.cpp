#include "platform/key_text.h"

#include <array>
#include <utility>

#include "platform/code_page_437.h"

namespace platform {

namespace {

std::string scanCodeKey(unsigned char scanCode) {
  std::string key(1, '\0');
  key.push_back(static_cast<char>(scanCode));
  return key;
}

// Each named key's text: a control character, or character 0 and its PC scan
// code. In the order of NamedKey.
constexpr auto kEsc = static_cast<unsigned char>(kEscapeKey[0]);
constexpr std::array<unsigned char, 26> kNamedKeyCodes{
    kEsc, '\r', '\b', '\t',                          // Escape, Enter, Backspace, Tab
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

std::optional<unsigned char> codePage437(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<unsigned char>(c);
  for (std::size_t i = 0; i < kCodePage437UpperHalf.size(); ++i) {
    if (kCodePage437UpperHalf[i] == c) return static_cast<unsigned char>(0x80 + i);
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

namespace {

// Each character of `utf8` in code page 437, or `missing` for a character the
// code page lacks, a control character and each byte of broken UTF-8 (when
// `missing` is 0, nothing stands in for them); `dropped` counts them.
std::string codePage437Of(std::string_view utf8, char missing, int& dropped) {
  std::string out;
  auto miss = [&] {
    ++dropped;
    if (missing != 0) out.push_back(missing);
  };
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
      miss();
      ++i;
      continue;
    }
    i += length;
    if (std::optional<unsigned char> code = codePage437(c)) {
      out.push_back(static_cast<char>(*code));
    } else {
      miss();
    }
  }
  return out;
}

}  // namespace

std::string utf8ToCodePage437(std::string_view utf8, int& dropped) {
  return codePage437Of(utf8, 0, dropped);
}

std::string utf8ToCodePage437Shown(std::string_view utf8) {
  int missing = 0;
  return codePage437Of(utf8, '?', missing);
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
