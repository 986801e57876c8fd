/*
 * Packs the launcher's profile, a factory that builds a Menu and a function that runs it into one
 * ProgramParts, so that a caller can start the launcher through kit::Kit alone.
 */
#include "menu/program.h"

#include <memory>
#include <utility>
#include <vector>

#include "menu/menu.h"

namespace menu {

// The launcher has the worksheet printer's manners under its own title.
const kit::ProgramProfile kProfile{
    .title = "menu",
    .beepAtRejectedKeys = true,
    .clearBelowTopPixelRow = 0,
    .pauseResetsToTwoSeconds = false,
    .drillBackdropWithTitle = false,
    .continuePictureY = 177,
    .blankBandBeforeContinue = false,
    .windowTitle = "Fraction lessons",
};

kit::ProgramParts program(std::span<const kit::Lesson> lessons) { return program(lessons, {}); }

kit::ProgramParts program(std::span<const kit::Lesson> lessons,
                          std::vector<std::string> startNotes) {
  // The lessons are copied into a vector, because the factory runs later, when the memory behind
  // the span may be gone.
  return {&kProfile, /*mayStartFresh=*/true,
          [offered = std::vector<kit::Lesson>(lessons.begin(), lessons.end()),
           notes = std::move(startNotes)](platform::Device& device,
                                          kit::HandOver& handOver) -> std::unique_ptr<kit::Kit> {
            auto menu = std::make_unique<Menu>(device, handOver.block, offered);
            // Copied, not moved, so that a second call of the factory gets the notes too.
            menu->startNotes = notes;
            return menu;
          },
          [](kit::Kit& program) { static_cast<Menu&>(program).run(); }};
}

}  // namespace menu
