// How the launcher starts, from whatever its main has: the settings file and
// the command line on the desktop, the page's address in the browser. Both
// come down to the same options, read by the same parser.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/shared_block.h"
#include "menu/options.h"

namespace wiring {

struct LauncherStart {
  menu::Options options;
  std::vector<std::string>
      warnings;  // what of the settings files was skipped, said and passed over
  // The same for the title screen and the report ("Settings: line 3: ..."),
  // and what else the main finds wrong at the start.
  std::vector<std::string> notes;
  std::vector<std::filesystem::path> settingsRead;  // the files that were there and read
  std::string error;  // a bad option: said with the usage, and the launcher ends
};

// The settings files in their order, each winning over the one before
// (unless a program handed back: then the settings came with the hand-over),
// then the command line, which wins over them.
LauncherStart launcherFromCommandLine(int argc, const char* const* argv, bool handedBack,
                                      const std::vector<std::filesystem::path>& settingsFiles);

// The page's address parameters (`parameter("mute")` is the value of ?mute,
// or nothing) as the same options: paper=a4, mute, speech, slow-speech.
LauncherStart launcherFromAddress(
    const std::function<std::optional<std::string>(const char*)>& parameter);

// What travels on to the programs.
kit::Settings startSettings(const menu::Options& options);

}  // namespace wiring
