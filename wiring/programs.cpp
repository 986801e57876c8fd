/*
 * Expands program_table.h twice: at compile time into bare menu lines, which the assertions
 * measure, and at run time into rows that pair a folder's name and line with the maker from its
 * program.h. The functions below read those rows, and both findProgram and launcherProgram hand a
 * maker the list from lessons(). So lessons() reads names and labels only, and calls no maker.
 */
#include "wiring/programs.h"

#include <array>
#include <cctype>
#include <string_view>

#include "menu/menu.h"
// Each row's program.h, made by the build from the table.
#include "wiring/program_includes.h"

namespace wiring {

namespace {

// What the launcher's menu cannot show fails the build, rather than leave a
// lesson out or run a line on into the next.
#define FRACTIONS_PROGRAM(folder, label) std::string_view{label},
constexpr std::array kMenuLabels = {
#include "wiring/program_table.h"
};
#undef FRACTIONS_PROGRAM
// Rows with an empty label are not counted: the launcher and two lessons give 2, not 3.
constexpr std::size_t lessonRows() {
  std::size_t rows = 0;
  for (const std::string_view label : kMenuLabels) rows += label.empty() ? 0 : 1;
  return rows;
}
constexpr bool everyLineFits() {
  for (const std::string_view label : kMenuLabels)
    if (label.size() > menu::kLongestMenuLine) return false;
  return true;
}
static_assert(lessonRows() <= menu::kMostLessons,
              "more lessons than the launcher's menu has rows for (menu::kMostLessons in "
              "menu/menu.h): a line a row from row 16, and the prompt above the last row");
static_assert(everyLineFits(),
              "a menu line longer than the launcher's menu has room for beside its key "
              "(menu::kLongestMenuLine in menu/menu.h)");

// The cast matters: std::tolower is undefined for a negative char, which a byte above 127 can be.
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
  // Built on the first call and kept until exit, so the span returned stays valid.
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
    // The parts are made before the comparison because the title, which also counts as a name, is
    // only in their profile.
    kit::ProgramParts parts = row.maker(lessons());
    if (sameName(name, row.name) || sameName(name, parts.profile->title)) return parts;
  }
  return std::nullopt;
}

kit::ProgramParts launcherProgram() { return programRows().front().maker(lessons()); }

}  // namespace wiring
