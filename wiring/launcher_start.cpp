#include "wiring/launcher_start.h"

#include "kit/sound_options.h"
#include "menu/settings_file.h"

namespace wiring {

LauncherStart launcherFromCommandLine(int argc, const char* const* argv, bool handedBack,
                                      const std::vector<std::filesystem::path>& settingsFiles) {
  LauncherStart start;
  for (const std::filesystem::path& file : settingsFiles) {
    if (handedBack) break;
    const menu::SettingsFileRead read = menu::applySettingsFile(file, start.options);
    if (read.read) start.settingsRead.push_back(file);
    // On the screen the path takes no room: the room's files are the
    // technician's, the last one the user's own.
    const std::string which = file == menu::settingsFilePath() ? "Settings" : "Room settings";
    for (const std::string& problem : read.problems) {
      start.warnings.push_back(file.string() + ": " + problem + "; skipped");
      start.notes.push_back(which + ": " + problem);
    }
  }
  if (!menu::parseOptions(argc, argv, start.options, start.error) && start.error.empty())
    start.error = "bad options";
  return start;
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
  // The sound switches by their names without "--": ?mute, ?speech, ?slow-speech.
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

kit::Settings startSettings(const menu::Options& options) {
  kit::Settings settings = options.sound;
  settings.paper = options.paper;
  settings.printer = options.printer;
  settings.printerRaw = options.printerRaw;
  return settings;
}

}  // namespace wiring
