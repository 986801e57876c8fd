// The voice helper's side (platform/desktop/voice_protocol.h): fractions-voice
// is this and nothing else.
#pragma once

namespace platform {

// Makes samples for the texts read from standard input, onto standard
// output, for the lesson whose process number is the one argument; ends
// when the lesson does, at its input's end, or at an ending signal. Started
// any other way it says what it is for and ends with status 2.
int runVoiceHelper(int argc, char** argv);

}  // namespace platform
