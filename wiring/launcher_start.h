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
  classfiles::Options options;
  std::vector<std::string>
      warnings;  // what of the settings files was skipped, said and passed over
  // The same for the title screen and the report ("Settings: line 3: ..."),
  // and what else the main finds wrong at the start.
  std::vector<std::string> notes;
  // For the technician alone (the report's footer, --check-settings): what is
  // wrong with the room's files, and each setting the room held against the
  // user's file or the command line.
  std::vector<std::string> roomNotes;
  bool roomFaulty = false;  // the room's settings have a fault: the pupil hears one line of it
  // The printer and the data folder are the room's, as its file gave them.
  bool roomPrinter = false;
  bool roomDataFolder = false;
  std::vector<std::filesystem::path> settingsRead;  // the files that were there and read
  std::string error;  // a bad option: said with the usage, and the launcher ends
};

// The settings files in their order, each winning over the one before
// (unless a program handed back: then the settings came with the hand-over),
// then the command line, which wins over them.
LauncherStart launcherFromCommandLine(int argc, const char* const* argv, bool handedBack,
                                      const std::vector<std::filesystem::path>& settingsFiles);

// All a pupil is told of a room's settings that have a fault: they cannot
// mend the room's file.
inline constexpr const char* kRoomFaultLine =
    "The room's settings have a fault: tell your teacher.";

// What the title screen shows of the start: one line for the room's faults,
// then the notes.
std::vector<std::string> screenNotes(const LauncherStart& start);
// What the report's footer ends with: every detail.
std::vector<std::string> reportNotes(const LauncherStart& start);

// The page's address parameters (`parameter("mute")` is the value of ?mute,
// or nothing) as the same options: paper=a4, mute, speech, slow-speech,
// fast-speech.
LauncherStart launcherFromAddress(
    const std::function<std::optional<std::string>(const char*)>& parameter);

// What travels on to the programs.
kit::Settings startSettings(const classfiles::Options& options);

}  // namespace wiring
