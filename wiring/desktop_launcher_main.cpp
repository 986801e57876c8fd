// The launcher on the desktop: its options, the data folder, then the window.
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "kit/sound_options.h"
#include "menu/options.h"
#include "menu/settings_file.h"
#include "platform/data_folder.h"
#include "platform/posix_io.h"
#include "wiring/launcher_start.h"
#include "wiring/program_main.h"
#include "wiring/programs.h"

int main(int argc, char** argv) {
  // Back from a program, the settings and the data folder came with the
  // hand-over. Only a block that arrived whole says that the launcher came
  // back, not a variable that happens to be set.
  wiring::ReceivedHandOver received = wiring::receiveHandOver();
  const bool handedBack = received.arrival == wiring::Arrival::Received;
  const std::filesystem::path settingsFile = menu::settingsFilePath();
  wiring::LauncherStart start =
      wiring::launcherFromCommandLine(argc, argv, handedBack, menu::settingsFilesToRead());
  for (const std::string& warning : start.warnings)
    std::fprintf(stderr, "menu: %s\n", warning.c_str());
  menu::Options& options = start.options;
  if (!start.error.empty()) {
    std::fprintf(stderr, "menu: %s\n%s%s", start.error.c_str(), menu::kUsage,
                 kit::kSoundOptionsUsage);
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
  // Only the user's own file: the room's files are the technician's.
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
  if (options.report) return menu::printReport(options.dataFolder, options.csv, start.settingsRead);

  std::error_code failed;
  std::filesystem::create_directories(options.dataFolder, failed);
  if (!failed) std::filesystem::current_path(options.dataFolder, failed);
  if (failed) {
    std::fprintf(stderr, "menu: cannot use the data folder %s: %s\n", options.dataFolder.c_str(),
                 failed.message().c_str());
    return 1;
  }
  // Now, not when the first test's results are to be kept.
  if (const int refused = platform::folderRefusesFiles(AT_FDCWD); refused != 0) {
    std::fprintf(stderr, "menu: cannot use the data folder %s: no file can be made in it (%s)\n",
                 options.dataFolder.c_str(), std::strerror(refused));
    return 1;
  }
  // What a program killed at the wrong moment left aside goes at the next start.
  for (const char* folder : {".", platform::kPrintoutsFolder, platform::kScreenshotsFolder}) {
    const platform::OwnedFd fd(::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0) platform::removeStaleAsideFiles(fd.get());
  }
  return wiring::programMain(wiring::launcherProgram(), wiring::startSettings(options),
                             std::move(received));
}
