// What a program finds at start: the hand-over bytes, decoded and checked.
#pragma once

#include <optional>
#include <string>

#include "kit/shared_block.h"
#include "platform/handover.h"

namespace wiring {

using platform::Arrival;

// The bytes and kit::decodeHandOver together: a block that does not decode is
// Damaged.
struct ReceivedHandOver {
  Arrival arrival = Arrival::Absent;
  std::optional<kit::HandOver> handOver;
  std::string reason;
  // Damaged because it is of another format version: written by a program
  // of the lessons from before or after an update.
  bool otherVersion = false;
};
ReceivedHandOver checkHandOver(platform::ReceivedBytes raw);

}  // namespace wiring
