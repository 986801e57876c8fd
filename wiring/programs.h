// The table of programs (program_table.h) as the mains, the page's runner, the
// storms and the fuzzers read it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/program.h"

namespace wiring {

struct ProgramRow {
  std::string name;       // "mixdrill": the executable, and what runProgram names
  std::string menuLabel;  // "" for the launcher
  kit::ProgramMaker maker;
};

// Every row, the launcher first.
std::span<const ProgramRow> programRows();
// The lines of the launcher's menu, from the rows that have a label.
std::vector<kit::Lesson> lessons();
// The program `name` names ("MIXDRILL" and "mixdrill" name the same one).
std::optional<kit::ProgramParts> findProgram(std::string_view name);
// The launcher's parts.
kit::ProgramParts launcherProgram();

}  // namespace wiring
