// The teacher's settings file, so that the data folder, the paper and the
// printer are set once rather than on every start:
//
//   # a comment; blank lines are ignored
//   data = ~/lessons          (a leading ~/ stands for the home folder)
//   paper = a4                (a4 or letter)
//   printer = Room-12         (a CUPS queue, default, or none)
//   printer-raw = Old-Dots    (a raw CUPS queue: the exact printer bytes)
//
// One setting a line, "name = value", blanks around either ignored. A later
// line wins over an earlier one; printer and printer-raw are one choice. The
// command line wins over the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menu/options.h"

namespace menu {

// $XDG_CONFIG_HOME/fractions/settings, else ~/.config/fractions/settings;
// empty with neither.
std::filesystem::path settingsFilePath();

// Puts the settings of `text` into `options`. Returns what was wrong with its
// lines ("line 3: ..."), each of which is skipped; the rest still applies.
std::vector<std::string> applySettings(std::string_view text, Options& options);

// Reads the file at `path` (missing: nothing to apply) and applies it.
std::vector<std::string> applySettingsFile(const std::filesystem::path& path, Options& options);

// Keeps the printer choice of `options` in the file: replaces its printer
// line in place (dropping any later one), or adds one, and leaves every other
// line as it was. Writes a new file beside it and renames it over the old.
// Returns a message when it could not.
std::optional<std::string> rememberPrinter(const std::filesystem::path& path,
                                           const Options& options);

}  // namespace menu
