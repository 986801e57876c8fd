// The launcher's command line and the teacher's report.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classfiles/settings_file.h"
#include "kit/shared_block.h"

namespace menu {

// One option of the command line. The parser takes options by these rows
// and the usage text describes them from the same rows, so neither can know
// an option the other does not.
struct OptionRow {
  std::string_view name;   // "--data"
  std::string_view value;  // what it takes, "DIR"; "" for a switch
  std::string_view help;   // its description in the usage; "\n" goes on under it
  // Sets `options` from the option and its value; false with `error` set for
  // a bad value.
  bool (*take)(const OptionRow& row, std::string_view value, classfiles::Options& options,
               std::string& error);
};

// Every option, in the order the usage lists them; the sound switches come
// from the kit's own table (kit/sound_options.h).
std::span<const OptionRow> optionRows();

// What --help prints, and a wrong command line after its error: how the
// command is called, each option of optionRows, the keys of the window and
// where the settings files are.
std::string usageText();

// False with `error` set for an unknown option or a missing or bad value.
bool parseOptions(int argc, const char* const* argv, classfiles::Options& options,
                  std::string& error);

// $XDG_DATA_HOME/fractions when that is an absolute path, else
// ~/.local/share/fractions; empty with neither.
std::filesystem::path defaultDataFolder();

// Where the launcher keeps its data: --data, else the folder a program of
// ours that handed back was handed (FRACTIONS_DATA_FOLDER), else the default (with a class
// server, its folder kClassServerFolder, apart from any records the user's
// own folder holds). Empty when there is none.
inline constexpr const char* kClassServerFolder = "class-server";
std::filesystem::path dataFolderFor(const classfiles::Options& options, bool handedBack);

// Prints the report of the record file in `dataFolder` to standard output and
// each damaged record to standard error; the table's footer names the
// settings files that were read, and ends with `startNotes`, what went wrong
// at the start ("Settings: line 3: ..."), a line each; `name` (the command)
// starts each message. Returns the exit code: 0, or 1 when some record was
// damaged.
int printReport(const std::filesystem::path& dataFolder, bool csv,
                const std::vector<std::filesystem::path>& settingsRead,
                const std::vector<std::string>& startNotes = {},
                const std::string& name = "fractions");

}  // namespace menu
