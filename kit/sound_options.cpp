/*
 * Matches one whole argument against the switch table and sets that entry's flag.
 */
#include "kit/sound_options.h"

namespace kit {

bool takeSoundOption(std::string_view argument, Settings& settings) {
  for (const SoundOption& option : kSoundOptions) {
    if (argument == option.name) {
      // Repeating a switch leaves it on.
      settings.*option.setting = true;
      return true;
    }
  }
  return false;
}

}  // namespace kit
