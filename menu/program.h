// The launcher as the table of programs names it.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/program.h"

namespace menu {

extern const kit::ProgramProfile kProfile;
// The launcher offers `lessons` in its menu, in that order.
kit::ProgramParts program(std::span<const kit::Lesson> lessons);
// The same with what went wrong at its start, for its title screen
// (Menu::startNotes).
kit::ProgramParts program(std::span<const kit::Lesson> lessons,
                          std::vector<std::string> startNotes);

}  // namespace menu
