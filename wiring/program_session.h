// What every main does with a program, whichever backend it runs on: decide
// from the hand-over received how the program starts, make it on the device,
// put the last screen up, run it until it hands over or ends.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/kit.h"
#include "kit/program.h"
#include "kit/shared_block.h"
#include "platform/device.h"
#include "wiring/received_handover.h"

namespace wiring {

using kit::ProgramFactory;
using kit::ProgramParts;
using kit::ProgramStart;

// The hand-over a program runs with, and whether it is a fresh one.
struct Starting {
  kit::HandOver handOver;
  bool fresh = false;
};

// The received hand-over when one arrived whole; else, for a program that may
// start fresh, an empty block with `freshSettings`; else nothing: the caller
// says to start the lessons from the launcher.
std::optional<Starting> chooseStart(ReceivedHandOver received, bool mayStartFresh,
                                    kit::Settings freshSettings);

struct Finished {
  std::unique_ptr<kit::Kit> program;  // closed up; it may still show a fault
  std::string next;                   // the program handed to, "" when it ended
};

// Makes the program on `device`, with the last program's screen in its pixels
// (and on the device first when `presentLastScreen`), and runs it to its end:
// a hand-over is asked of the device before this returns. ProgramClosed comes
// through when the window is closed while the program closes up.
Finished runOnDevice(platform::Device& device, kit::HandOver& handOver, bool presentLastScreen,
                     const ProgramParts& parts);

}  // namespace wiring
