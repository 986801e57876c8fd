// What a program finds of the hand-over from the last one, whichever way it
// travelled (the desktop's private channel, the page's memory).
#pragma once

#include <string>

namespace platform {

enum class Arrival { Received, Absent, Damaged };

struct ReceivedBytes {
  Arrival arrival = Arrival::Absent;
  std::string bytes;   // when Received
  std::string reason;  // when Absent or Damaged: a short text a user can read
};

}  // namespace platform
