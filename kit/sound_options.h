// The command-line switches of sound and speech, for whichever program reads
// the command line (the launcher): they set the settings that travel on.
#pragma once

#include <array>
#include <string_view>

#include "kit/shared_block.h"

namespace kit {

struct SoundOption {
  std::string_view name;    // "--mute"
  std::string_view help;    // what it does, for the usage text
  bool Settings::*setting;  // what it turns on
};
inline constexpr std::array<SoundOption, 4> kSoundOptions{{
    {"--mute", "start with the sound off (no beep, no reading aloud); F3 turns it on",
     &Settings::soundOff},
    {"--speech", "start reading aloud; F2 turns it off", &Settings::speech},
    {"--slow-speech", "read aloud at the slower pace", &Settings::slowSpeech},
    {"--fast-speech", "read aloud at the faster pace", &Settings::fastSpeech},
}};

// True when `argument` is one of the sound switches; then `settings` has it.
bool takeSoundOption(std::string_view argument, Settings& settings);
// Sets one of the sound switches, or the lock, as a command line or a
// settings file asks: a pace asks for the reading too, and ends the other pace.
void setSoundSwitch(Settings& settings, bool Settings::*setting, bool on);

}  // namespace kit
