#include "kit/sound_options.h"

namespace kit {

bool takeSoundOption(std::string_view argument, Settings& settings) {
  if (argument == "--mute") {
    settings.soundOff = true;
  } else if (argument == "--speech") {
    settings.speech = true;
  } else if (argument == "--slow-speech") {
    // The slower pace of reading aloud asks for the reading too.
    settings.speech = true;
    settings.slowSpeech = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace kit
