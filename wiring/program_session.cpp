/*
 * Turns a received hand-over into a finished run. chooseStart settles which block and settings to
 * use, and runOnDevice then builds the program from them and runs it until it ends or names a
 * successor.
 */
#include "wiring/program_session.h"

#include <utility>

#include "kit/program_run.h"

namespace wiring {

std::optional<Starting> chooseStart(ReceivedHandOver received, bool mayStartFresh,
                                    kit::Settings freshSettings) {
  Starting starting;
  if (received.arrival == Arrival::Received) {
    starting.handOver = std::move(*received.handOver);
    return starting;
  }
  // Absent and Damaged are treated alike here; the caller keeps the reason if it wants to report
  // it.
  if (!mayStartFresh) return std::nullopt;
  starting.handOver.settings = std::move(freshSettings);
  starting.fresh = true;
  return starting;
}

Finished runOnDevice(platform::Device& device, kit::HandOver& handOver, bool presentLastScreen,
                     const ProgramParts& parts) {
  // The next program opens showing what the last one showed, not a black frame.
  if (presentLastScreen) device.present(handOver.screen);
  Finished finished;
  finished.program = parts.make(device, handOver);
  finished.program->programName = parts.profile->title;
  // Set before the run, so start draws over the last program's screen.
  finished.program->pixels() = handOver.screen;
  kit::Kit& program = *finished.program;
  finished.next = kit::runToEnd(program, handOver, [&] { parts.start(program); });
  return finished;
}

}  // namespace wiring
