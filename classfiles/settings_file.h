// The settings files, so that the data folder, the paper and the printer are
// set once rather than on every start:
//
//   # a comment; blank lines are ignored
//   data = ~/lessons          (a leading ~/ stands for the home folder; any
//                              other relative folder is in the file's folder)
//   paper = a4                (a4 or letter)
//   printer = Room-12         (a CUPS queue, default, or none)
//   printer-raw = Old-Dots    (a raw CUPS queue: the exact printer bytes)
//   locked = mute, printer    (the room's file only: classfiles/room_locks.h)
//
// One setting a line, "name = value", blanks around either ignored. A later
// line wins over an earlier one; printer and printer-raw are one choice, and
// none and default are words in any case for either. A technician's file for
// the whole room comes first, then the user's own, then the command line,
// each winning over the one before, setting by setting.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/shared_block.h"
#include "platform/result.h"

namespace classfiles {

// What the settings files set, and the launcher's command line over them.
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
  // The class's tools (classfiles/class_tools.h): each set only when given.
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
  // The settings a room's file locked (`locked = mute, printer`): classfiles/room_locks.h.
  std::vector<std::string> locked;
};

// Sets the printer choice from `--printer NAME` or `--printer-raw NAME`, the
// name in options.printer: "none" (files only) and "default" (the system's
// default printer) in any case are words, not queues. False with `error` set
// for a name no printer can have. The settings file takes the same words.
bool printerChoice(std::string_view option, Options& options, std::string& error);

// The user's own settings file, the one a printer choice is remembered in:
// $XDG_CONFIG_HOME/fractions/settings when that is an absolute path, else
// ~/.config/fractions/settings; empty with neither.
std::filesystem::path settingsFilePath();

// Every settings file in the order they are applied, each winning over the
// one before: fractions/settings in each absolute folder of XDG_CONFIG_DIRS
// (/etc/xdg when unset or empty), from the last listed to the first, then the
// user's. Files that are missing are in the list too.
std::vector<std::filesystem::path> settingsFilesToRead();

// Puts the settings of `text` into `options`, a relative data folder taken
// in `folder`. Returns what was wrong with its lines ("line 3: ..."), each of
// which is skipped; the rest still applies.
std::vector<std::string> applySettings(std::string_view text, const std::filesystem::path& folder,
                                       Options& options);

struct SettingsFileRead {
  bool read = false;                  // it was there and read whole
  std::vector<std::string> problems;  // its skipped lines, or why it was not read
};

// Reads the file at `path` (missing: nothing to apply) and applies it. Only a
// plain file of at most a few pages is read: a named pipe, a device or a
// folder at its name is said and passed over without waiting on it.
SettingsFileRead applySettingsFile(const std::filesystem::path& path, Options& options);

// The line of the report's footer that names the settings files read.
std::string settingsReadNote(const std::vector<std::filesystem::path>& read);

// Keeps the printer choice of `options` in the file: replaces its printer
// line in place (dropping any later one), or adds one, and leaves every other
// line as it was. Launchers that do so at once take turns on a lock on the
// file, each reading it again under the lock, so that none loses another's
// lines; a file that cannot be read whole is left as it is.
platform::Result<void> rememberPrinter(const std::filesystem::path& path, const Options& options);

}  // namespace classfiles
