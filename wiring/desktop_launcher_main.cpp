// The launcher on the desktop: its options, the data folder, then the window.
// Each step is a function of wiring/desktop_launcher.h; this only calls them
// in turn.
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "classfiles/settings_file.h"
#include "menu/program.h"
#include "platform/desktop/lesson_watch.h"
#include "wiring/desktop_launcher.h"
#include "wiring/launcher_start.h"
#include "wiring/program_main.h"
#include "wiring/programs.h"

int main(int argc, char** argv) {
  // The class server and the school's set-up are commands of their own,
  // with options of their own, in an executable of its own beside the
  // programs: `fractions school` as `fractions-server school`.
  if (argc > 1 && (std::strcmp(argv[1], "serve") == 0 || std::strcmp(argv[1], "school") == 0))
    return wiring::startServer(argc, argv);
  // Back from a program, the settings and the data folder came with the
  // hand-over.
  wiring::ReceivedHandOver received = wiring::receiveHandOver();
  const bool handedBack = received.arrival == wiring::Arrival::Received;
  const std::string command = wiring::commandName(argc > 0 ? argv[0] : nullptr, handedBack);
  wiring::LauncherStart start =
      wiring::launcherFromCommandLine(argc, argv, handedBack, classfiles::settingsFilesToRead());
  wiring::noteHowItCameBack(start, received, platform::stoppedLesson());
  if (const std::optional<int> ended =
          wiring::tell(wiring::answerAtOnce(start, command, FRACTIONS_VERSION)))
    return *ended;
  wiring::settleStart(start, handedBack, classfiles::settingsFilePath(), command);
  if (start.options.checkSettings) return *wiring::tell(wiring::settingsCheck(start));
  if (const std::optional<int> done = wiring::runClassCommand(start, command)) return *done;

  if (const std::optional<int> refused = wiring::enterDataFolder(start, handedBack, command))
    return *refused;
  return wiring::programMain(menu::program(wiring::lessons(), wiring::screenNotes(start)),
                             wiring::startSettings(start.options), std::move(received), command);
}
