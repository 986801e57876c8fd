#include "platform/key_text.h"

#include <SDL_keyboard.h>
#include <SDL_keycode.h>
#include <gtest/gtest.h>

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

}  // namespace
