#include "wiring/launcher_start.h"

#include "classfiles/room_locks.h"
#include "classfiles/settings_file.h"
#include "kit/sound_options.h"

namespace wiring {

namespace {

// The room's held settings, said to the technician: each line of the user's
// file or option of the command line that the room's lock passed over.
void holdRoom(const classfiles::Options& room, LauncherStart& start, const std::string& where) {
  for (const std::string& name : classfiles::holdRoomSettings(room, start.options)) {
    const std::string note =
        "Room settings: " + name + " is locked, so " + where + " is passed over";
    start.warnings.push_back(note);
    start.roomNotes.push_back(note);
  }
}

}  // namespace

LauncherStart launcherFromCommandLine(int argc, const char* const* argv, bool handedBack,
                                      const std::vector<std::filesystem::path>& settingsFiles) {
  LauncherStart start;
  const std::filesystem::path own = classfiles::settingsFilePath();
  // What the room's files set, before the user's file and the command line.
  classfiles::Options room;
  bool roomTaken = false;
  for (const std::filesystem::path& file : settingsFiles) {
    if (handedBack) break;
    const bool users = file == own;
    if (users) {
      room = start.options;
      roomTaken = true;
    }
    const classfiles::SettingsFileRead read = classfiles::applySettingsFile(file, start.options);
    if (read.read) start.settingsRead.push_back(file);
    for (const std::string& problem : read.problems) {
      start.warnings.push_back(file.string() + ": " + problem + "; skipped");
      // The pupil can mend their own file; the room's is the technician's,
      // whose details go to the report and --check-settings.
      if (users) {
        start.notes.push_back("Settings: " + problem);
      } else {
        start.roomNotes.push_back("Room settings: " + file.string() + ": " + problem);
        start.roomFaulty = true;
      }
    }
    if (users && start.options.locked != room.locked) {
      const std::string note = file.string() + ": only the room's settings lock a setting";
      start.warnings.push_back(note + "; skipped");
      start.notes.push_back("Settings: only the room's settings lock a setting");
    }
    if (users) holdRoom(room, start, "the line in " + file.string());
  }
  if (!roomTaken) room = start.options;
  if (!menu::parseOptions(argc, argv, start.options, start.error) && start.error.empty())
    start.error = "bad options";
  // A program handing back brings the settings the launcher already held.
  if (!handedBack && start.error.empty()) holdRoom(room, start, "the command line's");
  start.roomPrinter = !handedBack && !room.printer.empty() &&
                      room.printer == start.options.printer &&
                      room.printerRaw == start.options.printerRaw && !start.options.printerGiven;
  start.roomDataFolder =
      !handedBack && !room.dataFolder.empty() && room.dataFolder == start.options.dataFolder;
  return start;
}

std::vector<std::string> screenNotes(const LauncherStart& start) {
  std::vector<std::string> shown;
  if (start.roomFaulty) shown.emplace_back(kRoomFaultLine);
  shown.insert(shown.end(), start.notes.begin(), start.notes.end());
  return shown;
}

std::vector<std::string> reportNotes(const LauncherStart& start) {
  std::vector<std::string> all = start.roomNotes;
  all.insert(all.end(), start.notes.begin(), start.notes.end());
  return all;
}

LauncherStart launcherFromAddress(
    const std::function<std::optional<std::string>(const char*)>& parameter) {
  std::vector<const char*> argv = {"fractions"};
  // Any other paper is the default, as a mistyped address should not stop
  // the lessons.
  if (parameter("paper") == std::optional<std::string>("a4")) {
    argv.push_back("--paper");
    argv.push_back("a4");
  }
  // The sound switches by their names without "--": ?mute, ?speech, ?slow-speech, ?fast-speech.
  std::vector<std::string> switches;
  for (const kit::SoundOption& sound : kit::kSoundOptions) {
    const std::string name(sound.name.substr(2));
    if (parameter(name.c_str()).has_value()) switches.push_back(std::string(sound.name));
  }
  for (const std::string& given : switches) argv.push_back(given.c_str());
  LauncherStart start;
  menu::parseOptions(static_cast<int>(argv.size()), argv.data(), start.options, start.error);
  return start;
}

kit::Settings startSettings(const classfiles::Options& options) {
  kit::Settings settings = options.sound;
  settings.paper = options.paper;
  settings.printer = options.printer;
  settings.printerRaw = options.printerRaw;
  // A class or a CA file without a server names nothing to send to.
  settings.server = options.server;
  if (!options.server.empty()) {
    settings.classCode = options.classCode;
    settings.serverCa = options.serverCa.string();
  }
  return settings;
}

}  // namespace wiring
