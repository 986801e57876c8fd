/*
 * Runs the drill as a program, its exit status the shared runner's result.
 */
#include "wiring/program_main.h"
#include "wiring/programs.h"

int main() { return wiring::programMain(wiring::drillProgram(), {}); }
