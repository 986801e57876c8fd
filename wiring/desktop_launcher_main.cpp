// The launcher on the desktop: its options, the data folder, then the window.
// Each step is a function of wiring/desktop_launcher.h; this only calls them
// in turn.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "menu/program.h"
#include "menu/settings_file.h"
#include "platform/data_folder.h"
#include "platform/desktop/lesson_watch.h"
#include "platform/posix_io.h"
#include "wiring/desktop_launcher.h"
#include "wiring/launcher_start.h"
#include "wiring/program_main.h"
#include "wiring/programs.h"

using wiring::sayCannotStart;

int main(int argc, char** argv) {
  // The class server is a command of its own, with options of its own, and
  // an executable of its own beside the programs.
  if (argc > 1 && std::strcmp(argv[1], "serve") == 0) return wiring::startServer(argc, argv);
  // Back from a program, the settings and the data folder came with the
  // hand-over.
  wiring::ReceivedHandOver received = wiring::receiveHandOver();
  const bool handedBack = received.arrival == wiring::Arrival::Received;
  const std::string command = wiring::commandName(argc > 0 ? argv[0] : nullptr, handedBack);
  wiring::LauncherStart start =
      wiring::launcherFromCommandLine(argc, argv, handedBack, menu::settingsFilesToRead());
  wiring::noteHowItCameBack(start, received, platform::stoppedLesson());
  if (const std::optional<int> ended =
          wiring::tell(wiring::answerAtOnce(start, command, FRACTIONS_VERSION)))
    return *ended;
  wiring::settleStart(start, handedBack, menu::settingsFilePath(), command);
  if (start.options.checkSettings) return *wiring::tell(wiring::settingsCheck(start));
  if (const std::optional<int> done = wiring::runClassCommand(start, command)) return *done;

  const char* said = command.c_str();
  const menu::Options& options = start.options;
  std::error_code failed;
  std::error_code nowhere;
  const std::filesystem::path startedIn = std::filesystem::current_path(nowhere);
  // The class folder is the technician's to make, with its group and modes:
  // one a pupil's start made would be that pupil's alone.
  if (start.roomDataFolder && !std::filesystem::exists(options.dataFolder, failed)) {
    std::fprintf(stderr,
                 "%s: the class folder %s named in the room's settings is missing; the "
                 "technician makes it (see fractions(1), A CLASS FOLDER)\n",
                 said, options.dataFolder.c_str());
    sayCannotStart("The class folder " + options.dataFolder.string() +
                       " is missing. Please tell your teacher: the technician makes it.",
                   wiring::screenNotes(start));
    return 1;
  }
  std::filesystem::create_directories(options.dataFolder, failed);
  if (!failed) std::filesystem::current_path(options.dataFolder, failed);
  if (failed) {
    std::fprintf(stderr, "%s: cannot use the data folder %s: %s\n", said,
                 options.dataFolder.c_str(), failed.message().c_str());
    sayCannotStart("The data folder " + options.dataFolder.string() +
                       " cannot be used: " + failed.message() + ". Please tell your teacher.",
                   wiring::screenNotes(start));
    return 1;
  }
  // Now, not when the first test's results are to be kept. A folder gone
  // under the program that handed back is not refused: the launcher waits
  // for it when it needs the records.
  std::error_code away;
  const bool here = !std::filesystem::current_path(away).empty() && !away;
  if (const int refused = here ? platform::folderRefusesFiles(AT_FDCWD) : 0; refused != 0) {
    std::fprintf(stderr, "%s: cannot use the data folder %s: no file can be made in it (%s)\n",
                 said, options.dataFolder.c_str(), std::strerror(refused));
    // The folder is not taken: the window's screenshots go where it started.
    if (!nowhere) std::filesystem::current_path(startedIn, nowhere);
    sayCannotStart("The data folder " + options.dataFolder.string() +
                       " cannot be used: no file can be made in it (" + std::strerror(refused) +
                       "). Please tell your teacher.",
                   wiring::screenNotes(start));
    return 1;
  }
  // What a program killed at the wrong moment left aside goes at the next start.
  platform::removeStaleAsideFilesOfDataFolder();
  return wiring::programMain(menu::program(wiring::lessons(), wiring::screenNotes(start)),
                             wiring::startSettings(options), std::move(received), command);
}
