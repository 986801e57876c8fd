/*
 * Looks an argument up by exact name and sends a match through the setter, so of two paces given
 * the later one wins.
 */
#include "kit/sound_options.h"

namespace kit {

bool takeSoundOption(std::string_view argument, Settings& settings) {
  for (const SoundOption& option : kSoundOptions) {
    if (argument == option.name) {
      setSoundSwitch(settings, option.setting, true);
      return true;
    }
  }
  return false;
}

void setSoundSwitch(Settings& settings, bool Settings::*setting, bool on) {
  settings.*setting = on;
  // Switching a pace off leaves speech and the other pace as they were.
  if (!on) return;
  if (setting == &Settings::slowSpeech || setting == &Settings::fastSpeech) settings.speech = true;
  if (setting == &Settings::slowSpeech) settings.fastSpeech = false;
  if (setting == &Settings::fastSpeech) settings.slowSpeech = false;
}

}  // namespace kit
