#include "kit/sound_options.h"

namespace kit {

bool takeSoundOption(std::string_view argument, Settings& settings) {
  for (const SoundOption& option : kSoundOptions) {
    if (argument == option.name) {
      settings.*option.setting = true;
      // The slower pace of reading aloud asks for the reading too.
      if (option.setting == &Settings::slowSpeech) settings.speech = true;
      return true;
    }
  }
  return false;
}

}  // namespace kit
