// Small helpers over POSIX file descriptors, shared by the file services, the
// print spool, the screenshots and the hand-over channel.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

// Writes all of `bytes` at the file position, in as few calls as the system
// allows; returns false (errno set, or ENOSPC for a write that took nothing)
// if it could not.
inline bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// --- Files read without waiting ----------------------------------------------
// A name that should be a plain file may be anything: a named pipe, whose open
// waits for a writer for ever; a terminal, which would become this program's
// own; a device that never ends (a link to /dev/zero). These open and look
// first, and read only a plain file, and only as much as it may hold.

// Opens `path` with `flags` so that the open itself cannot wait or take a
// terminal, retrying when a signal interrupts it; -1 with errno set.
inline int openWithoutWaiting(const char* path, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// What stands at a name that is not a plain file, for a message.
inline const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

// "" when the open file `fd` is a plain file, its status in `status`; else
// why it is not one ("it is a named pipe, not a plain file").
inline std::string plainFileRefusal(int fd, struct stat& status) {
  if (::fstat(fd, &status) != 0)
    return std::string("what it is cannot be told: ") + std::strerror(errno);
  if (!S_ISREG(status.st_mode))
    return std::string("it is ") + kindOfFile(status.st_mode) + ", not a plain file";
  return "";
}

// Reads the whole of the open plain file `fd` from its start into `bytes`;
// "" when that worked, else why not: a read failed, or it holds (or grew to)
// more than `maxBytes`.
inline std::string readWholePlainFile(int fd, std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  struct stat status {};
  if (std::string why = plainFileRefusal(fd, status); !why.empty()) return why;
  const auto tooLong = [maxBytes](std::size_t size) {
    return "it is " + std::to_string(size) + " bytes long, and at most " +
           std::to_string(maxBytes) + " are read";
  };
  if (static_cast<std::size_t>(status.st_size) > maxBytes)
    return tooLong(static_cast<std::size_t>(status.st_size));
  // One byte more than the limit, to tell a file that grew from one that ends there.
  bytes.resize(maxBytes + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      bytes.clear();
      return std::string("it cannot be read: ") + std::strerror(error);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes) {
    bytes.clear();
    return tooLong(got);
  }
  bytes.resize(got);
  return "";
}

// --- Files written aside ------------------------------------------------------
// A data folder may be a classroom's shared folder, where anyone can plant a
// link under a name we write. So no file is ever opened for writing by its
// own name: it is made new under a hidden name beside it (O_EXCL never follows
// a link) and moved to its name once whole, which replaces a link there
// instead of writing through it, and shows no reader a half-written file.
// `folder` is a descriptor of the folder the names are in, or AT_FDCWD for
// names that are paths as given.

// Creates the new file for `name` (which may hold a folder part) under a
// hidden name of its own, stored in `asideName`. Returns its descriptor, or
// -1 with errno set.
inline int createAside(int folder, const std::string& name, mode_t mode, std::string& asideName) {
  const std::size_t slash = name.rfind('/');
  const std::size_t baseAt = slash == std::string::npos ? 0 : slash + 1;
  const std::string prefix =
      name.substr(0, baseAt) + "." + name.substr(baseAt) + "." + std::to_string(::getpid()) + "-";
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    asideName = prefix + std::to_string(attempt) + ".part";
    int fd;
    do {
      fd = ::openat(folder, asideName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    // A name left by an earlier run that ended early: take the next one.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) asideName.clear();
    return fd;
  }
  asideName.clear();
  errno = EEXIST;
  return -1;
}

// Moves the file written aside to `name`, replacing whatever stands there.
inline bool moveIntoPlace(int folder, const std::string& asideName, const std::string& name) {
  return ::renameat(folder, asideName.c_str(), folder, name.c_str()) == 0;
}

// Moves the file written aside to `name` only if nothing stands there (a link
// neither); false with EEXIST if something does.
inline bool moveToFreeName(int folder, const std::string& asideName, const std::string& name) {
#if defined(__EMSCRIPTEN__)
  // The page's in-memory files have neither renameat2 nor hard links; one
  // program runs at a time there, so nothing can come between the look and
  // the rename.
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(folder, asideName.c_str(), folder, name.c_str()) == 0;
#else
  if (::renameat2(folder, asideName.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot rename without replacing: a hard link gives
  // the same answer, as a new name never replaces an old one.
  if (::linkat(folder, asideName.c_str(), folder, name.c_str(), 0) != 0) return false;
  ::unlinkat(folder, asideName.c_str(), 0);
  return true;
#endif
}

// 0 when a file can be made in `folder` (a descriptor, or AT_FDCWD), else the
// errno that says why not: makes one under a hidden name and removes it. A
// folder such as /proc is there and can be entered, but keeps no file.
inline int folderRefusesFiles(int folder) {
  std::string name;
  const int fd = createAside(folder, "fractions-check", 0600, name);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlinkat(folder, name.c_str(), 0);
  return 0;
}

// Opens the folder `path` for the calls above, making it first when it is
// missing (its parent must be there). Anything there that is not a real
// folder is refused, a link to one too, so that no planted link sends our
// files elsewhere: -1 with errno ELOOP for a link, ENOTDIR for anything else
// that is not a folder, or the reason it could not be made or opened.
inline int openOwnFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
    struct stat status {};
    errno = ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) ? ELOOP : ENOTDIR;
  }
  return fd;
}

// A descriptor closed when it goes out of scope.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A file written aside that is removed again unless it was moved to its name.
class AsideFile {
 public:
  AsideFile() = default;
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;
  ~AsideFile() { discard(); }

  // False with errno set when it cannot be made.
  bool create(int folder, const std::string& name, mode_t mode) {
    discard();
    folder_ = folder;
    fd_ = createAside(folder, name, mode, asideName_);
    return fd_ >= 0;
  }
  int fd() const { return fd_; }

  // Writes and closes; a failing close can be the first sign of a full disk.
  bool writeAndClose(std::string_view bytes) {
    const bool written = writeAll(fd_, bytes);
    const int saved = errno;
    const bool closed = close();
    if (!written) errno = saved;
    return written && closed;
  }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

  // Moves the closed file to `name` if that is free (EEXIST if not), and
  // back aside from `name` again; each returns false with errno set.
  bool moveToFreeName(const std::string& name) {
    if (!platform::moveToFreeName(folder_, asideName_, name)) return false;
    placedName_ = name;
    return true;
  }
  bool moveBackAside() {
    if (!moveIntoPlace(folder_, placedName_, asideName_)) return false;
    placedName_.clear();
    return true;
  }
  // Moves the closed file to `name`, replacing whatever stands there, and
  // keeps it there; false with errno set.
  bool replace(const std::string& name) {
    if (!moveIntoPlace(folder_, asideName_, name)) return false;
    keep();
    return true;
  }
  // Once kept, the file stays at its name.
  void keep() { asideName_.clear(); }

  // Closes and removes a file not yet kept, leaving this ready to create another.
  void discard() {
    close();
    if (!asideName_.empty()) {
      ::unlinkat(folder_, placedName_.empty() ? asideName_.c_str() : placedName_.c_str(), 0);
    }
    asideName_.clear();
    placedName_.clear();
  }

 private:
  int folder_ = AT_FDCWD;
  int fd_ = -1;
  std::string asideName_;
  std::string placedName_;  // where it stands once moved, until kept
};

}  // namespace platform
