// A lesson made by the recipe for a new one, and nothing more: a screen of
// its own and the way back to the launcher.
#pragma once

#include <span>

#include "kit/kit.h"
#include "kit/program.h"

namespace fourth {

extern const kit::ProgramProfile kProfile;
kit::ProgramParts program(std::span<const kit::Lesson> lessons);

}  // namespace fourth
