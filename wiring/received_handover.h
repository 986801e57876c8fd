// What a program finds at start: the hand-over bytes from the private
// channel, decoded and checked.
#pragma once

#include <optional>
#include <string>

#include "kit/shared_block.h"
#include "platform/handover_channel.h"

namespace wiring {

using platform::Arrival;

// receiveHandOverBytes and kit::decodeHandOver together: a block that does not
// decode is Damaged.
struct ReceivedHandOver {
  Arrival arrival = Arrival::Absent;
  std::optional<kit::HandOver> handOver;
  std::string reason;
};
ReceivedHandOver receiveHandOver();

}  // namespace wiring
