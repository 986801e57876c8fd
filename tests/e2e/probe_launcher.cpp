// A stand-in launcher for the end-to-end tests and the benchmark: "g" hands
// over to the probe program; back from it, the top left box shows whether the
// probe's answer came back in the block (cyan) or not (white); "q" ends.
#include <memory>

#include "kit/kit.h"
#include "wiring/program_main.h"

namespace {

const kit::ProgramProfile kProbeLauncherProfile{"probe-menu", false, 0, false, false, 170, false};

}  // namespace

int main() {
  return wiring::programMain(
      kProbeLauncherProfile, true, kit::Settings{},
      [](platform::Device& device, kit::HandOver& handOver) {
        return std::make_unique<kit::Kit>(device, handOver.block, kProbeLauncherProfile);
      },
      [](kit::Kit& kit) {
        std::string& answer = kit.block.recordScratch[0];
        if (!answer.empty()) {
          kit.fillBox(0, 0, 159, 99, answer == "7" ? 1 : 3);
          answer.clear();
        } else {
          kit.clearScreen();
          kit.showLine("PROBE LAUNCHER");
        }
        for (;;) {
          kit.waitForKey();
          if (kit.lastKey == "g") kit.runProgram("probe_program");
          if (kit.lastKey == "q") kit.endProgram();
        }
      });
}
