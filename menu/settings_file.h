// The settings files, so that the data folder, the paper and the printer are
// set once rather than on every start:
//
//   # a comment; blank lines are ignored
//   data = ~/lessons          (a leading ~/ stands for the home folder; any
//                              other relative folder is in the file's folder)
//   paper = a4                (a4 or letter)
//   printer = Room-12         (a CUPS queue, default, or none)
//   printer-raw = Old-Dots    (a raw CUPS queue: the exact printer bytes)
//   locked = mute, printer    (the room's file only: menu/room_locks.h)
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

#include "menu/options.h"
#include "platform/result.h"

namespace menu {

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

}  // namespace menu
