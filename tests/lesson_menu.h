// The launcher's lesson menu as a pupil reads it: a line is chosen by what it
// says, so that a test means the same line whatever lessons the table holds.
#pragma once

#include <string>
#include <string_view>

namespace lesson_menu {

// The key that chooses the line `label` ("My progress", "Quit", a lesson's
// menu line) with the lessons of the table. Throws std::invalid_argument for
// a line the menu does not have.
std::string keyFor(std::string_view label);
// The key of the menu's last line, Quit's.
std::string lastKey();
// The question under the lines: "Your choice? (1-5)".
std::string prompt();

}  // namespace lesson_menu
