/*
 * Shows one fixed lesson screen again and again until Escape asks for the menu, and gives the
 * caller its profile with the two functions that build and start it.
 */
#include "fourth/program.h"

#include <memory>

#include "platform/key_text.h"

namespace fourth {

const kit::ProgramProfile kProfile{
    .title = "FOURTH",
    .beepAtRejectedKeys = true,
    .clearBelowTopPixelRow = 0,
    .pauseResetsToTwoSeconds = false,
    .drillBackdropWithTitle = false,
    .continuePictureY = 177,
    .blankBandBeforeContinue = false,
    .windowTitle = "Fraction lessons: FOURTH",
};

namespace {

class Fourth : public kit::Kit {
 public:
  Fourth(platform::Device& device, kit::SharedBlock& sharedBlock)
      : Kit(device, sharedBlock, kProfile) {}

  [[noreturn]] void start() {
    // Nothing breaks out of this loop, as [[noreturn]] demands; after a key other than Escape the
    // screen is simply drawn again.
    for (;;) {
      showBackdrop();
      moveCursor(12, 4);
      showLine("The fourth lesson.");
      promptToContinue();
      if (lastKey == platform::kEscapeKey) runProgram("menu");
    }
  }
};

}  // namespace

kit::ProgramParts program(std::span<const kit::Lesson> /*lessons*/) {
  // The second function downcasts unchecked, so it may only be given a Kit that the first one
  // made.
  return {&kProfile, /*mayStartFresh=*/false,
          [](platform::Device& device, kit::HandOver& handOver) -> std::unique_ptr<kit::Kit> {
            return std::make_unique<Fourth>(device, handOver.block);
          },
          [](kit::Kit& program) { static_cast<Fourth&>(program).start(); }};
}

}  // namespace fourth
