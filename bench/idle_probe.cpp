// The benchmark's stand-in for a program at rest: it waits for keys through
// the kit as the lessons do. "p" pauses 10 seconds and "t" 2 seconds with the
// kit's pause; the top left box changes colour as a pause starts and again as
// it ends, so each end is a frame of its own. "q" ends.
#include <memory>

#include "kit/kit.h"
#include "wiring/program_main.h"

namespace {

const kit::ProgramProfile kIdleProbeProfile{"idle-probe", false, 0, false, false, 170, false};

}  // namespace

int main() {
  return wiring::programMain(
      kIdleProbeProfile, true, kit::Settings{},
      [](platform::Device& device, kit::HandOver& handOver) {
        return std::make_unique<kit::Kit>(device, handOver.block, kIdleProbeProfile);
      },
      [](kit::Kit& kit) {
        kit.clearScreen();
        kit.showLine("IDLE PROBE");
        for (;;) {
          kit.waitForKey();
          if (kit.lastKey == "q") kit.endProgram();
          if (kit.lastKey == "p" || kit.lastKey == "t") {
            kit.fillBox(0, 100, 159, 199, 1);
            kit.pauseSeconds = kit.lastKey == "p" ? 10.0F : 2.0F;
            kit.pause();
            kit.fillBox(0, 100, 159, 199, 2);
          }
        }
      });
}
