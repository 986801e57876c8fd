// A lesson that dies by a signal (a copy damaged inside, a crash of ours)
// would take the pupil's only window with it and say nothing. So the launcher
// does not replace itself with a lesson: it starts the lesson in a child
// process and waits for it, and the lesson hands back through it over a
// private socket. When the lesson dies by a signal instead, or cannot be
// started at all, the launcher starts again with the block it handed over,
// at the lesson menu, and says what happened; what the lesson stored stays
// stored, as every store is whole before it is said to be kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Names the lesson's end of the socket in the lesson started.
inline constexpr const char* kWatcherVariable = "FRACTIONS_WATCHER_FD";

// The launcher's side: starts `program` with the hand-over `bytes` in a child
// process and waits, passing the ending signals on to it. Then this process
// becomes what the child handed over to, or ends as the child ended; when
// the child died by another signal, or its program could not be started,
// this process becomes `launcher` again with `bytes`, and stoppedLesson says
// why there. Returns only when that last start failed, with the reason.
std::string startWatched(const std::string& program, std::string_view bytes,
                         const std::string& launcher);

// The lesson's side, at its start: takes the watcher's socket named by
// kWatcherVariable, if it is one, and removes the variable, so that nothing
// the lesson starts inherits either.
void takeWatcher();

// Hands `bytes` for `program` to the watching launcher. True when it took
// them: the caller then ends at once. False when nothing watches (the caller
// replaces itself with the program, as ever).
bool handToWatcher(const std::string& program, std::string_view bytes);

// In a launcher started again by its watch: what became of the lesson, for
// the pupil to read. Nothing in any other start. Removes what said it.
std::optional<std::string> stoppedLesson();

}  // namespace platform
