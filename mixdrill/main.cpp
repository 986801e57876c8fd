#include <memory>

#include "mixdrill/drill.h"
#include "wiring/program_main.h"

int main() {
  auto make = [](platform::Device& device, kit::HandOver& handOver) -> std::unique_ptr<kit::Kit> {
    return std::make_unique<mixdrill::Drill>(device, handOver.block);
  };
  auto start = [](kit::Kit& program) { static_cast<mixdrill::Drill&>(program).startDrill(); };
  return wiring::programMain(kit::kDrillProfile, false, {}, make, start);
}
