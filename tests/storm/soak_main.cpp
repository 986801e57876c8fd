// A longer storm than the test suite's, on each program of the table in turn:
//   storm_soak KEYS [SEED]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/storm/storm.h"

// Runs one storm per program, each in its own temporary folder, and prints a summary with a
// verdict. A failed storm does not stop the later ones; the exit status is 1 if any failed, 2 when
// KEYS is not a positive number.
int main(int argc, char** argv) {
  if (argc < 2 || std::atol(argv[1]) <= 0) {
    std::fprintf(stderr, "usage: storm_soak KEYS [SEED]\n");
    return 2;
  }
  const long keys = std::atol(argv[1]);
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  int failed = 0;
  for (const std::string& focus : storm::stormedPrograms()) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("key-soak-" + focus + "-" + std::to_string(seed));
    // A failed storm keeps its folder, and the same program and seed give the same path, so
    // leftovers must go first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const storm::StormPlan plan{focus, keys, seed};
    const storm::StormReport report = storm::runStorm(plan, folder);
    bool sound = report.faults.empty();
    // A state never reached fails the storm even without faults, so too small a KEYS can fail.
    for (const std::string& state : storm::stateTable(focus))
      if (!report.reached.count(state)) sound = false;
    std::fputs(storm::summary(plan, report).c_str(), stdout);
    std::printf("%s\n\n", sound ? "sound" : "FAILED (the folder is kept)");
    std::fflush(stdout);
    if (sound)
      std::filesystem::remove_all(folder);
    else
      std::fprintf(stderr, "storm on %s failed; its files are in %s\n", focus.c_str(),
                   folder.c_str());
    failed += sound ? 0 : 1;
  }
  return failed == 0 ? 0 : 1;
}
