// A hand-over as the launcher would send it, with the identity and record
// file name a test chooses, so a real program can be started with a block
// the launcher itself would never make.
#pragma once

#include <string>

#include "kit/shared_block.h"

namespace badinput {

struct Identity {
  std::string name = "Pat";
  std::string key = "7b";
  std::string recordFile = "students.rec";
};

// The launcher's pictures and texts, `identity`, and a progress table whose
// every used count is distinct, so a count that went missing or moved shows.
kit::HandOver craftedHandOver(const Identity& identity);

}  // namespace badinput
