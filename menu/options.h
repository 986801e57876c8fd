// The launcher's command line and the teacher's report.
#pragma once

#include <filesystem>
#include <string>

namespace menu {

inline constexpr const char* kUsage =
    "Usage: menu [--data DIR] [--paper a4|letter]\n"
    "       menu [--data DIR] --report [--csv]\n"
    "\n"
    "  --data DIR      keep the student records, print-outs and screenshots in DIR\n"
    "                  (default: $XDG_DATA_HOME/fractions or ~/.local/share/fractions)\n"
    "  --paper SIZE    paper of the worksheet PDFs: letter (the default) or a4\n"
    "  --report        print every student's results as a table, and end\n"
    "  --csv           with --report: the same as CSV, for a spreadsheet\n"
    "  --help          show this and end\n";

struct Options {
  std::filesystem::path dataFolder;  // empty: the default
  std::string paper = "letter";
  bool report = false;
  bool csv = false;
  bool help = false;
};

// False with `error` set for an unknown option or a missing or bad value.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// $XDG_DATA_HOME/fractions when that is an absolute path, else
// ~/.local/share/fractions; empty with neither.
std::filesystem::path defaultDataFolder();

// Where the launcher keeps its data: --data, else the current folder when a
// program of ours handed back (it ran there), else the default. Empty when
// there is none.
std::filesystem::path dataFolderFor(const Options& options, bool handedBack);

// Prints the report of the record file in `dataFolder` to standard output and
// each damaged record to standard error. Returns the exit code: 0, or 1 when
// some record was damaged.
int printReport(const std::filesystem::path& dataFolder, bool csv);

}  // namespace menu
