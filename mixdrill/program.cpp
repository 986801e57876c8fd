/*
 * Describes the drill to the table of programs: its settings for the shared kit, and two
 * functions, one that builds the Drill and one that starts it.
 */
#include "mixdrill/program.h"

#include <memory>

#include "mixdrill/drill.h"

namespace mixdrill {

const kit::ProgramProfile kProfile{
    .title = "MIXDRILL",
    .beepAtRejectedKeys = false,
    .clearBelowTopPixelRow = 57,
    .pauseResetsToTwoSeconds = true,
    .drillBackdropWithTitle = true,
    .continuePictureY = 170,
    .blankBandBeforeContinue = true,
    .windowTitle = "Fraction lessons: MIXDRILL",
};

kit::ProgramParts program(std::span<const kit::Lesson> /*lessons*/) {
  // The start function's cast holds only for a Kit that the first function here made.
  return {&kProfile, /*mayStartFresh=*/false,
          [](platform::Device& device, kit::HandOver& handOver) -> std::unique_ptr<kit::Kit> {
            return std::make_unique<Drill>(device, handOver.block);
          },
          [](kit::Kit& program) { static_cast<Drill&>(program).startDrill(); }};
}

}  // namespace mixdrill
