// A stand-in program for the end-to-end tests and the benchmark: it shows the
// key it was given, puts it in the block and hands back to the probe
// launcher; "p" pauses 10 seconds first and "w" just waits for the next key.
#include <memory>

#include "kit/kit.h"
#include "wiring/program_main.h"

namespace {

const kit::ProgramProfile kProbeProgramProfile{"PROBE", false, 0, false, false, 170, false};

}  // namespace

int main() {
  return wiring::programMain(
      kProbeProgramProfile, false, kit::Settings{},
      [](platform::Device& device, kit::HandOver& handOver) {
        return std::make_unique<kit::Kit>(device, handOver.block, kProbeProgramProfile);
      },
      [](kit::Kit& kit) {
        kit.moveCursor(13, 1);
        kit.showLine("PROBE PROGRAM");
        for (;;) {
          kit.waitForKey();
          if (kit.lastKey == "p") {
            kit.waitUntil(kit.monotonicSeconds() + 10);
          } else if (kit.lastKey != "w") {
            break;
          }
        }
        kit.block.recordScratch[0] = kit.lastKey;
        kit.fillBox(0, 100, 319, 199, 2);
        kit.runProgram("probe_launcher");
      });
}
