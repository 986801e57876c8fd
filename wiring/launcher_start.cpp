#include "wiring/launcher_start.h"

#include "menu/settings_file.h"

namespace wiring {

LauncherStart launcherFromCommandLine(int argc, const char* const* argv, bool handedBack,
                                      const std::filesystem::path& settingsFile) {
  LauncherStart start;
  if (!handedBack && !settingsFile.empty()) {
    for (const std::string& problem : menu::applySettingsFile(settingsFile, start.options)) {
      start.warnings.push_back(settingsFile.string() + ": " + problem + "; skipped");
      start.notes.push_back("Settings: " + problem);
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
  static const std::vector<std::string> kSwitches = {"mute", "speech", "slow-speech"};
  std::vector<std::string> switches;
  for (const std::string& name : kSwitches) {
    if (parameter(name.c_str()).has_value()) switches.push_back("--" + name);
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
