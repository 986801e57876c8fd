// How a program run ends, shared by the real main and the tests: run the
// program until it hands over or ends, unwind, close up, and start the next.
#pragma once

#include <functional>
#include <string>

#include "kit/kit.h"
#include "kit/shared_block.h"

namespace kit {

// Runs `start` until the program hands over (runProgram) or ends
// (endProgram, or the window closed). Then shuts the console down and, on a
// hand-over, asks the device to start the next program with the encoded
// hand-over (block, screen, window place, settings). Returns the name of the
// program handed to, or "" when the program ended.
std::string runToEnd(Kit& program, HandOver& handOver, const std::function<void()>& start);

}  // namespace kit
