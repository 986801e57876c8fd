// The launcher's command line and the teacher's report.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kit/shared_block.h"

namespace menu {

inline constexpr const char* kUsage =
    "Usage: fractions [--data DIR] [--paper a4|letter] [--printer NAME | --printer-raw NAME]\n"
    "       fractions [--data DIR] --report [--csv]\n"
    "       fractions serve --data DIR [...]   the class server: fractions serve --help\n"
    "\n"
    "  --data DIR      keep the student records, print-outs and screenshots in DIR\n"
    "                  (default: $XDG_DATA_HOME/fractions or ~/.local/share/fractions)\n"
    "  --paper SIZE    paper of the worksheet PDFs: letter (the default) or a4\n"
    "  --printer NAME  also send each worksheet's PDF to the CUPS printer NAME;\n"
    "                  default: the system's default printer; none: files only\n"
    "  --printer-raw NAME  send the exact printer bytes to the raw CUPS queue NAME\n"
    "                  (the printer choice is remembered in the settings file)\n"
    "  --report        print every student's results as a table, and end\n"
    "  --csv           with --report: the same as CSV, for a spreadsheet\n"
    "  --version       show the version and end\n"
    "  --help          show this and end\n"
    "\n"
    "Settings: /etc/xdg/fractions/settings (each folder of $XDG_CONFIG_DIRS) for every\n"
    "user, then $XDG_CONFIG_HOME/fractions/settings (~/.config/fractions/settings),\n"
    "lines such as \"paper = a4\"; the command line wins. See fractions(1).\n";

struct Options {
  std::filesystem::path dataFolder;  // empty: the default
  std::string paper = "letter";
  bool report = false;
  bool csv = false;
  bool help = false;
  bool version = false;
  std::string printer;        // a CUPS queue, "default", or "" for files only
  bool printerRaw = false;    // the queue takes the printer bytes as they are
  bool printerGiven = false;  // on the command line: remembered in the settings file
  kit::Settings sound;        // --mute, --speech, --slow-speech; the rest of it unused
};

// Sets the printer choice from `--printer NAME` or `--printer-raw NAME`, the
// name in options.printer: "none" (files only) and "default" (the system's
// default printer) in any case are words, not queues. False with `error` set
// for a name no printer can have. The settings file takes the same words.
bool printerChoice(std::string_view option, Options& options, std::string& error);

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
// each damaged record to standard error; the table's footer names the
// settings files that were read, and ends with `startNotes`, what went wrong
// at the start ("Settings: line 3: ..."), a line each. Returns the exit code:
// 0, or 1 when some record was damaged.
int printReport(const std::filesystem::path& dataFolder, bool csv,
                const std::vector<std::filesystem::path>& settingsRead,
                const std::vector<std::string>& startNotes = {});

}  // namespace menu
