// The launcher's command line and the teacher's report.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/shared_block.h"

namespace menu {

struct Options {
  std::filesystem::path dataFolder;  // empty: the default
  std::string paper = "letter";
  bool report = false;
  bool csv = false;
  bool history = false;              // with --report: every test of the journal as CSV
  std::filesystem::path pdf;         // with --report: the class report as a PDF here
  bool rebuildRecords = false;       // the record file made again from the journal
  std::filesystem::path addResults;  // another machine's journal to add
  bool reportWindow = false;   // --report-window: the report in a window, saved as CSV and PDF
  bool checkSettings = false;  // --check-settings: say every fault of the settings, and end
  bool verbose = false;        // --verbose: what the sound system says goes to stderr too
  // The class's tools (menu/class_tools.h): each set only when given.
  std::optional<std::string> removeStudent;          // --remove-student NUMBER|NAME
  std::optional<std::string> renameStudent;          // --rename-student NUMBER|NAME
  std::optional<std::string> renameTo;               // --to NAME, with --rename-student
  std::optional<std::filesystem::path> backupTo;     // --backup DIR
  std::optional<std::filesystem::path> restoreFrom;  // --restore DIR
  bool help = false;
  bool version = false;
  std::string printer;        // a CUPS queue, "default", or "" for files only
  bool printerRaw = false;    // the queue takes the printer bytes as they are
  bool printerGiven = false;  // on the command line: remembered in the settings file
  // --mute, --speech, --slow-speech, --fast-speech, and the settings files'
  // mute, speech, slow-speech, fast-speech and sound-locked; the rest of it
  // unused.
  kit::Settings sound;
  // The class server the drills send their results to (kit::Settings has
  // what each means): --server, --class, --server-ca, or the settings files'
  // server, class and server-ca.
  std::string server;
  std::string classCode;
  std::filesystem::path serverCa;
  // The settings a room's file locked (`locked = mute, printer`): menu/room_locks.h.
  std::vector<std::string> locked;
};

// One option of the command line. The parser takes options by these rows
// and the usage text describes them from the same rows, so neither can know
// an option the other does not.
struct OptionRow {
  std::string_view name;   // "--data"
  std::string_view value;  // what it takes, "DIR"; "" for a switch
  std::string_view help;   // its description in the usage; "\n" goes on under it
  // Sets `options` from the option and its value; false with `error` set for
  // a bad value.
  bool (*take)(const OptionRow& row, std::string_view value, Options& options, std::string& error);
};

// Every option, in the order the usage lists them; the sound switches come
// from the kit's own table (kit/sound_options.h).
std::span<const OptionRow> optionRows();

// What --help prints, and a wrong command line after its error: how the
// command is called, each option of optionRows, the keys of the window and
// where the settings files are.
std::string usageText();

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

// Where the launcher keeps its data: --data, else the folder a program of
// ours that handed back was handed (FRACTIONS_DATA_FOLDER), else the default (with a class
// server, its folder kClassServerFolder, apart from any records the user's
// own folder holds). Empty when there is none.
inline constexpr const char* kClassServerFolder = "class-server";
std::filesystem::path dataFolderFor(const Options& options, bool handedBack);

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
