/*
 * Reads and writes one class's record file, journal and user file in its folder. Calls made for a
 * pupil use a kit::Console made for that call, after the checks that need no file; calls for the
 * whole class work on descriptors and take a lock on the record file where contents are read or
 * replaced. A test result takes a longer way: keepResult queues it in together_, which hands
 * batches to keepTogether, and that writes journal and records in one go. Each way to the files
 * first makes sure the folder can be reached, and trouble with folder or file reaches a pupil's
 * call as a 503.
 */
#include "server/class_records.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "classfiles/journal_report.h"
#include "classfiles/records.h"
#include "kit/console.h"
#include "platform/data_folder.h"
#include "platform/posix_io.h"

namespace server {

namespace {

// The whole records of the open record file, byte for byte.
std::string wholeRecords(kit::Console& console) {
  // Whole division leaves out an unfinished record at the end: a file three and a half records
  // long gives 3. Records are numbered from 1, so the loop includes count.
  const long count = console.fileLength() / kit::kRecordLength;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(count) * kit::kRecordLength);
  for (long number = 1; number <= count; ++number)
    bytes += console.readRecord(static_cast<double>(number));
  return bytes;
}

Outcome refused(int status, std::string reason) { return {status, std::move(reason)}; }

// user.dat holds one line; a file past this is none the drill wrote.
constexpr std::size_t kMostUserFile = 64 << 10;

// When `name` in the folder was last written: the file's own time, not that
// of a file a planted link leads to; 0 for none.
std::time_t changedAt(const platform::ClassFolder& folder, const char* name) {
  struct stat status {};
  // Anything but a regular file counts as none, so a link, a folder or a pipe under this name
  // gives 0 as a missing file does.
  if (::fstatat(folder.fd(), name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
    return 0;
  return status.st_mtime;
}

}  // namespace

// Hands `bytes` the part of the record file that recordsSeenBy picks for `pupil`, which is passed
// on as it came. `bytes` is emptied first, so a refusal never leaves an earlier view in it.
Outcome ClassRecords::viewFor(const Pupil* pupil, std::string& bytes) {
  bytes.clear();
  if (const auto reached = folder_.reach(); !reached) return refused(503, reached.reason());
  // Looking makes no file: a teacher may point the server at a lab's folder.
  struct stat status {};
  if (::fstatat(folder_.fd(), platform::kRecordFileName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT)
      return refused(503, std::string("the record file cannot be read: ") + std::strerror(errno));
    // No test taken yet, unless the folder went in the meantime.
    if (const auto reached = folder_.reach(); !reached) return refused(503, reached.reason());
    // A class without a record file is a success with an empty view, not an error.
    return {};
  }
  try {
    auto console = std::make_unique<kit::Console>(device_);
    console->openRecordFile(platform::kRecordFileName, kit::kRecordLength);
    // All records are copied out, so the file can be closed before the picking starts.
    const std::string whole = wholeRecords(*console);
    console->closeFile();
    bytes = recordsSeenBy(pupil, whole);
    return {};
  } catch (const kit::FileError& fault) {
    bytes.clear();
    return refused(503, fault.what());
  }
}

// Refuses in two steps: recordRefusal judges the request alone, before the folder is touched,
// while placeRefusal needs the records as they stand and so runs once the file is open, just
// before the write.
Outcome ClassRecords::writeRecord(const Pupil& pupil, long number, std::string_view record) {
  if (Outcome refusal = recordRefusal(pupil, number, record); refusal.status != 200) return refusal;
  if (const auto reached = folder_.reach(); !reached) return refused(503, reached.reason());
  try {
    auto console = std::make_unique<kit::Console>(device_);
    console->openRecordFile(platform::kRecordFileName, kit::kRecordLength);
    // Returning from here writes nothing; the console goes with its unique_ptr.
    if (Outcome refusal = placeRefusal(pupil, number, wholeRecords(*console));
        refusal.status != 200)
      return refusal;
    console->writeRecord(static_cast<double>(number), record);
    console->closeFile();
    return {};
  } catch (const kit::FileError& fault) {
    return refused(503, fault.what());
  }
}

// The line is parsed into `mine` before it is queued, so a bad line is refused alone and never
// joins a batch.
Outcome ClassRecords::keepResult(const Pupil& pupil, std::string_view line) {
  KeptTogether::Waiting mine;
  if (Outcome refusal = resultOfLine(pupil, line, mine.result); refusal.status != 200)
    return refusal;
  // `mine` lives on this stack and the batch points to it, so keep must not return before the
  // batch that holds it is done; its outcome is read right after.
  together_.keep(mine, [this](const KeptTogether::Batch& batch) { keepTogether(batch); });
  return mine.outcome;
}

// Keeps all results of a batch with one opening of the record file: three waiting results cost one
// reading of the records, one append call and one writeRecords call. A failure is given to every
// waiting entry alike; on success their outcomes stay as they were.
void ClassRecords::keepTogether(const KeptTogether::Batch& batch) {
  if (const auto reached = folder_.reach(); !reached) {
    for (KeptTogether::Waiting* each : batch) each->outcome = refused(503, reached.reason());
    return;
  }
  try {
    auto console = std::make_unique<kit::Console>(device_);
    console->openRecordFile(platform::kRecordFileName, kit::kRecordLength);
    std::string whole = wholeRecords(*console);
    std::vector<kit::TestResult> results;
    for (const KeptTogether::Waiting* each : batch) results.push_back(each->result);
    // The journal must come first: `newest`, which appendResults returns, is what keepResults
    // needs to work out the records. The record file stays open across both steps.
    const std::vector<bool> newest = console->appendResults(
        platform::journalNameFor(platform::kRecordFileName), results, &journal_);
    const std::vector<std::pair<long, std::string>> changed = keepResults(whole, results, newest);
    // Only the records that keepResults returned, each with its number, are written, not the whole
    // file.
    console->writeRecords(changed);
    console->closeFile();
  } catch (const kit::FileError& fault) {
    for (KeptTogether::Waiting* each : batch) each->outcome = refused(503, fault.what());
  } catch (const std::exception& fault) {
    // Whatever else went wrong, the results that waited get an answer, and
    // the next ones a writer.
    for (KeptTogether::Waiting* each : batch) each->outcome = refused(500, fault.what());
  }
}

// `bytes` only serves the check: what is written is the key and name of `pupil`, never the bytes
// sent.
Outcome ClassRecords::writeUserFile(const Pupil& pupil, std::string_view bytes) {
  if (Outcome refusal = userFileRefusal(pupil, bytes); refusal.status != 200) return refusal;
  if (const auto reached = folder_.reach(); !reached) return refused(503, reached.reason());
  try {
    auto console = std::make_unique<kit::Console>(device_);
    console->openTextFileForWriting(platform::kUserFileName);
    console->writeTextLine(pupil.key, pupil.name);
    console->closeFile();
    return {};
  } catch (const kit::FileError& fault) {
    return refused(503, fault.what());
  }
}

// Gathers the three files and their times. A record file or journal that cannot be read does not
// fail the call; its reason travels in recordsProblem or journalProblem.
platform::Result<ClassFiles> ClassRecords::files() {
  if (const auto reached = folder_.reach(); !reached) return reached.failure();
  // A save holds the record file's lock while it writes both files: the
  // shared one, taken on a descriptor of its own, waits for it to end.
  const platform::Result<platform::OwnedFd> held =
      folder_.openFile(platform::kRecordFileName, O_RDONLY);
  // Without a plain record file there is nothing to lock, and the reading goes on. `held` lives to
  // the end of the function, so the lock also covers the times taken last.
  if (held) {
    struct stat status {};
    if (platform::plainFileRefusal(held->get(), status).empty()) {
      int locked;
      do {
        // A signal can break the wait off with EINTR, so it is taken up again.
        locked = ::flock(held->get(), LOCK_SH);
      } while (locked != 0 && errno == EINTR);
    }
  }
  classfiles::ClassBytes bytes = classfiles::readClassBytes(folder_.path());
  ClassFiles files;
  files.records = std::move(bytes.records);
  files.journal = std::move(bytes.journal);
  files.recordsProblem = std::move(bytes.recordsProblem);
  files.journalProblem = std::move(bytes.journalProblem);
  // A failed read, as of a missing user file, leaves userFile empty and is not reported.
  if (platform::Result<std::string> user =
          folder_.readSmallFile(platform::kUserFileName, kMostUserFile))
    files.userFile = std::move(*user);
  timesInto(files);
  return files;
}

// Fills in only the times and the place, without reading or locking. Empty records and journal
// here mean not looked at, not missing.
platform::Result<ClassFiles> ClassRecords::times() {
  if (const auto reached = folder_.reach(); !reached) return reached.failure();
  ClassFiles files;
  timesInto(files);
  return files;
}

void ClassRecords::timesInto(ClassFiles& files) const {
  files.recordsChanged = changedAt(folder_, platform::kRecordFileName);
  files.journalChanged = changedAt(folder_, platform::kJournalFileName);
  // The folder itself, not the links that led to it.
  std::error_code failed;
  const std::filesystem::path real = std::filesystem::canonical(folder_.path(), failed);
  // When the real path cannot be found, the path as given still names the folder.
  files.where = failed ? folder_.path().string() : real.string();
}

namespace {

// `name` in the folder replaced whole by `bytes` (written aside, synced and
// moved into place), or removed when there are none; "" or why not.
std::string replaceAside(const platform::ClassFolder& folder, const char* name,
                         const std::optional<std::string>& bytes) {
  if (!bytes) {
    // A file already missing counts as removed, so asking twice succeeds.
    if (::unlinkat(folder.fd(), name, 0) != 0 && errno != ENOENT)
      return folder.pathOf(name) + " cannot be removed: " + std::strerror(errno);
    return "";
  }
  platform::AsideFile aside;
  // The order matters: the bytes are synced before the name moves to them, so a crash leaves
  // either the old file or the whole new one. The chain stops at the first step that fails.
  if (!aside.create(folder.fd(), name, 0666) || !platform::writeAll(aside.fd(), *bytes) ||
      ::fdatasync(aside.fd()) != 0 || !aside.close() || !aside.replace(name))
    return folder.pathOf(name) + " cannot be written: " + std::strerror(errno);
  return "";
}

}  // namespace

// Puts the given files in place of the class's own; one that is absent in `files` is removed from
// the folder. The size check comes before anything is opened, so a torn record file changes
// nothing. Journal and user file go first and the records last, all under one exclusive lock.
platform::Result<void> ClassRecords::replaceFiles(const ClassFiles& files) {
  if (const auto reached = folder_.reach(); !reached) return reached.failure();
  if (files.records && files.records->size() % kit::kRecordLength != 0)
    return platform::fail("a record file holds whole records of " +
                          std::to_string(kit::kRecordLength) + " bytes");
  const std::string recordPath = folder_.pathOf(platform::kRecordFileName);
  // Made when missing, because the lock needs a file to sit on. O_NOFOLLOW refuses a link, and
  // O_NONBLOCK keeps the open from hanging on a special file, which plainFileRefusal then turns
  // away.
  const platform::OwnedFd held(
      platform::openMakingIfMissing(folder_.fd(), platform::kRecordFileName,
                                    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (held.get() < 0) return platform::fail(recordPath + ": " + std::strerror(errno));
  struct stat status {};
  if (const std::string why = platform::plainFileRefusal(held.get(), status); !why.empty())
    return platform::fail(recordPath + ": " + why);
  int locked;
  do {
    // Waits until the shared locks taken in files() are gone, and holds new ones off until this
    // descriptor closes.
    locked = ::flock(held.get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return platform::fail(recordPath + ": " + std::strerror(errno));
  for (const auto& [name, bytes] : {std::pair{platform::kJournalFileName, &files.journal},
                                    std::pair{platform::kUserFileName, &files.userFile}}) {
    // The pairs hold pointers to the optionals, so no contents are copied, and an absent one
    // reaches replaceAside as a removal.
    if (const std::string why = replaceAside(folder_, name, *bytes); !why.empty())
      return platform::fail(why);
  }
  const std::string records = files.records.value_or("");
  // The record file is rewritten in place, not moved aside like the others: the lock belongs to
  // this very file, and a new one under the name would not carry it. Cutting comes after writing:
  // going from ten records to four, the first four are overwritten and the other six dropped.
  if (::lseek(held.get(), 0, SEEK_SET) != 0 || !platform::writeAll(held.get(), records) ||
      ::ftruncate(held.get(), static_cast<off_t>(records.size())) != 0 ||
      ::fdatasync(held.get()) != 0)
    return platform::fail(recordPath + ": " + std::strerror(errno));
  // No record file before the first test: none is left where the class had none.
  if (!files.records && ::unlinkat(folder_.fd(), platform::kRecordFileName, 0) != 0 &&
      errno != ENOENT)
    return platform::fail(recordPath + " cannot be removed: " + std::strerror(errno));
  return {};
}

}  // namespace server
