/*
 * Overlays a test's identity on the filled launcher entries, at index 1 of each student list, and
 * numbers the progress table.
 */
#include "tests/badinput/crafted_handover.h"

#include <cstdint>

#include "menu/content.h"

namespace badinput {

kit::HandOver craftedHandOver(const Identity& identity) {
  kit::HandOver handOver;
  menu::fillLauncherEntries(handOver.block);
  handOver.block.studentNames[1] = identity.name;
  handOver.block.studentKeys[1] = identity.key;
  handOver.block.recordFileNames[1] = identity.recordFile;
  // Runs from 11 to 26; slot 2, half 1, for example, gets 15 and 16.
  std::int16_t count = 11;
  for (int slot = 1; slot <= 4; ++slot) {
    for (int half = 1; half <= 2; ++half) {
      handOver.block.progress(slot, half, 1) = count++;
      handOver.block.progress(slot, half, 2) = count++;
    }
  }
  return handOver;
}

}  // namespace badinput
