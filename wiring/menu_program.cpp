/*
 * Builds a menu::Menu on the hand-over's block and runs it; the static_cast holds only for a Kit
 * made by the neighbouring builder.
 */
#include <memory>

#include "menu/menu.h"
#include "wiring/programs.h"

namespace wiring {

ProgramParts menuProgram() {
  return {&kit::kMenuProfile, /*mayStartFresh=*/true,
          [](platform::Device& device, kit::HandOver& handOver) -> std::unique_ptr<kit::Kit> {
            return std::make_unique<menu::Menu>(device, handOver.block);
          },
          [](kit::Kit& program) { static_cast<menu::Menu&>(program).run(); }};
}

}  // namespace wiring
