// A lesson's executable on the desktop: the build gives each row of the
// program table that is not the launcher this main, with its name.
#include "wiring/program_main.h"
#include "wiring/programs.h"

int main() { return wiring::programMain(*wiring::findProgram(FRACTIONS_PROGRAM_NAME), {}); }
