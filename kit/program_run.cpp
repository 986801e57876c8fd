/*
 * Lends the hand-over's sound settings to a program for one run, and turns the exception that ends
 * it into the next program's name or "".
 */
#include "kit/program_run.h"

#include <utility>

namespace kit {

std::string runToEnd(Kit& program, HandOver& handOver, const std::function<void()>& start) {
  std::string next;
  // Matched by position, with fastSpeech last, unlike in Settings; swapped flags would still
  // compile.
  program.sound = {handOver.settings.speech, handOver.settings.slowSpeech,
                   handOver.settings.soundOff, handOver.settings.soundLocked,
                   handOver.settings.fastSpeech};
  program.applySound();
  try {
    start();
  } catch (HandOverRequested& request) {
    next = std::move(request.program);
  } catch (ProgramEnded&) {
  } catch (platform::ProgramClosed&) {
  }
  program.shutDown();
  // Copied back before encodeHandOver below, or sound changes made during the run would not reach
  // the next program.
  handOver.settings.speech = program.sound.speech;
  handOver.settings.slowSpeech = program.sound.slowSpeech;
  handOver.settings.fastSpeech = program.sound.fastSpeech;
  handOver.settings.soundOff = program.sound.soundOff;
  handOver.settings.soundLocked = program.sound.soundLocked;
  if (!next.empty()) {
    handOver.screen = program.pixels();
    handOver.place = program.device().windowPlace();
    program.device().startProgram(next, encodeHandOver(handOver));
  }
  return next;
}

}  // namespace kit
