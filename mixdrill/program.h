// The drill as the table of programs names it.
#pragma once

#include <span>

#include "kit/kit.h"
#include "kit/program.h"

namespace mixdrill {

extern const kit::ProgramProfile kProfile;
kit::ProgramParts program(std::span<const kit::Lesson> lessons);

}  // namespace mixdrill
