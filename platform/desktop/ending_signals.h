// SIGTERM, SIGHUP and SIGINT end a program promptly, whatever it waits on,
// and through its normal way out: the handler only notes the signal and makes
// a pipe readable, which every wait of the program (the window's event wait,
// the printer's) watches; the program then closes up as when its window is
// closed, and ends at last by the signal itself (endByEndingSignal), so that
// whoever sent it sees it obeyed. A signal never cuts a file: every file is
// written between waits, and the program ends only at one.
#pragma once

#include <signal.h>

namespace platform {

// Installs the handlers, once per process, and unblocks the signals: a
// signal that came while the program before this one was starting it waits
// pending across the exec, and is taken here.
void catchEndingSignals();

// The first ending signal that came, or 0.
int endingSignal();

// Readable from the first ending signal on, for ever: a wait polls it with
// its own descriptors. Nobody reads it. -1 before catchEndingSignals.
int endingSignalFd();

// The ending signals, for a thread that must leave them to the others or a
// stretch that must hold them back.
sigset_t endingSignalSet();

// When an ending signal came: ends the process by it, with the signal's own
// default action. Returns when none came.
void endByEndingSignal();
// Ends the process by `signal`'s default action, as a process it watched ended.
[[noreturn]] void endBySignal(int signal);

// Whether `signal` is one of the ending signals.
bool isEndingSignal(int signal);

}  // namespace platform
