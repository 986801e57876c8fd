#include "platform/key_text.h"

#include <SDL_keyboard.h>
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include "platform/desktop/sdl_key_text.h"

namespace {

std::string scan(unsigned char code) { return std::string(1, '\0') + static_cast<char>(code); }

TEST(KeyTextForKeyPress, mapsControlAndScanCodeKeys) {
  struct Case {
    SDL_Keycode key;
    std::string text;
  };
  const Case cases[] = {
      {SDLK_ESCAPE, "\x1b"},     {SDLK_RETURN, "\r"},     {SDLK_KP_ENTER, "\r"},
      {SDLK_BACKSPACE, "\b"},    {SDLK_TAB, "\t"},        {SDLK_UP, scan(72)},
      {SDLK_DOWN, scan(80)},     {SDLK_LEFT, scan(75)},   {SDLK_RIGHT, scan(77)},
      {SDLK_HOME, scan(71)},     {SDLK_END, scan(79)},    {SDLK_PAGEUP, scan(73)},
      {SDLK_PAGEDOWN, scan(81)}, {SDLK_INSERT, scan(82)}, {SDLK_DELETE, scan(83)},
      {SDLK_F1, scan(59)},       {SDLK_F10, scan(68)},    {SDLK_F11, scan(133)},
      {SDLK_F12, scan(134)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::keyTextForKeyPress(c.key, KMOD_NONE), c.text) << SDL_GetKeyName(c.key);
  }
}

TEST(KeyTextForKeyPress, leavesTextKeysAndUnknownKeysToOthers) {
  // Printable keys arrive as typed text; a key press must not deliver them twice.
  for (SDL_Keycode key : {SDLK_a, SDLK_7, SDLK_SPACE, SDLK_LSHIFT, SDLK_PRINTSCREEN, SDLK_F13}) {
    EXPECT_EQ(platform::keyTextForKeyPress(key, KMOD_NONE), std::nullopt) << SDL_GetKeyName(key);
  }
}

TEST(KeyTextForKeyPress, keypadIsCursorKeysOnlyWithNumLockOff) {
  EXPECT_EQ(platform::keyTextForKeyPress(SDLK_KP_8, KMOD_NONE), scan(72));
  EXPECT_EQ(platform::keyTextForKeyPress(SDLK_KP_PERIOD, KMOD_NONE), scan(83));
  EXPECT_EQ(platform::keyTextForKeyPress(SDLK_KP_8, KMOD_NUM), std::nullopt);
}

TEST(Utf8ToCodePage437, convertsWhatTheCodePageHasAndDropsTheRest) {
  struct Case {
    std::string utf8;
    std::string cp437;
    int dropped;
  };
  const Case cases[] = {
      {"aZ 7/", "aZ 7/", 0},
      {"\xC3\xA9", "\x82", 0},        // e acute
      {"\xC3\x87", "\x80", 0},        // first of the upper half
      {"\xC2\xA0", "\xFF", 0},        // no-break space, the last
      {"\xC2\xBD", "\xAB", 0},        // one half
      {"\xE2\x96\x88", "\xDB", 0},    // full block, three bytes
      {"\xCE\xB2", "\xE1", 0},        // beta shares sharp s
      {"\xE2\x82\xAC", "", 1},        // euro sign: not in the code page
      {"\xF0\x9F\x98\x80x", "x", 1},  // four-byte emoji dropped, rest kept
      {"\x7F\x01", "", 2},            // control characters are not typed text
      {"\xC3", "", 1},                // cut short
      {"\xC3(", "(", 1},              // broken continuation, next character kept
  };
  for (const Case& c : cases) {
    int dropped = 0;
    EXPECT_EQ(platform::utf8ToCodePage437(c.utf8, dropped), c.cp437) << c.utf8;
    EXPECT_EQ(dropped, c.dropped) << c.utf8;
  }
}

TEST(KeyPressFromBrowser, givesWhatTheDesktopGivesForTheSameKey) {
  struct Case {
    platform::BrowserKey event;
    std::string text;
  };
  const Case cases[] = {
      {{"a", "KeyA"}, "a"},
      {{"A", "KeyA"}, "A"},
      {{" ", "Space"}, " "},
      {{"/", "NumpadDivide"}, "/"},
      {{"\xC3\xA9", "Digit2"}, "\x82"},            // e acute
      {{"a", "KeyA", false, true}, "a"},           // Alt types the letter
      {{"@", "KeyQ", true, true}, "@"},            // AltGr is Ctrl+Alt
      {{"\xE2\x82\xAC", "KeyE", true, true}, ""},  // euro: a beep
      {{"Enter", "Enter"}, "\r"},
      {{"Enter", "NumpadEnter"}, "\r"},
      {{"Escape", "Escape"}, "\x1b"},
      {{"Backspace", "Backspace"}, "\b"},
      {{"Tab", "Tab"}, "\t"},
      {{"ArrowUp", "ArrowUp"}, scan(72)},
      {{"ArrowUp", "Numpad8"}, scan(72)},  // keypad, Num Lock off
      {{"8", "Numpad8"}, "8"},             // keypad, Num Lock on
      {{"Delete", "NumpadDecimal"}, scan(83)},
      {{"Insert", "Numpad0"}, scan(82)},
      {{"PageDown", "PageDown"}, scan(81)},
      {{"F1", "F1", true}, scan(59)},  // named keys ignore Ctrl
      {{"F12", "F12"}, scan(134)},
      {{"Unidentified", "ArrowLeft"}, scan(75)},  // named by the key alone
  };
  for (const Case& c : cases) {
    const platform::BrowserKeyPress press = platform::keyPressFromBrowser(c.event);
    EXPECT_TRUE(press.taken) << c.event.key << " " << c.event.code;
    EXPECT_EQ(press.text, c.text) << c.event.key << " " << c.event.code;
  }
}

TEST(KeyPressFromBrowser, leavesShortcutsAndUnknownKeysToTheBrowser) {
  const platform::BrowserKey cases[] = {
      {"Shift", "ShiftLeft"},
      {"Control", "ControlLeft"},
      {"Dead", "Quote"},
      {"r", "KeyR", true},
      {"c", "KeyC", false, false, true},
      {"PrintScreen", "PrintScreen"},
      {"F13", "F13"},
      {"Process", "KeyA"},
      {"Unidentified", "IntlRo"},
      {"", ""},
  };
  for (const platform::BrowserKey& event : cases) {
    EXPECT_FALSE(platform::keyPressFromBrowser(event).taken) << event.key << " " << event.code;
  }
}

// One table behind both backends: every named key gives the same text in the
// window and in the page.
TEST(KeyPressFromBrowser, agreesWithTheWindowForEveryNamedKey) {
  struct Pair {
    SDL_Keycode sdl;
    const char* browser;
  };
  const Pair pairs[] = {
      {SDLK_ESCAPE, "Escape"},
      {SDLK_RETURN, "Enter"},
      {SDLK_BACKSPACE, "Backspace"},
      {SDLK_TAB, "Tab"},
      {SDLK_UP, "ArrowUp"},
      {SDLK_DOWN, "ArrowDown"},
      {SDLK_LEFT, "ArrowLeft"},
      {SDLK_RIGHT, "ArrowRight"},
      {SDLK_HOME, "Home"},
      {SDLK_END, "End"},
      {SDLK_PAGEUP, "PageUp"},
      {SDLK_PAGEDOWN, "PageDown"},
      {SDLK_INSERT, "Insert"},
      {SDLK_DELETE, "Delete"},
      {SDLK_F1, "F1"},
      {SDLK_F2, "F2"},
      {SDLK_F3, "F3"},
      {SDLK_F4, "F4"},
      {SDLK_F5, "F5"},
      {SDLK_F6, "F6"},
      {SDLK_F7, "F7"},
      {SDLK_F8, "F8"},
      {SDLK_F9, "F9"},
      {SDLK_F10, "F10"},
      {SDLK_F11, "F11"},
      {SDLK_F12, "F12"},
  };
  for (const Pair& pair : pairs) {
    EXPECT_EQ(platform::keyPressFromBrowser({pair.browser, pair.browser}).text,
              platform::keyTextForKeyPress(pair.sdl, KMOD_NONE))
        << pair.browser;
  }
}

}  // namespace
