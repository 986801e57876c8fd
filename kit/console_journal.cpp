// The journal's appends, made while the record file is held, so that the
// journal and the record file change together for every writer of the class
// folder: desktop drills, the class server and the browser's own store.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "kit/console.h"
#include "kit/journal.h"
#include "platform/posix_io.h"

namespace kit {

namespace {

[[noreturn]] void failJournal(const std::string& what, const std::string& name, int error) {
  throw FileError(what + " \"" + name + "\": " + std::strerror(error));
}

}  // namespace

bool Console::appendResult(const std::string& journalName, const TestResult& result,
                           JournalIndex* index) {
  if (fd_ < 0 || textFile_)
    throw FileError("cannot keep a result in the journal: no record file is open");
  if (const std::string why = resultRefusal(result); !why.empty())
    throw FileError("cannot keep a result in the journal \"" + journalName + "\": " + why);
  if (const std::optional<std::string> failed = device_.files().fileToBeRead(journalName))
    throw FileError("cannot read the journal \"" + journalName + "\": " + *failed);
  // A link planted at its name is not followed: the journal is the class's own file.
  const platform::OwnedFd journal(platform::openMakingIfMissing(
      AT_FDCWD, journalName, O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (journal.get() < 0) failJournal("cannot open the journal", journalName, errno);
  struct stat status {};
  if (const std::string why = platform::plainFileRefusal(journal.get(), status); !why.empty())
    throw FileError("cannot use the journal \"" + journalName + "\": " + why);

  JournalIndex fresh;
  JournalIndex& known = index != nullptr ? *index : fresh;
  // Only ever appended to: what was read of the same file stands, and only
  // what others appended since is read. A file made anew is read whole.
  if (known.device != status.st_dev || known.inode != status.st_ino ||
      known.scanned > static_cast<std::uint64_t>(status.st_size)) {
    known.clear();
    known.device = status.st_dev;
    known.inode = status.st_ino;
  }
  JournalScanner scanner([&known](const JournalEntry& entry, long) { known.note(entry); },
                         [](long, const std::string&) {}, known.nextLine);
  if (!scanJournalFile(journal.get(), static_cast<off_t>(known.scanned), scanner))
    failJournal("cannot read the journal", journalName, errno);
  known.scanned += scanner.wholeBytes();
  known.nextLine = scanner.nextLine();

  const std::string pupil = pupilOf(result);
  const auto before = known.latest.find(std::string_view(pupil));
  const std::int64_t milliseconds = stampMilliseconds(result.time).value_or(0);
  const bool newest = before == known.latest.end() || milliseconds >= before->second;
  const auto bits = idBits(result.id);
  if (bits && known.ids.count(*bits) != 0) return newest;

  std::string bytes;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  const bool torn = size > known.scanned;
  if (size == 0) bytes = kJournalHeader;
  // A line cut short at the end (a kill mid-write) stays a line of its own,
  // named by the report, and never runs into this one.
  if (torn) bytes += '\n';
  const std::string line = journalLine(result);
  bytes += line;
  ssize_t written;
  do {
    written = ::write(journal.get(), bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  const int error = errno;
  if (written != static_cast<ssize_t>(bytes.size())) {
    // A full disk lets only a part in: the journal goes back to its length,
    // so that it never ends in a part of a line this wrote.
    if (written > 0) static_cast<void>(::ftruncate(journal.get(), status.st_size));
    if (written < 0) failJournal("cannot write to the journal", journalName, error);
    throw FileError("cannot write to the journal \"" + journalName + "\": only " +
                    std::to_string(written) + " of " + std::to_string(bytes.size()) +
                    " bytes were written (is the disk full?)");
  }
  if (::fdatasync(journal.get()) != 0) failJournal("cannot write to the journal", journalName, errno);
  if (const std::optional<std::string> failed = device_.files().linesAppended(
          journalName, static_cast<std::int64_t>(status.st_size), bytes))
    throw FileError("cannot keep the journal \"" + journalName + "\": " + *failed);

  // What this wrote is known without reading it again.
  JournalScanner own([&known](const JournalEntry& entry, long) { known.note(entry); },
                     [](long, const std::string&) {});
  own.feed(line);
  known.scanned = size + bytes.size();
  known.nextLine += 1 + (size == 0 ? 1 : 0) + (torn ? 1 : 0);
  return newest;
}

}  // namespace kit
