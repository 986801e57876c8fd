// Settings a computer room decides for every pupil. The room's file locks
// them by name,
//
//   locked = mute, printer, data
//
// and `sound-locked = yes` there makes the room's sound (mute and the lock
// itself) the room's too. A locked setting keeps the room's value whatever
// the pupil's own file or the command line says; each line or option passed
// over is told to the technician, never silently dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "classfiles/settings_file.h"

namespace classfiles {

// The names `locked =` takes, in the order the manual lists them.
std::vector<std::string_view> lockableSettings();

// Adds the names of a `locked =` line's value to `options.locked`. Returns
// what was wrong with it ("no setting is called ..."), the rest still taken.
std::vector<std::string> takeLockedLine(std::string_view value, Options& options);

// Every setting the room holds: those it locked by name, and its sound when
// its sound is locked.
std::vector<std::string> lockedSettings(const Options& room);

// Puts back each setting `room` locks that `options` changed, and names
// those put back. A locked printer also stops a printer given on the command
// line from being remembered.
std::vector<std::string> holdRoomSettings(const Options& room, Options& options);

}  // namespace classfiles
