// A launcher remembering a printer, for the tests of launchers that do so at
// the same moment on one settings file:
//
//   settings_worker FILE PRINTER ROUNDS GO
//
// Waits until the file GO is there, so that all workers start together, then
// ROUNDS times remembers PRINTER in FILE, as `fractions --printer PRINTER`
// does, and reads FILE back as a starting launcher does. Says on standard
// output each time it could not ("not remembered: ..."), or what a read
// found wrong ("read: ..."), and ends with 1 if it said anything.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "classfiles/settings_file.h"
#include "menu/options.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: settings_worker FILE PRINTER ROUNDS GO\n");
    return 64;
  }
  const std::filesystem::path file = argv[1];
  const int rounds = std::atoi(argv[3]);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!std::filesystem::exists(argv[4])) {
    if (std::chrono::steady_clock::now() > giveUp) return 3;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  classfiles::Options chosen;
  chosen.printer = argv[2];
  bool fault = false;
  for (int round = 0; round < rounds; ++round) {
    if (const platform::Result<void> remembered = classfiles::rememberPrinter(file, chosen);
        !remembered) {
      std::printf("not remembered: %s\n", remembered.reason().c_str());
      fault = true;
    }
    classfiles::Options read;
    const classfiles::SettingsFileRead found = classfiles::applySettingsFile(file, read);
    if (!found.read || !found.problems.empty() || read.dataFolder != "/srv/class7") {
      std::printf("read: %s, data %s\n", found.problems.empty() ? "" : found.problems[0].c_str(),
                  read.dataFolder.c_str());
      fault = true;
    }
  }
  return fault ? 1 : 0;
}
