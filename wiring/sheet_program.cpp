/*
 * Supplies the worksheet program's parts; the start function's static_cast relies on being given a
 * program this factory made.
 */
#include <memory>

#include "sheetgen/sheet.h"
#include "wiring/programs.h"

namespace wiring {

ProgramParts sheetProgram() {
  return {&kit::kSheetProfile, /*mayStartFresh=*/false,
          [](platform::Device& device, kit::HandOver& handOver) -> std::unique_ptr<kit::Kit> {
            // Only the block goes in; runOnDevice copies the screen afterwards.
            return std::make_unique<sheetgen::Sheet>(device, handOver.block);
          },
          [](kit::Kit& program) { static_cast<sheetgen::Sheet&>(program).startSheet(); }};
}

}  // namespace wiring
