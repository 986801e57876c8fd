// One of the lessons' programs as a main makes and starts it. Each program's
// folder gives its own (its program.h); the table of all of them is the
// wiring's (wiring/program_table.h), above every program.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "kit/kit.h"
#include "kit/shared_block.h"
#include "platform/device.h"

namespace kit {

// A line of the launcher's lesson menu: the program it starts and its label.
struct Lesson {
  std::string program;  // the program's name, as runProgram takes it
  std::string label;    // "Improper fractions drill"
};

using ProgramFactory = std::function<std::unique_ptr<Kit>(platform::Device&, HandOver&)>;
using ProgramStart = std::function<void(Kit&)>;

struct ProgramParts {
  const ProgramProfile* profile = nullptr;  // with the program's title
  // Only the launcher may start without a hand-over: it owns the block's
  // contents and can make them again.
  bool mayStartFresh = false;
  ProgramFactory make;
  ProgramStart start;
};

// What each program's folder gives the table: its parts, made with the
// lessons the launcher offers (only the launcher reads them).
using ProgramMaker = ProgramParts (*)(std::span<const Lesson> lessons);

}  // namespace kit
