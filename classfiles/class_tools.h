// The technician's and the teacher's tools for a data folder, from the
// command line: a pupil removed or renamed, and the whole class backed up and
// restored. Each works under the record file's lock, as the drill does, so
// that none meets a result being written, and none loses one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace classfiles {

struct Told {
  int status = 0;    // the command's exit code: 0, or 1 when nothing was done
  std::string text;  // what was done, or why not: one line or more, each ended
};

// Removes the records of the student `who` names: a student number or a
// name, as typed at the sign-in (UTF-8). The records must all be one
// student's (the same number and name); a text that names two students
// removes nothing and lists them. The class's journal notes the removal
// first (kit/journal.h), so that records made again from it leave the
// student out.
Told removeStudent(const std::filesystem::path& dataFolder, std::string_view who);

// Gives the student `who` names (as above) the name `newName`, which the
// sign-in would take, stored cut as the drill stores it. Refused when
// another record already has that number and name: the two would be one.
// The journal notes it, as it notes a removal.
Told renameStudent(const std::filesystem::path& dataFolder, std::string_view who,
                   std::string_view newName);

// Copies the data folder's files (the record file, the journal, user.dat,
// and what is in printouts/ and screenshots/) into the new folder `to`, made
// for this account alone, while the record file is held under its lock.
Told backUpClass(const std::filesystem::path& dataFolder, const std::filesystem::path& to);

// Puts the records, the journal and user.dat of the backup `from` back into
// the data folder, in place under the record file's lock, and copies back
// each printout the folder no longer has. The journal it replaces is kept as
// results.log.old. A backup whose record file is not whole sound records, or
// whose journal is no journal, is refused whole.
Told restoreClass(const std::filesystem::path& dataFolder, const std::filesystem::path& from);

}  // namespace classfiles
