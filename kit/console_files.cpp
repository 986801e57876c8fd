#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kit/console.h"
#include "platform/class_folder.h"
#include "platform/file_store.h"
#include "platform/posix_io.h"

namespace kit {

namespace {

// Record files stay far below this; a larger record length is a caller's mistake.
constexpr int kMaxRecordLength = 1 << 16;
// Keeps every record's offset well inside off_t.
constexpr double kMaxRecordNumber = 1e9;
constexpr int kZoneWidth = 14;

std::string reason(int error) { return std::strerror(error); }

[[noreturn]] void fail(const std::string& what, const std::string& name, int error) {
  throw FileError(what + " \"" + name + "\": " + reason(error));
}

// Opens `name` in `folder`, retrying when a signal interrupts the call.
int openRetrying(int folder, const std::string& name, int flags) {
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

using platform::writeAll;

// In a sticky folder (a class folder that keeps pupils from deleting one
// another's files) a file another account made cannot be replaced: the text
// written aside is written over it in place instead, under a lock on it, so
// that two drills writing at once leave one whole line. Returns 0, or the
// errno of what failed; the aside file is removed either way.
int writeOverInPlace(int folder, const std::string& asideName, const std::string& name) {
  std::string text;
  int error = 0;
  {
    const platform::OwnedFd aside(
        openRetrying(folder, asideName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (aside.get() < 0 || !platform::readWholePlainFile(aside.get(), 1 << 16, text).empty())
      error = errno != 0 ? errno : EIO;
  }
  ::unlinkat(folder, asideName.c_str(), 0);
  if (error != 0) return error;
  const platform::OwnedFd fd(
      platform::openWithoutWaiting(folder, name.c_str(), O_WRONLY | O_NOFOLLOW));
  if (fd.get() < 0) return errno;
  struct stat status {};
  if (!platform::plainFileRefusal(fd.get(), status).empty()) return EPERM;
  int locked;
  do {
    locked = ::flock(fd.get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0 || !writeAll(fd.get(), text) ||
      ::ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0 || ::fsync(fd.get()) != 0)
    return errno;
  return 0;
}

}  // namespace

platform::Result<void> checkRecordFile(int fd, int recordLength) {
  struct stat status {};
  if (std::string why = platform::plainFileRefusal(fd, status); !why.empty())
    return platform::fail(std::move(why));
  const long long records = recordLength > 0 ? status.st_size / recordLength : 0;
  if (records > kMaxRecords) {
    return platform::fail(
        "it holds " + std::to_string(records) + " records, and a record file holds at most " +
        std::to_string(kMaxRecords) + ", far more than a school's students write");
  }
  return {};
}

void Console::openRecordFile(const std::string& name, int recordLength) {
  closeFile();
  if (name.empty()) throw FileError("cannot open a record file with an empty name");
  if (recordLength < 1 || recordLength > kMaxRecordLength) {
    throw FileError("cannot open record file \"" + name + "\" with records of " +
                    std::to_string(recordLength) + " bytes");
  }
  // A named pipe in its place must not hold the drill until a writer comes,
  // nor a terminal become the drill's own, nor a link planted in a class
  // folder lead our writes into someone else's file; a new file in a class
  // folder is made writable for the whole class.
  const int fd = platform::openMakingIfMissing(
      folderFd(), name, O_RDWR | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) {
    throw FileError("cannot use record file \"" + name +
                    "\": " + platform::openRefusal(folderFd(), name.c_str(), errno));
  }
  if (fd < 0) fail("cannot open record file", name, errno);
  bool heldByStore = false;
  const auto release = [&] {
    if (heldByStore) device_.files().recordFileClosed(name);
    ::flock(fd, LOCK_UN);
    ::close(fd);
  };
  const auto refuseUnfit = [&] {
    const platform::Result<void> fit = checkRecordFile(fd, recordLength);
    if (fit) return;
    release();
    throw FileError("cannot use record file \"" + name + "\": " + fit.reason());
  };
  // Before the lock, so that nothing waits on a device or a pipe.
  refuseUnfit();
  // Several classroom computers share one record file: the lock keeps a load
  // or a save whole while another machine works on the same file.
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    ::close(fd);
    fail("cannot lock record file", name, error);
  }
  // A store that keeps the file elsewhere holds it too, and brings the open
  // file up to what it keeps (another program may have written since).
  if (const platform::Result<void> taken = device_.files().recordFileOpened(name); !taken) {
    release();
    throw FileError("cannot open record file \"" + name + "\": " + taken.reason());
  }
  heldByStore = true;
  // Again under the lock: the length may have changed while this waited.
  refuseUnfit();
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    release();
    fail("cannot open record file", name, error);
  }
  fd_ = fd;
  fileName_ = name;
  recordLength_ = recordLength;
  textFile_ = false;
  // No read has yet failed to find a record.
  atEndOfFile_ = false;
}

namespace {

// The byte offset of record `recordNumber` (from 1), or a FileError for a
// number that names no record: a rounded 0 or a huge number must not wrap to
// some other record.
off_t recordOffset(double recordNumber, int recordLength, const std::string& name,
                   bool forWriting) {
  double whole = 0;
  if (std::isfinite(recordNumber)) {
    whole = std::floor(recordNumber);
    const double rest = recordNumber - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  }
  if (whole < 1 || whole > kMaxRecordNumber) {
    std::string shown = numberText(static_cast<float>(recordNumber));
    if (shown.front() == ' ') shown.erase(0, 1);
    throw FileError("record file \"" + name + "\" has no record number " + shown);
  }
  // A read past the last record finds the end of the file, as a search must;
  // a write there would make a file that no open takes any more.
  if (forWriting && whole > static_cast<double>(kMaxRecords)) {
    throw FileError("record file \"" + name + "\" is full: it holds at most " +
                    std::to_string(kMaxRecords) + " records");
  }
  return static_cast<off_t>(whole - 1) * recordLength;
}

}  // namespace

std::string Console::readRecord(double recordNumber) {
  if (fd_ < 0 || textFile_) throw FileError("cannot read a record: no record file is open");
  const off_t offset = recordOffset(recordNumber, recordLength_, fileName_, false);
  std::string record(static_cast<std::size_t>(recordLength_), '\0');
  std::size_t got = 0;
  while (got < record.size()) {
    const ssize_t n =
        ::pread(fd_, record.data() + got, record.size() - got, offset + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot read from record file", fileName_, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A part of a record at the end (a file whose length is not a whole number
  // of records) counts as no record, as the end of the file does.
  atEndOfFile_ = got < record.size();
  if (atEndOfFile_) return "";
  return record;
}

void Console::writeRecord(double recordNumber, std::string_view record) {
  if (fd_ < 0 || textFile_) throw FileError("cannot write a record: no record file is open");
  const off_t offset = recordOffset(recordNumber, recordLength_, fileName_, true);
  std::string whole(record.substr(0, static_cast<std::size_t>(recordLength_)));
  whole.resize(static_cast<std::size_t>(recordLength_), ' ');
  struct stat before {};
  if (::fstat(fd_, &before) != 0) fail("cannot tell the length of file", fileName_, errno);
  // One call, so that a record is never left half old and half new on the
  // disk; a short write (a full disk) is an error, not a retry.
  ssize_t written;
  do {
    written = ::pwrite(fd_, whole.data(), whole.size(), offset);
  } while (written < 0 && errno == EINTR);
  const int error = errno;
  if (written != static_cast<ssize_t>(whole.size())) {
    // A record appended to a full disk may get in only in part; the file
    // goes back to its old length so that it still holds whole records only.
    struct stat after {};
    if (::fstat(fd_, &after) == 0 && after.st_size > before.st_size)
      static_cast<void>(::ftruncate(fd_, before.st_size));
  }
  if (written < 0) fail("cannot write to record file", fileName_, error);
  if (static_cast<std::size_t>(written) != whole.size()) {
    throw FileError("cannot write to record file \"" + fileName_ + "\": only " +
                    std::to_string(written) + " of " + std::to_string(whole.size()) +
                    " bytes were written (is the disk full?)");
  }
  // On the disk before the drill goes on to show the result as kept, so that
  // a power cut afterwards cannot take it back.
  if (::fdatasync(fd_) != 0) fail("cannot write to record file", fileName_, errno);
  if (const platform::Result<void> kept = device_.files().recordWritten(fileName_, offset, whole);
      !kept)
    throw FileError("cannot keep the record in record file \"" + fileName_ +
                    "\": " + kept.reason());
}

long Console::fileLength() {
  if (fd_ < 0) throw FileError("cannot tell the length of a file: no file is open");
  struct stat status {};
  if (::fstat(fd_, &status) != 0) fail("cannot tell the length of file", fileName_, errno);
  return static_cast<long>(status.st_size);
}

void Console::openTextFileForWriting(const std::string& name) {
  closeFile();
  if (name.empty()) throw FileError("cannot open a text file with an empty name");
  struct stat status {};
  const bool there = ::fstatat(folderFd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  // A folder in its place can never be replaced: say so now, as opening it would.
  if (there && S_ISDIR(status.st_mode)) fail("cannot create text file", name, EISDIR);
  // A device (the null device, say) keeps nothing: it is written as it is,
  // not replaced by a file.
  if (there && (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) {
    const int fd = openRetrying(folderFd(), name, O_WRONLY | O_NOFOLLOW);
    if (fd < 0) fail("cannot create text file", name, errno);
    fd_ = fd;
    fileName_ = name;
    textFile_ = true;
    return;
  }
  // Written aside and moved to its name by closeFile: a link planted at the
  // name (to the record file, say) is replaced, never written through.
  platform::Result<platform::OwnedFd> made =
      platform::createAside(folderFd(), name, 0666, textFileAside_);
  if (!made) fail("cannot create text file", name, made.failure().error);
  fd_ = made->release();
  fileName_ = name;
  textFile_ = true;
}

std::string textFileLine(std::string_view first, std::string_view second) {
  std::string line(first);
  line.append(kZoneWidth - first.size() % kZoneWidth, ' ');
  line.append(second);
  line.append("\r\n");
  return line;
}

void Console::writeTextLine(std::string_view first, std::string_view second) {
  if (fd_ < 0 || !textFile_) throw FileError("cannot write a line: no text file is open");
  if (!writeAll(fd_, textFileLine(first, second))) {
    const int error = errno;
    const std::string name = fileName_;
    // What was written must not take the old file's place.
    dropTextFile();
    fail("cannot write to text file", name, error);
  }
}

void Console::closeFile() {
  if (fd_ < 0) return;
  if (textFile_ && !textFileAside_.empty()) {
    // On the disk before it takes the old file's name, so that a power cut
    // leaves the old file or the new one, never an empty one.
    int error = ::fsync(fd_) == 0 ? 0 : errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    const std::string name = fileName_;
    if (error == 0 && !platform::moveIntoPlace(folderFd(), textFileAside_, name)) {
      error = errno;
      if (error == EPERM || error == EACCES) {
        error = writeOverInPlace(folderFd(), textFileAside_, name);
        textFileAside_.clear();
      }
    }
    if (error != 0) {
      dropTextFile();
      fail("cannot write to text file", name, error);
    }
    textFileAside_.clear();
    fileName_.clear();
    textFile_ = false;
    if (const platform::Result<void> kept = device_.files().fileReplaced(name); !kept)
      throw FileError("cannot keep text file \"" + name + "\": " + kept.reason());
    return;
  }
  if (!textFile_) device_.files().recordFileClosed(fileName_);
  // Closing releases the lock too; unlocking first makes the release not wait
  // for the descriptor's last reference.
  if (!textFile_) ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  fileName_.clear();
  textFile_ = false;
}

int Console::folderFd() {
  platform::ClassFolder* folder = device_.classFolder();
  return folder != nullptr ? folder->fd() : AT_FDCWD;
}

void Console::dropTextFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!textFileAside_.empty()) ::unlinkat(folderFd(), textFileAside_.c_str(), 0);
  textFileAside_.clear();
  fileName_.clear();
  textFile_ = false;
}

}  // namespace kit
