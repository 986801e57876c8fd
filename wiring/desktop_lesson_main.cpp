// A lesson's executable on the desktop: the build gives each row of the
// program table that is not the launcher this main, with its name.
#include "platform/desktop/espeak_voice.h"
#include "wiring/program_main.h"
#include "wiring/programs.h"

int main() {
  if (platform::isVoiceHelper()) return platform::runVoiceHelper();
  return wiring::programMain(*wiring::findProgram(FRACTIONS_PROGRAM_NAME), {});
}
