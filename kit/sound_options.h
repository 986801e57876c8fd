// The command-line switches of sound and speech, for whichever program reads
// the command line (the launcher): they set the settings that travel on.
#pragma once

#include <string_view>

#include "kit/shared_block.h"

namespace kit {

inline constexpr const char* kSoundOptionsUsage =
    "  --mute          start with the sound off (no beep, no reading aloud); F3 turns it on\n"
    "  --speech        start reading aloud; F2 turns it off\n"
    "  --slow-speech   read aloud, at the slower pace\n";

// True when `argument` is one of the sound switches; then `settings` has it.
bool takeSoundOption(std::string_view argument, Settings& settings);

}  // namespace kit
