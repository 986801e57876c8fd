// The sound system's own complaints. On a machine whose sound is not set up
// (no card, a lab's thin client) ALSA writes a dozen lines of "cannot find
// card" to the error output each time the audio device is opened: at every
// start of every lesson, on the pupil's terminal or in the session's log.
// They say nothing the lessons do not already handle (they are silent), so
// they are let through only when asked for.
#pragma once

namespace platform {

// Set (to anything but empty) to let the sound system's messages through:
// the launcher's --verbose sets it, and the lessons it starts inherit it.
inline constexpr const char* kVerboseVariable = "FRACTIONS_VERBOSE";

// Before the audio device is first opened: ALSA's messages go nowhere unless
// kVerboseVariable is set. Without ALSA's library there is nothing to quiet.
void quietSoundSystemMessages();

}  // namespace platform
