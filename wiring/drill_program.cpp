/*
 * Builds a mixdrill::Drill on the handed-over block and later starts it; the runner's unchecked
 * cast needs a Kit from this same builder.
 */
#include <memory>

#include "mixdrill/drill.h"
#include "wiring/programs.h"

namespace wiring {

ProgramParts drillProgram() {
  return {&kit::kDrillProfile, /*mayStartFresh=*/false,
          [](platform::Device& device, kit::HandOver& handOver) -> std::unique_ptr<kit::Kit> {
            return std::make_unique<mixdrill::Drill>(device, handOver.block);
          },
          [](kit::Kit& program) { static_cast<mixdrill::Drill&>(program).startDrill(); }};
}

}  // namespace wiring
