/*
 * Bundles what is needed to run the worksheet program: a constant profile, which Sheet's
 * constructor uses too, and the functions that build and start a Sheet.
 */
#include "sheetgen/program.h"

#include <memory>

#include "sheetgen/sheet.h"

namespace sheetgen {

const kit::ProgramProfile kProfile{
    .title = "SHEETGEN",
    .beepAtRejectedKeys = true,
    .clearBelowTopPixelRow = 0,
    .pauseResetsToTwoSeconds = false,
    .drillBackdropWithTitle = false,
    .continuePictureY = 177,
    .blankBandBeforeContinue = false,
    .windowTitle = "Fraction lessons: SHEETGEN",
};

// The lessons are not used. The profile's address stays valid because kProfile lives until the
// program ends.
kit::ProgramParts program(std::span<const kit::Lesson> /*lessons*/) {
  return {&kProfile, /*mayStartFresh=*/false,
          [](platform::Device& device, kit::HandOver& handOver) -> std::unique_ptr<kit::Kit> {
            return std::make_unique<Sheet>(device, handOver.block);
          },
          [](kit::Kit& program) { static_cast<Sheet&>(program).startSheet(); }};
}

}  // namespace sheetgen
