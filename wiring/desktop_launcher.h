// The launcher's start on the desktop, step by step: its main calls these in
// turn. Each step either lets the start go on or ends it with what to say.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wiring/launcher_start.h"
#include "wiring/received_handover.h"

namespace wiring {

// `fractions serve ...` and `fractions school ...`: the class server's
// executable in this process's place, given the options after the command
// (and "school" before them). Returns only when it could not be started,
// with the exit status.
int startServer(int argc, char** argv);

// What the launcher calls itself in its messages: the command the user ran,
// "fractions" through the installed link. A lesson hands back to the launcher
// by its file's name ("menu"), so the first start leaves the name in the
// environment, where a start that was handed back finds it.
std::string commandName(const char* argv0, bool handedBack);

// What the pupil is told of how this start came about: a lesson of the
// package from before an update handed back (the launcher starts afresh), or
// a lesson that died or could not start sent the pupil back (`stoppedLesson`,
// from the lesson watch; said only with a block that arrived whole).
void noteHowItCameBack(LauncherStart& start, const ReceivedHandOver& received,
                       const std::optional<std::string>& stoppedLesson);

// What a step has the launcher say, on which output, and whether it ends it.
struct Said {
  std::optional<int> status;  // set: the launcher ends with it
  std::string out;            // for the standard output
  std::string err;            // for the error output
};
// Writes what was said, and gives the status when the launcher ends there.
std::optional<int> tell(const Said& said);

// What is answered before anything else is looked at: the warnings of the
// settings read, then a bad option (with the usage), --help or --version
// (`version` is the package's), each of which ends the launcher.
Said answerAtOnce(const LauncherStart& start, const std::string& command, std::string_view version);

// Everything that stands once the options are known: the lessons it starts
// learn whether to be verbose, a settings file left aside by a kill goes,
// a printer given on the command line is remembered in `settingsFile` (the
// user's own: the room's files are the technician's), the printer chosen is
// asked of CUPS (not in a start handed back: the lesson asked already), and
// the data folder is chosen, the one the lesson ran in when handed back.
void settleStart(LauncherStart& start, bool handedBack, const std::filesystem::path& settingsFile,
                 const std::string& command);

// --check-settings: for the technician, every fault of the settings and what
// they come to; the status is 1 on any fault.
Said settingsCheck(const LauncherStart& start);

// The teacher's and the technician's commands, which end the launcher
// without its lessons: the report in its forms, the records rebuilt, another
// machine's results added, a student removed or renamed, a backup and a
// restore. Nothing when none was asked for; a data folder there is none of
// ends it too, said in the window when the lessons were to start.
std::optional<int> runClassCommand(const LauncherStart& start, const std::string& command);

// The data folder the lessons keep their files in, opened and named to them:
// a class folder the room's settings name must be there already (the
// technician makes it with its group and modes), the user's own is made; one
// no file can be made in is refused, and a folder gone under a lesson that
// handed back is waited for when the records are needed. What a program
// killed at the wrong moment left aside there goes. Nothing when the lessons
// may start; else the exit status, said in the window too.
std::optional<int> enterDataFolder(const LauncherStart& start, bool handedBack,
                                   const std::string& command);

// The launcher cannot start: said in its window too, with what else went
// wrong at the start (a settings line may be why).
void sayCannotStart(const std::string& why, const std::vector<std::string>& notes);

}  // namespace wiring
