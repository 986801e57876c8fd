/*
 * Hands programMain one function that builds a Sheet on the handed-over block and one that starts
 * it, whose cast relies on the first.
 */
#include <memory>

#include "kit/kit.h"
#include "wiring/program_main.h"
#include "sheetgen/sheet.h"

int main() {
  return wiring::programMain(
      kit::kSheetProfile, false, {},
      [](platform::Device& device, kit::HandOver& handOver) -> std::unique_ptr<kit::Kit> {
        return std::make_unique<sheetgen::Sheet>(device, handOver.block);
      },
      [](kit::Kit& program) { static_cast<sheetgen::Sheet&>(program).startSheet(); });
}
