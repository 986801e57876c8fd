// fractions-voice: the voice's library in a process of its own, which the
// desktop's lessons start to read aloud (platform/desktop/voice_protocol.h).
#include "platform/desktop/voice_helper.h"

int main(int argc, char** argv) { return platform::runVoiceHelper(argc, argv); }
