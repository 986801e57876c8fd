// The journal's appends, made while the record file is held, so that the
// journal and the record file change together for every writer of the class
// folder: desktop drills, the class server and the browser's own store.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/console.h"
#include "kit/journal.h"
#include "platform/posix_io.h"

namespace kit {

namespace {

[[noreturn]] void failJournal(const std::string& what, const std::string& name, int error) {
  throw FileError(what + " \"" + name + "\": " + std::strerror(error));
}

// The bytes of the journal just before `end`, as many as tell one journal
// from another; nothing when they cannot be read.
std::optional<std::string> tailBefore(int fd, std::uint64_t end) {
  constexpr std::uint64_t kTail = 64;
  const std::uint64_t from = end > kTail ? end - kTail : 0;
  std::string tail(static_cast<std::size_t>(end - from), '\0');
  ssize_t got;
  do {
    got = ::pread(fd, tail.data(), tail.size(), static_cast<off_t>(from));
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(tail.size())) return std::nullopt;
  return tail;
}

}  // namespace

bool Console::appendResult(const std::string& journalName, const TestResult& result,
                           JournalIndex* index) {
  return appendResults(journalName, std::span<const TestResult>(&result, 1), index).front();
}

std::vector<bool> Console::appendResults(const std::string& journalName,
                                         std::span<const TestResult> results, JournalIndex* index) {
  if (fd_ < 0 || textFile_)
    throw FileError("cannot keep a result in the journal: no record file is open");
  for (const TestResult& result : results) {
    if (const std::string why = resultRefusal(result); !why.empty())
      throw FileError("cannot keep a result in the journal \"" + journalName + "\": " + why);
  }
  if (const platform::Result<void> brought = device_.files().fileToBeRead(journalName); !brought)
    throw FileError("cannot read the journal \"" + journalName + "\": " + brought.reason());
  // A link planted at its name is not followed: the journal is the class's own file.
  const platform::OwnedFd journal(platform::openMakingIfMissing(
      folderFd(), journalName, O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (journal.get() < 0) failJournal("cannot open the journal", journalName, errno);
  struct stat status {};
  if (const std::string why = platform::plainFileRefusal(journal.get(), status); !why.empty())
    throw FileError("cannot use the journal \"" + journalName + "\": " + why);

  JournalIndex fresh;
  JournalIndex& known = index != nullptr ? *index : fresh;
  // Only ever appended to: what was read of the same file stands, and only
  // what others appended since is read. A file made anew is read whole.
  // A journal written over in place (a class restored from a backup) is the
  // same file, but not what was read of it.
  if (known.device != status.st_dev || known.inode != status.st_ino ||
      known.scanned > static_cast<std::uint64_t>(status.st_size) ||
      tailBefore(journal.get(), known.scanned) != known.tail) {
    known.clear();
    known.device = status.st_dev;
    known.inode = status.st_ino;
  }
  const auto note = [&known](const JournalEntry& entry, long) { known.note(entry); };
  const auto mark = [&known](const JournalMark& noted, long) { known.mark(noted); };
  JournalScanner scanner(
      note, [](long, const std::string&) {}, known.nextLine);
  scanner.onMark(mark);
  if (!scanJournalFile(journal.get(), static_cast<off_t>(known.scanned), scanner))
    failJournal("cannot read the journal", journalName, errno);
  known.scanned += scanner.wholeBytes();
  known.nextLine = scanner.nextLine();
  known.tail = tailBefore(journal.get(), known.scanned).value_or("");

  const auto size = static_cast<std::uint64_t>(status.st_size);
  const bool torn = size > known.scanned;
  std::string bytes;
  if (size == 0) bytes = kJournalHeader;
  // A line cut short at the end (a kill mid-write) stays a line of its own,
  // named by the report, and never runs into this one.
  if (torn) bytes += '\n';
  const std::size_t linesAt = bytes.size();
  JournalAppend plan = planAppend(known, results);
  const std::vector<bool>& newest = plan.newest;
  bytes += plan.lines;
  if (bytes.size() == linesAt) return newest;

  // One write for all of them: a journal is never left with a part of a line
  // in between two whole ones.
  ssize_t written;
  do {
    written = ::write(journal.get(), bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  const int error = errno;
  if (written != static_cast<ssize_t>(bytes.size())) {
    // A full disk lets only a part in: the journal goes back to its length,
    // so that it never ends in a part of a line this wrote.
    if (written > 0) static_cast<void>(::ftruncate(journal.get(), status.st_size));
    known.clear();
    if (written < 0) failJournal("cannot write to the journal", journalName, error);
    throw FileError("cannot write to the journal \"" + journalName + "\": only " +
                    std::to_string(written) + " of " + std::to_string(bytes.size()) +
                    " bytes were written (is the disk full?)");
  }
  if (::fdatasync(journal.get()) != 0) {
    known.clear();
    failJournal("cannot write to the journal", journalName, errno);
  }
  if (const platform::Result<void> kept = device_.files().linesAppended(
          journalName, static_cast<std::int64_t>(status.st_size), bytes);
      !kept) {
    known.clear();
    throw FileError("cannot keep the journal \"" + journalName + "\": " + kept.reason());
  }
  known.scanned = size + bytes.size();
  known.nextLine = plan.lineCount + known.nextLine + (size == 0 ? 1 : 0) + (torn ? 1 : 0);
  known.tail = tailBefore(journal.get(), known.scanned).value_or("");
  return newest;
}

void Console::writeRecords(std::span<const std::pair<long, std::string>> records) {
  if (fd_ < 0 || textFile_) throw FileError("cannot write a record: no record file is open");
  struct stat before {};
  if (::fstat(fd_, &before) != 0) failJournal("cannot tell the length of file", fileName_, errno);
  const auto undo = [&] {
    // Records appended to a full disk: the file goes back to its length, so
    // that it still holds whole records only.
    struct stat after {};
    if (::fstat(fd_, &after) == 0 && after.st_size > before.st_size)
      static_cast<void>(::ftruncate(fd_, before.st_size));
  };
  std::vector<std::string> wholes;
  for (const auto& [number, record] : records) {
    if (number < 1 || number > kMaxRecords)
      throw FileError("record file \"" + fileName_ + "\" has no record number " +
                      std::to_string(number));
    std::string& whole =
        wholes.emplace_back(record.substr(0, static_cast<std::size_t>(recordLength_)));
    whole.resize(static_cast<std::size_t>(recordLength_), ' ');
    const off_t offset = static_cast<off_t>(number - 1) * recordLength_;
    // Each in one call, so that a record is never half old and half new.
    ssize_t written;
    do {
      written = ::pwrite(fd_, whole.data(), whole.size(), offset);
    } while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(whole.size())) {
      const int error = written < 0 ? errno : ENOSPC;
      undo();
      failJournal("cannot write to record file", fileName_, error);
    }
  }
  // One sync for them all, before any is said to be kept.
  if (::fdatasync(fd_) != 0) failJournal("cannot write to record file", fileName_, errno);
  for (std::size_t i = 0; i < wholes.size(); ++i) {
    const off_t offset = static_cast<off_t>(records[i].first - 1) * recordLength_;
    if (const platform::Result<void> kept =
            device_.files().recordWritten(fileName_, offset, wholes[i]);
        !kept)
      throw FileError("cannot keep the record in record file \"" + fileName_ +
                      "\": " + kept.reason());
  }
}

}  // namespace kit
