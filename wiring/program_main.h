// Wiring for each program's main: receive the hand-over from the private
// channel, open the window where the last program's closed, run, hand over.
#pragma once

#include "kit/kit.h"
#include "kit/shared_block.h"
#include "wiring/program_session.h"
#include "wiring/received_handover.h"

namespace wiring {

// The hand-over from the private channel (receiveHandOverBytes).
ReceivedHandOver receiveHandOver();

// Returns the process's exit code. Without a hand-over (or with a damaged
// one) a program says, on the error output and in a window until a key, to
// start the lessons from the launcher, and returns 2; the launcher
// (mayStartFresh) starts with an empty block.
int programMain(const kit::ProgramProfile& profile, bool mayStartFresh, kit::Settings freshSettings,
                const ProgramFactory& make, const ProgramStart& start);
// The same with the hand-over already received, for a program that must know
// before its window opens whether one came (the launcher chooses its data
// folder by it).
int programMain(const kit::ProgramProfile& profile, bool mayStartFresh, kit::Settings freshSettings,
                ReceivedHandOver received, const ProgramFactory& make, const ProgramStart& start);
// The same for one of the lessons' programs (wiring/programs.h).
int programMain(const ProgramParts& parts, kit::Settings freshSettings);
int programMain(const ProgramParts& parts, kit::Settings freshSettings, ReceivedHandOver received);

}  // namespace wiring
