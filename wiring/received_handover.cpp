/*
 * Decodes hand-over bytes and downgrades the arrival to Damaged when decoding fails, so Received
 * always comes with a filled handOver.
 */
#include "wiring/received_handover.h"

#include <utility>

namespace wiring {

ReceivedHandOver checkHandOver(platform::ReceivedBytes raw) {
  ReceivedHandOver result;
  result.arrival = raw.arrival;
  result.reason = std::move(raw.reason);
  // Nothing to decode: the reason from the platform stands.
  if (raw.arrival != Arrival::Received) return result;
  std::string error;
  result.handOver = kit::decodeHandOver(raw.bytes, error);
  if (!result.handOver) {
    result.arrival = Arrival::Damaged;
    result.reason = "the hand-over is damaged: " + error;
    result.otherVersion = kit::otherFormatVersion(raw.bytes);
  }
  return result;
}

}  // namespace wiring
