// The lessons' three programs, as the desktop's mains and the page's runner
// both start them. Each sits in a file of its own, so that a desktop program
// links only itself.
#pragma once

#include "wiring/program_session.h"

namespace wiring {

ProgramParts menuProgram();
ProgramParts drillProgram();
ProgramParts sheetProgram();

}  // namespace wiring
