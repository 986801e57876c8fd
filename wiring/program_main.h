// Wiring for each program's main: receive the hand-over from the private
// channel, open the window where the last program's closed, run, hand over.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/shared_block.h"
#include "platform/class_folder.h"
#include "wiring/program_session.h"
#include "wiring/received_handover.h"

namespace wiring {

// The hand-over from the private channel (receiveHandOverBytes).
ReceivedHandOver receiveHandOver();

// Started from the desktop's menu, a program's error output goes nowhere a
// student looks: what stops it before its first screen, or instead of it, is
// said in a window too, in the lessons' own style. Opens a window titled as
// `profile` says, draws with `draw` on a cleared screen and waits for a key.
// Returns that key; "" when the window was closed, or when none could be
// opened (the error output has said it already). Print Screen keeps its
// pictures in `classFolder` when the program was handed one; else in the
// folder it was started in, the only one it has.
std::string showInWindow(const kit::ProgramProfile& profile,
                         const std::function<void(kit::Kit&)>& draw,
                         platform::ClassFolder* classFolder = nullptr);

// What stops a program, for showInWindow (kit::drawMessage).
using kit::drawMessage;
using WindowMessage = kit::MessageScreen;
// Both: the message in a window until a key.
void sayInWindow(const kit::ProgramProfile& profile, const WindowMessage& message,
                 platform::ClassFolder* classFolder = nullptr);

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
// `name` names the program in its messages ("" for its profile's title): the
// launcher says the command it was started by.
int programMain(const ProgramParts& parts, kit::Settings freshSettings, ReceivedHandOver received,
                const std::string& name = "");

}  // namespace wiring
