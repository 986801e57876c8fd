/*
 * Builds the menu's lines afresh from the lesson table at each call and turns a line's index,
 * counted from 0, into its key. If two lines read the same, keyFor returns the first one's key.
 */
#include "tests/lesson_menu.h"

#include <stdexcept>
#include <vector>

#include "menu/menu.h"
#include "wiring/programs.h"

namespace lesson_menu {

std::string keyFor(std::string_view label) {
  const std::vector<std::string> lines = menu::menuLines(wiring::lessons());
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == label) return menu::menuKey(i);
  throw std::invalid_argument("the lesson menu has no line \"" + std::string(label) + "\"");
}

std::string lastKey() { return menu::menuKey(menu::menuLines(wiring::lessons()).size() - 1); }

std::string prompt() { return "Your choice? (" + menu::menuKey(0) + "-" + lastKey() + ")"; }

}  // namespace lesson_menu
