#include "wiring/programs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "menu/menu.h"
// Each row's program.h, made by the build from the table.
#include "wiring/program_includes.h"

namespace wiring {

namespace {

// A row too many would have the launcher's menu leave a lesson out, so the
// build refuses it.
#define FRACTIONS_PROGRAM(folder, label) std::string_view{label},
constexpr std::array kMenuLabels = {
#include "wiring/program_table.h"
};
#undef FRACTIONS_PROGRAM
static_assert(std::ranges::count_if(kMenuLabels,
                                    [](std::string_view label) { return !label.empty(); }) <=
                  static_cast<std::ptrdiff_t>(menu::kMostLessons),
              "more lessons than the launcher's menu has rows for (menu::kMostLessons in "
              "menu/menu.h): a line a row from row 16, and the prompt above the last row");

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::span<const ProgramRow> programRows() {
#define FRACTIONS_PROGRAM(folder, label) ProgramRow{#folder, label, &folder::program},
  static const std::array rows = {
#include "wiring/program_table.h"
  };
#undef FRACTIONS_PROGRAM
  return rows;
}

std::vector<kit::Lesson> lessons() {
  std::vector<kit::Lesson> offered;
  for (const ProgramRow& row : programRows()) {
    if (!row.menuLabel.empty()) offered.push_back({row.name, row.menuLabel});
  }
  return offered;
}

std::optional<kit::ProgramParts> findProgram(std::string_view name) {
  for (const ProgramRow& row : programRows()) {
    kit::ProgramParts parts = row.maker(lessons());
    if (sameName(name, row.name) || sameName(name, parts.profile->title)) return parts;
  }
  return std::nullopt;
}

kit::ProgramParts launcherProgram() { return programRows().front().maker(lessons()); }

}  // namespace wiring
