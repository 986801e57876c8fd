// A class's files as bytes (server/store.h keeps them): what the teacher's
// reports read, whichever store they came from.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace server {

// A class's files as bytes, as a class folder holds them: what the
// teacher's reports read, and what export and import move unchanged.
struct ClassFiles {
  std::optional<std::string> records;   // the record file; nothing before the first test
  std::optional<std::string> journal;   // results.log, whole, its first line included
  std::optional<std::string> userFile;  // user.dat
  std::time_t recordsChanged = 0;       // when each was last written; 0 for none
  std::time_t journalChanged = 0;
  // Where they are, for a report's footer: a folder's real path, or the
  // database's name and the class.
  std::string where;
  // Why the record file or the journal could not be read, as the report
  // names it ("" when read, or when there is none): a folder may hold a link
  // or a pipe in its place; a database's are always read whole. The records
  // and the journal hold what was read before a read failed.
  std::string recordsProblem;
  std::string journalProblem;
};

}  // namespace server
