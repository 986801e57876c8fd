// The launcher's wiring: options, the data folder, then the window.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/sound_options.h"
#include "menu/options.h"
#include "menu/records.h"
#include "menu/settings_file.h"
#include "platform/handover_channel.h"
#include "wiring/program_main.h"
#include "wiring/programs.h"

int main(int argc, char** argv) {
  // Back from a program, the settings and the data folder came with the
  // hand-over. Only a block that arrived whole says that the launcher came
  // back, not a variable that happens to be set; a fresh start reads the
  // teacher's settings file, and the command line then wins over it.
  wiring::ReceivedHandOver received = wiring::receiveHandOver();
  const bool handedBack = received.arrival == wiring::Arrival::Received;
  menu::Options options;
  const std::filesystem::path settingsFile = menu::settingsFilePath();
  if (!handedBack && !settingsFile.empty()) {
    for (const std::string& problem : menu::applySettingsFile(settingsFile, options))
      std::fprintf(stderr, "menu: %s: %s; skipped\n", settingsFile.c_str(), problem.c_str());
  }
  std::string error;
  if (!menu::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "menu: %s\n%s%s", error.c_str(), menu::kUsage, kit::kSoundOptionsUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(menu::kUsage, stdout);
    std::fputs(kit::kSoundOptionsUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("fractions %s\n", FRACTIONS_VERSION);
    return 0;
  }
  if (options.printerGiven && !settingsFile.empty()) {
    if (std::optional<std::string> failed = menu::rememberPrinter(settingsFile, options))
      std::fprintf(stderr, "menu: the printer choice is not remembered: %s\n", failed->c_str());
  }
  // Back from a program, the launcher stays in the folder the program ran in.
  options.dataFolder = menu::dataFolderFor(options, handedBack);
  if (options.dataFolder.empty()) {
    std::fprintf(stderr, "menu: no home folder to keep the data in; give --data DIR\n");
    return 2;
  }
  if (options.report) return menu::printReport(options.dataFolder, options.csv);

  std::error_code failed;
  std::filesystem::create_directories(options.dataFolder, failed);
  if (!failed) std::filesystem::current_path(options.dataFolder, failed);
  if (failed) {
    std::fprintf(stderr, "menu: cannot use the data folder %s: %s\n", options.dataFolder.c_str(),
                 failed.message().c_str());
    return 1;
  }

  kit::Settings settings = options.sound;
  settings.paper = options.paper;
  settings.printer = options.printer;
  settings.printerRaw = options.printerRaw;
  return wiring::programMain(wiring::menuProgram(), settings, std::move(received));
}
