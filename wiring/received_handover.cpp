/*
 * Bytes that were not received keep their arrival and reason and are not decoded; a decoding
 * failure turns Received into Damaged, so a result still marked Received holds a hand-over.
 */
#include "wiring/received_handover.h"

#include <utility>

namespace wiring {

ReceivedHandOver checkHandOver(platform::ReceivedBytes raw) {
  ReceivedHandOver result;
  result.arrival = raw.arrival;
  result.reason = std::move(raw.reason);
  if (raw.arrival != Arrival::Received) return result;
  platform::Result<kit::HandOver> decoded = kit::decodeHandOver(raw.bytes);
  if (decoded) {
    result.handOver.emplace(std::move(*decoded));
  } else {
    result.arrival = Arrival::Damaged;
    result.reason = "the hand-over is damaged: " + decoded.reason();
    result.otherVersion = kit::otherFormatVersion(raw.bytes);
  }
  return result;
}

}  // namespace wiring
