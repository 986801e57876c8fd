// A school moved whole between stores: out of whatever store the server
// uses into a school folder (`fractions school export DIR`), and from a
// school folder, or one lab's class folder, into the store in use
// (`fractions school import DIR`). Written against the Store interface
// alone, so that it moves a school from class folders into a database and
// back the same way.
//
// The bytes of each class's record file, journal and user.dat are moved as
// they are: a journal with damage (a line cut short, one edited by hand)
// keeps what it holds, and the teacher's report shows its problems after the
// move as before it. What is found wrong is said, never mended on the way.
// A record file that is not whole records is exported as it is, but not
// imported: the import is refused, naming the file, before anything changes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "server/store.h"

namespace server {

// What a move did, a line each, and what it found wrong in the files it
// moved as they are (a journal's faulty line, a record file cut short).
struct Moved {
  std::vector<std::string> done;
  std::vector<std::string> found;
};

// The school in `store` written as a school folder at `into`, as
// `fractions serve --school` uses one: its three files and a class folder
// named by each class's code. `into` is made, or is an empty folder; it is
// written aside and moved into place, so that a failure leaves nothing at
// `into` that looks like a school.
platform::Result<Moved> exportSchool(Store& store, const std::filesystem::path& into);

struct ImportChoice {
  std::filesystem::path from;
  // One class folder, as this class; nothing for a school folder.
  std::optional<std::string> asCode;
  std::string name;  // the class's name with asCode; its code when empty
  // A class or teacher the store has already takes the imported one's
  // name, files, password and administrator's flag; without it such a
  // class or teacher is refused and nothing is imported.
  bool replace = false;
};

// What `choice` names, read whole before anything is changed, then added to
// `store`'s book in one step and each class's files replaced. A failure on
// the way puts the store back as it was.
platform::Result<Moved> importIntoStore(Store& store, const ImportChoice& choice);

// Whether `command` is one of these.
bool isMovingCommand(const std::string& command);

// The usage lines of these commands, for `fractions school`'s own.
extern const char* const kMovingUsage;

// An export or an import as its command line says it.
struct MoveCommand {
  bool exporting = false;
  std::filesystem::path exportInto;
  ImportChoice import;
};

// `rest`, the words after `command`, read before any store is opened: the
// move, or nothing with why said on the standard error and `status` the
// exit status (2 a command line it does not take, 1 refused).
std::optional<MoveCommand> readMovingCommand(const std::string& command,
                                             const std::vector<std::string>& rest, int& status);
// The move done in `store`, what it did said on the standard error; its exit
// status: 0 done, 1 refused.
int runMovingCommand(Store& store, const MoveCommand& move);

// Both: `fractions school export|import ...` in `store`.
int movingMain(Store& store, const std::string& command, const std::vector<std::string>& rest);

}  // namespace server
