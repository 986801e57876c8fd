#include "classfiles/class_tools.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "classfiles/records.h"
#include "kit/console.h"
#include "kit/journal.h"
#include "kit/shared_block.h"
#include "platform/data_folder.h"
#include "platform/key_text.h"
#include "platform/posix_io.h"

namespace classfiles {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRecordBytes = kit::kRecordLength;
constexpr auto kKeyField = static_cast<std::size_t>(kKeyWidth);
constexpr auto kNameField = static_cast<std::size_t>(kNameWidth);
constexpr auto kSignInLimit = static_cast<std::size_t>(kNameLimit);
constexpr std::size_t kMaxFileBytes = static_cast<std::size_t>(kit::kMaxRecords) * kRecordBytes;

Told refused(std::string why) { return {1, std::move(why) + "\n"}; }

std::string errnoText() { return std::strerror(errno); }

std::string_view fieldOf(std::string_view record, std::size_t at, std::size_t width) {
  std::string_view field = record.substr(at, width);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field;
}

std::string shownStudent(std::string_view record) {
  const std::string key = codePage437ToUtf8(fieldOf(record, 0, kKeyField));
  const std::string name = codePage437ToUtf8(fieldOf(record, kKeyField, kNameField));
  return key.empty() ? name : name + " (" + key + ")";
}

std::string padded(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

// The record file, opened and locked: exclusive to change it, shared to copy it.
class LockedRecords {
 public:
  // Empty `problem` when it is held; a missing file is made only when asked.
  LockedRecords(const fs::path& path, bool exclusive, bool makeIfMissing) {
    // Never through a link a pupil planted in the class folder.
    fd_ = makeIfMissing ? platform::openMakingIfMissing(
                              AT_FDCWD, path.string(),
                              O_RDWR | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC)
                        : platform::openWithoutWaiting(
                              path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_NOFOLLOW);
    if (fd_ < 0) {
      const int error = errno;
      missing = error == ENOENT;
      problem = path.string() + (error == ELOOP ? ": " : " cannot be opened: ") +
                platform::openRefusal(AT_FDCWD, path.c_str(), error);
      return;
    }
    if (const platform::Result<void> fit = kit::checkRecordFile(fd_, kit::kRecordLength); !fit) {
      problem = path.string() + ": " + fit.reason();
      return;
    }
    int locked;
    do {
      locked = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      problem = path.string() + " cannot be locked: " + errnoText();
      return;
    }
    if (std::string why = platform::readWholePlainFile(fd_, kMaxFileBytes, bytes); !why.empty())
      problem = path.string() + ": " + why;
    else if (bytes.size() % kRecordBytes != 0)
      problem = path.string() + " does not hold whole records (" + std::to_string(bytes.size()) +
                " bytes): see fractions --report";
  }
  ~LockedRecords() {
    if (fd_ >= 0) ::close(fd_);  // and the lock with it
  }
  LockedRecords(const LockedRecords&) = delete;
  LockedRecords& operator=(const LockedRecords&) = delete;

  // Writes `replacement` over the file, in place: a drill waiting for the
  // lock holds this file open, and must find the new records in it, not in
  // a file that has left its name.
  bool rewrite(std::string_view replacement) {
    if (::lseek(fd_, 0, SEEK_SET) != 0 || !platform::writeAll(fd_, replacement) ||
        ::ftruncate(fd_, static_cast<off_t>(replacement.size())) != 0 || ::fsync(fd_) != 0) {
      problem = errnoText();
      return false;
    }
    bytes = replacement;
    return true;
  }

  std::string problem;
  bool missing = false;
  std::string bytes;

 private:
  int fd_ = -1;
};

// The class's journal, noting what a tool did to the records while the record
// file's lock is held: a rebuild of the records from the journal then does
// the same. A folder with no journal has no test that could bring a pupil
// back, and is left without one.
class JournalNote {
 public:
  explicit JournalNote(fs::path path) : path_(std::move(path)) {}
  ~JournalNote() {
    if (fd_ >= 0) ::close(fd_);
  }
  JournalNote(const JournalNote&) = delete;
  JournalNote& operator=(const JournalNote&) = delete;

  // "" when `line` is at the journal's end, synced, or there is no journal;
  // else why not, the journal as it was.
  std::string append(const std::string& line) {
    fd_ = platform::openWithoutWaiting(path_.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW);
    if (fd_ < 0) {
      const int error = errno;
      if (error == ENOENT) return "";
      return path_.string() +
             " cannot be opened: " + platform::openRefusal(AT_FDCWD, path_.c_str(), error);
    }
    struct stat status {};
    if (std::string why = platform::plainFileRefusal(fd_, status); !why.empty())
      return path_.string() + ": " + why;
    before_ = status.st_size;
    std::string bytes = before_ == 0 ? kit::kJournalHeader : "";
    // A line a kill cut short stays a line of its own.
    char last = '\n';
    if (before_ > 0 && ::pread(fd_, &last, 1, before_ - 1) == 1 && last != '\n') bytes += '\n';
    bytes += line;
    if (!platform::writeAll(fd_, bytes) || ::fdatasync(fd_) != 0) {
      const std::string why = path_.string() + " cannot be written: " + errnoText();
      undo();
      return why;
    }
    noted_ = true;
    return "";
  }
  // The note taken back: the records it was about were not changed.
  void undo() {
    if (fd_ >= 0 && before_ >= 0) static_cast<void>(::ftruncate(fd_, before_));
    noted_ = false;
  }
  bool noted() const { return noted_; }

 private:
  fs::path path_;
  int fd_ = -1;
  off_t before_ = -1;
  bool noted_ = false;
};

std::string now() { return kit::journalStamp(std::chrono::system_clock::now()); }

// The numbers of the records `who` names: its student number, else its name,
// each as stored. Empty, with `why`, when it names none or two students.
std::vector<std::size_t> recordsOf(std::string_view bytes, std::string_view who, std::string& why) {
  int dropped = 0;
  const std::string typed = platform::utf8ToCodePage437(who, dropped);
  if (typed.empty() || dropped != 0) {
    why = "\"" + kit::shownText(who) + "\" is no student number or name the sign-in takes";
    return {};
  }
  const std::size_t count = bytes.size() / kRecordBytes;
  const auto matching = [&](std::size_t at, std::size_t width) {
    std::vector<std::size_t> found;
    const std::string stored = padded(typed, width);
    const std::string_view wanted = fieldOf(stored, 0, width);
    for (std::size_t i = 0; i < count; ++i)
      if (fieldOf(bytes.substr(i * kRecordBytes, kRecordBytes), at, width) == wanted)
        found.push_back(i);
    return found;
  };
  std::vector<std::size_t> found = matching(0, kKeyField);
  if (found.empty()) found = matching(kKeyField, kNameField);
  if (found.empty()) {
    why = "no student has the number or the name \"" + kit::shownText(who) + "\"";
    return {};
  }
  // Records of one student (the same number and name) go together: a record
  // written twice is still that student's.
  const std::string_view first = bytes.substr(found[0] * kRecordBytes, kKeyField + kNameField);
  for (std::size_t i : found) {
    if (bytes.substr(i * kRecordBytes, kKeyField + kNameField) == first) continue;
    why = "\"" + kit::shownText(who) + "\" names more than one student:";
    for (std::size_t j : found)
      why += "\n  " + shownStudent(bytes.substr(j * kRecordBytes, kRecordBytes));
    why += "\ngive the student's number, or the name where the number is shared";
    return {};
  }
  return found;
}

// The records of the student `who` names in the locked file, in `found`; or
// why nothing is `done`.
std::optional<Told> findStudent(const LockedRecords& file, const fs::path& dataFolder,
                                std::string_view who, const std::string& done,
                                std::vector<std::size_t>& found) {
  if (!file.problem.empty())
    return refused(file.missing ? "no student records in " + dataFolder.string() : file.problem);
  std::string why;
  found = recordsOf(file.bytes, who, why);
  if (found.empty()) return refused(why + "; nothing was " + done);
  return std::nullopt;
}

std::string recordsWord(std::size_t n) {
  return n == 1 ? "record" : std::to_string(n) + " records";
}

// Copies the plain file `from` to `to` (made, not replaced), keeping its
// mode and time; false with `why` set.
bool copyFile(const fs::path& from, const fs::path& to, std::string& why) {
  std::error_code code;
  fs::copy_file(from, to, fs::copy_options::none, code);
  if (code) {
    why = "cannot copy " + from.string() + " to " + to.string() + ": " + code.message();
    return false;
  }
  return true;
}

// Every plain file directly in `folder`, by name; a folder not there has none.
std::vector<fs::path> plainFilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code code;
  for (const auto& entry : fs::directory_iterator(folder, code))
    if (entry.is_regular_file(code) && !entry.is_symlink(code)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// What a backup holds besides the record file: user.dat and the results
// beside it at the top, and the folders' files.
constexpr const char* kCopiedFolders[] = {platform::kPrintoutsFolder, platform::kScreenshotsFolder};

// Far more than years of a class's tests; a longer file is no journal of ours.
constexpr std::size_t kMostJournalBytes = std::size_t{1} << 29;

// `bytes` written over the open file `fd` from its start, synced.
bool writeOver(int fd, std::string_view bytes) {
  return ::lseek(fd, 0, SEEK_SET) == 0 && platform::writeAll(fd, bytes) &&
         ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fdatasync(fd) == 0;
}

// The data folder's journal made `journal` (empty: the backup had none), in
// place while the record file's lock is held, as drills and the class server
// append to it; what it held before kept beside it as results.log.old, and
// in `old`. "" when done, with `told` saying so; else why not, the journal as
// it was.
std::string restoreJournal(const fs::path& dataFolder, const std::string& journal,
                           std::string& told, std::string& old) {
  const fs::path path = dataFolder / platform::kJournalFileName;
  std::error_code code;
  if (!fs::exists(fs::symlink_status(path, code)) && journal.empty()) return "";
  const platform::OwnedFd fd(platform::openMakingIfMissing(
      AT_FDCWD, path.string(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0)
    return path.string() +
           " cannot be opened: " + platform::openRefusal(AT_FDCWD, path.c_str(), errno);
  if (std::string why = platform::readWholePlainFile(fd.get(), kMostJournalBytes, old);
      !why.empty())
    return path.string() + ": " + why;
  const fs::path oldPath = dataFolder / (std::string(platform::kJournalFileName) + ".old");
  if (!old.empty() && old != journal) {
    platform::AsideFile aside;
    if (!aside.create(AT_FDCWD, oldPath, 0666) || !aside.writeAndClose(old) ||
        !aside.replace(oldPath))
      return "the journal it would replace cannot be kept as " + oldPath.string() + ": " +
             errnoText();
  }
  if (!writeOver(fd.get(), journal)) {
    const std::string why = path.string() + " cannot be written: " + errnoText();
    static_cast<void>(writeOver(fd.get(), old));
    return why;
  }
  long tests = 0;
  kit::JournalScanner count([&tests](const kit::JournalEntry&, long) { ++tests; },
                            [](long, const std::string&) {});
  count.feed(journal);
  told = journal.empty() ? "and no journal: the backup has none"
                         : "and " + path.string() + " (" + std::to_string(tests) +
                               (tests == 1 ? " test)" : " tests)");
  if (!old.empty() && old != journal) told += "; the journal it replaces is " + oldPath.string();
  told += "\n";
  return "";
}

}  // namespace

Told removeStudent(const fs::path& dataFolder, std::string_view who) {
  const fs::path path = dataFolder / platform::kRecordFileName;
  LockedRecords file(path, /*exclusive=*/true, /*makeIfMissing=*/false);
  std::vector<std::size_t> found;
  if (std::optional<Told> no = findStudent(file, dataFolder, who, "removed", found)) return *no;
  const std::string_view record = std::string_view(file.bytes).substr(found[0] * kRecordBytes);
  const std::string student = shownStudent(record.substr(0, kRecordBytes));
  std::string kept;
  for (std::size_t i = 0; i < file.bytes.size() / kRecordBytes; ++i)
    if (std::find(found.begin(), found.end(), i) == found.end())
      kept += file.bytes.substr(i * kRecordBytes, kRecordBytes);
  // The journal first: a record is never changed without its note.
  JournalNote note(dataFolder / platform::kJournalFileName);
  if (std::string why =
          note.append(kit::removalLine(now(), fieldOf(record, 0, kKeyField),
                                       fieldOf(record, kKeyField, kNameField), kit::thisPlace()));
      !why.empty())
    return refused(why + "; nothing was removed");
  if (!file.rewrite(kept)) {
    note.undo();
    return refused("cannot write " + path.string() + ": " + file.problem +
                   "; restore it from a backup if the report finds it damaged");
  }
  std::string text =
      "Removed " + student + "'s " + recordsWord(found.size()) + " from " + path.string() + "\n";
  if (note.noted())
    text += "results.log notes it: fractions --rebuild-records leaves the student out\n";
  return {0, text};
}

Told renameStudent(const fs::path& dataFolder, std::string_view who, std::string_view newName) {
  int dropped = 0;
  const std::string name = platform::utf8ToCodePage437(newName, dropped);
  const bool takes = !name.empty() && dropped == 0 && name.size() <= kSignInLimit &&
                     name.front() != ' ' && std::all_of(name.begin(), name.end(), [](char c) {
                       return fieldAccepts(FieldKind::Name, static_cast<unsigned char>(c));
                     });
  if (!takes)
    return refused("\"" + kit::shownText(newName) +
                   "\" is no name the sign-in takes (letters, blanks, hyphens, apostrophes and "
                   "full stops, up to 20); nothing was renamed");
  const fs::path path = dataFolder / platform::kRecordFileName;
  LockedRecords file(path, /*exclusive=*/true, /*makeIfMissing=*/false);
  std::vector<std::size_t> found;
  if (std::optional<Told> no = findStudent(file, dataFolder, who, "renamed", found)) return *no;
  std::string bytes = file.bytes;
  const std::string before = shownStudent(bytes.substr(found[0] * kRecordBytes, kRecordBytes));
  const std::string key(bytes.substr(found[0] * kRecordBytes, kKeyField));
  const std::string field = padded(name, kNameField);
  for (std::size_t i = 0; i < bytes.size() / kRecordBytes; ++i) {
    const bool other = std::find(found.begin(), found.end(), i) == found.end();
    if (other && bytes.substr(i * kRecordBytes, kKeyField + kNameField) == key + field)
      return refused(shownStudent(bytes.substr(i * kRecordBytes, kRecordBytes)) +
                     " has a record already: the two students would be one; nothing was renamed");
  }
  const std::string oldName(fieldOf(bytes.substr(found[0] * kRecordBytes), kKeyField, kNameField));
  for (std::size_t i : found) bytes.replace(i * kRecordBytes + kKeyField, kNameField, field);
  JournalNote note(dataFolder / platform::kJournalFileName);
  if (std::string why =
          note.append(kit::renameLine(now(), fieldOf(key, 0, kKeyField), oldName,
                                      fieldOf(field, 0, kNameField), kit::thisPlace()));
      !why.empty())
    return refused(why + "; nothing was renamed");
  if (!file.rewrite(bytes)) {
    note.undo();
    return refused("cannot write " + path.string() + ": " + file.problem +
                   "; restore it from a backup if the report finds it damaged");
  }
  std::string text = "Renamed " + before + " to " +
                     shownStudent(bytes.substr(found[0] * kRecordBytes, kRecordBytes)) + " in " +
                     path.string() + "\n";
  if (note.noted())
    text += "results.log notes it: fractions --rebuild-records keeps the new name\n";
  return {0, text};
}

Told backUpClass(const fs::path& dataFolder, const fs::path& to) {
  std::error_code code;
  if (fs::exists(fs::symlink_status(to, code)))
    return refused(to.string() + " is there already: a backup goes into a new folder");
  const fs::path record = dataFolder / platform::kRecordFileName;
  // Held while everything is copied: no drill writes a record meanwhile.
  LockedRecords file(record, /*exclusive=*/false, /*makeIfMissing=*/false);
  if (!file.problem.empty() && !file.missing) return refused(file.problem + "; nothing was copied");
  if (file.missing && !fs::is_directory(dataFolder, code))
    return refused("there is no data folder " + dataFolder.string());
  // The pupils' records: for this account alone.
  if (::mkdir(to.c_str(), 0700) != 0)
    return refused("cannot make " + to.string() + ": " + errnoText());
  std::string why;
  std::size_t copied = 0;
  for (const fs::path& from : plainFilesIn(dataFolder)) {
    std::string name = from.filename().string();
    // What a program left aside while writing is no part of the class.
    if (name.starts_with(".")) continue;
    // A drill in a sticky folder writes user.dat over in place under a lock
    // on it: the copy waits for a whole line.
    const platform::OwnedFd user(name == platform::kUserFileName
                                     ? platform::openWithoutWaiting(from.c_str(), O_RDONLY)
                                     : -1);
    if (user.get() >= 0) {
      while (::flock(user.get(), LOCK_SH) != 0 && errno == EINTR) {
      }
    }
    if (!copyFile(from, to / name, why)) return refused(why + "; the backup is not whole");
    ++copied;
  }
  for (const char* folder : kCopiedFolders) {
    const std::vector<fs::path> files = plainFilesIn(dataFolder / folder);
    if (files.empty()) continue;
    fs::create_directory(to / folder, code);
    for (const fs::path& from : files) {
      if (from.filename().string().starts_with(".")) continue;
      if (!copyFile(from, to / folder / from.filename(), why))
        return refused(why + "; the backup is not whole");
      ++copied;
    }
  }
  return {0, "Backed up " + dataFolder.string() + " to " + to.string() + ": " +
                 std::to_string(file.bytes.size() / kRecordBytes) + " student records, " +
                 std::to_string(copied) + " files\n"};
}

Told restoreClass(const fs::path& dataFolder, const fs::path& from) {
  const RecordFile backup = readRecordFile(from / platform::kRecordFileName);
  if (backup.missing)
    return refused(from.string() + " holds no " + platform::kRecordFileName +
                   ": it is no backup of a class; nothing was restored");
  std::vector<std::string> problems = problemsOf(backup);
  if (!problems.empty())
    return refused((from / platform::kRecordFileName).string() + ": " + problems.front() +
                   "; nothing was restored");
  std::string bytes;
  {
    const platform::OwnedFd fd(
        platform::openWithoutWaiting((from / platform::kRecordFileName).c_str(), O_RDONLY));
    if (fd.get() < 0 || !platform::readWholePlainFile(fd.get(), kMaxFileBytes, bytes).empty())
      return refused((from / platform::kRecordFileName).string() +
                     " cannot be read; nothing was restored");
  }
  // The journal the records were kept with; a backup of a class that had
  // none has none, and the folder's goes aside.
  std::string journal;
  const fs::path savedJournal = from / platform::kJournalFileName;
  const platform::OwnedFd journalIn(platform::openWithoutWaiting(savedJournal.c_str(), O_RDONLY));
  const bool hasJournal = journalIn.get() >= 0;
  if (!hasJournal && errno != ENOENT)
    return refused(savedJournal.string() + " cannot be opened: " + errnoText() +
                   "; nothing was restored");
  if (hasJournal) {
    if (std::string why = platform::readWholePlainFile(journalIn.get(), kMostJournalBytes, journal);
        !why.empty())
      return refused(savedJournal.string() + ": " + why + "; nothing was restored");
    if (!journal.empty() && !journal.starts_with(kit::kJournalHeader))
      return refused(savedJournal.string() +
                     " is no journal: it does not start with the journal's header; nothing was "
                     "restored");
  }
  std::error_code code;
  if (!fs::is_directory(dataFolder, code))
    return refused("there is no data folder " + dataFolder.string() +
                   ": make it for the class first; nothing was restored");
  const fs::path record = dataFolder / platform::kRecordFileName;
  LockedRecords file(record, /*exclusive=*/true, /*makeIfMissing=*/true);
  if (!file.problem.empty()) return refused(file.problem + "; nothing was restored");
  // Held while all three are written: no drill keeps a test in between, and
  // none finds the records of one day with the journal of another.
  std::string journalText;
  std::string replaced;
  if (std::string why = restoreJournal(dataFolder, journal, journalText, replaced); !why.empty())
    return refused(why + "; nothing was restored");
  if (!file.rewrite(bytes)) {
    // The journal goes back with the records it goes with.
    const platform::OwnedFd back(platform::openWithoutWaiting(
        (dataFolder / platform::kJournalFileName).c_str(), O_RDWR | O_NOFOLLOW));
    if (back.get() >= 0) static_cast<void>(writeOver(back.get(), replaced));
    return refused("cannot write " + record.string() + ": " + file.problem +
                   "; nothing was restored");
  }
  std::string text = "Restored " + std::to_string(bytes.size() / kRecordBytes) +
                     " student records to " + record.string() + " from " + from.string() + "\n" +
                     journalText;
  // user.dat in place too, under its lock, as a drill in a sticky folder writes it.
  std::string user;
  const platform::OwnedFd userIn(
      platform::openWithoutWaiting((from / platform::kUserFileName).c_str(), O_RDONLY));
  if (userIn.get() >= 0 && platform::readWholePlainFile(userIn.get(), 4096, user).empty()) {
    const platform::OwnedFd userOut(
        platform::openMakingIfMissing(AT_FDCWD, (dataFolder / platform::kUserFileName).string(),
                                      O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    int locked = -1;
    if (userOut.get() >= 0) {
      do {
        locked = ::flock(userOut.get(), LOCK_EX);
      } while (locked != 0 && errno == EINTR);
    }
    if (locked != 0 || !platform::writeAll(userOut.get(), user) ||
        ::ftruncate(userOut.get(), static_cast<off_t>(user.size())) != 0 ||
        ::fsync(userOut.get()) != 0)
      text += "user.dat was not restored: " + errnoText() + "\n";
  }
  // The printouts the folder has lost; those it has stay as they are.
  std::size_t printouts = 0;
  for (const char* folder : kCopiedFolders) {
    for (const fs::path& saved : plainFilesIn(from / folder)) {
      const fs::path there = dataFolder / folder / saved.filename();
      if (fs::exists(fs::symlink_status(there, code))) continue;
      const platform::Result<platform::OwnedFd> made =
          platform::openOwnFolder((dataFolder / folder).string());
      std::string why = made ? "" : there.string() + ": " + made.reason();
      if (!made || !copyFile(saved, there, why)) {
        text += "not restored: " + (why.empty() ? there.string() + ": " + errnoText() : why) + "\n";
        continue;
      }
      ++printouts;
    }
  }
  if (printouts > 0) text += "and " + std::to_string(printouts) + " printouts it no longer had\n";
  return {0, text};
}

}  // namespace classfiles
