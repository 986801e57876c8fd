// Small helpers over POSIX file descriptors, shared by the file services, the
// print spool, the screenshots and the hand-over channel.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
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
inline bool writeAll(int fd, const void* bytes, std::size_t size) {
  return writeAll(fd, std::string_view(static_cast<const char*>(bytes), size));
}

// Reads exactly `size` bytes; false (errno set, or 0 at the end) if it could not.
inline bool readAll(int fd, void* bytes, std::size_t size) {
  char* at = static_cast<char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = 0;
      return false;
    }
    at += n;
    size -= static_cast<std::size_t>(n);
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
inline int openWithoutWaiting(int folder, const char* path, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = ::openat(folder, path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
inline int openWithoutWaiting(const char* path, int flags, mode_t mode = 0666) {
  return openWithoutWaiting(AT_FDCWD, path, flags, mode);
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

// In a class folder any pupil may put a link where a file of ours stands,
// to a classmate's own file say: what we open there by name is opened with
// O_NOFOLLOW, and a link in its place is refused as a named pipe is. Why
// opening `name` (under `folder`, a descriptor or AT_FDCWD) so failed with
// `error`: "it is a link, not a plain file" when a link stands there, else
// the system's reason.
inline std::string openRefusal(int folder, const char* name, int error) {
  struct stat status {};
  if (error == ELOOP && ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(status.st_mode))
    return "it is a link, not a plain file";
  return std::strerror(error);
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

// --- Class folders ------------------------------------------------------------
// A class may share one data folder between its pupils' accounts: a folder of
// the class's group that the group may write to, setgid so that what is made
// in it keeps that group. Under the usual umask what one pupil's program makes
// there would be closed to the next pupil, whose result could then not be
// stored. So, as the shared repositories of version-control tools do,
// whatever is made in a group-writable folder gets group read and write (a
// folder also group search, and the setgid bit of the folder it is in),
// whatever the umask. Only what the program has itself just made is changed,
// never a file that was there before; in a folder the group may not write
// to, modes stay as the umask or a default ACL makes them.

// The folder part of `name` ("." when it has none).
inline std::string folderPartOf(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// Whether what is made at `name` (under `folder`, a descriptor of a folder or
// AT_FDCWD) lands in a folder its group may write to.
inline bool inClassFolder(int folder, const std::string& name, struct stat& parent) {
#if defined(__EMSCRIPTEN__)
  // The page's files belong to no account.
  static_cast<void>(folder);
  static_cast<void>(name);
  static_cast<void>(parent);
  return false;
#else
  return ::fstatat(folder, folderPartOf(name).c_str(), &parent, 0) == 0 &&
         S_ISDIR(parent.st_mode) && (parent.st_mode & S_IWGRP) != 0;
#endif
}
inline bool inClassFolder(int folder, const std::string& name) {
  struct stat parent {};
  return inClassFolder(folder, name, parent);
}

// Opens the file or folder `fd`, which this program has just made at `name`
// (as for inClassFolder), to the class when it lies in a class folder. A mode
// that cannot be set leaves it as it was made: its maker can still use it.
inline void shareWithClass(int fd, int folder, const std::string& name) {
  struct stat parent {};
  if (!inClassFolder(folder, name, parent)) return;
  struct stat made {};
  if (::fstat(fd, &made) != 0) return;
  const mode_t was = made.st_mode & 07777;
  mode_t mode = was | S_IRGRP | S_IWGRP;
  // A sticky class folder's own folders are sticky too: what one pupil
  // printed no other may delete.
  if (S_ISDIR(made.st_mode)) mode |= S_IXGRP | (parent.st_mode & (S_ISGID | S_ISVTX));
  if (mode != was) static_cast<void>(::fchmod(fd, mode));
}

// --- Files written aside ------------------------------------------------------
// A data folder may be a classroom's shared folder, where anyone can plant a
// link under a name we write. So no file is ever opened for writing by its
// own name: it is made new under a hidden name beside it (O_EXCL never follows
// a link) and moved to its name once whole, which replaces a link there
// instead of writing through it, and shows no reader a half-written file.
// `folder` is a descriptor of the folder the names are in, or AT_FDCWD for
// names that are paths as given.

// What marks an aside file as the lessons' own among a folder's hidden files.
inline constexpr std::string_view kAsideMark = ".fractions-";

// Creates the new file for `name` (which may hold a folder part) under a
// hidden name of its own, ".NAME.fractions-PID-N.part", stored in `asideName`, opened
// with `flags` (O_WRONLY, or O_RDWR and the like) and shared with the class
// in a class folder. Returns its descriptor, or -1 with errno set.
inline int createAside(int folder, const std::string& name, mode_t mode, std::string& asideName,
                       int flags = O_WRONLY) {
  const std::size_t slash = name.rfind('/');
  const std::size_t baseAt = slash == std::string::npos ? 0 : slash + 1;
  const std::string prefix = name.substr(0, baseAt) + "." + name.substr(baseAt) +
                             std::string(kAsideMark) + std::to_string(::getpid()) + "-";
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    asideName = prefix + std::to_string(attempt) + ".part";
    int fd;
    do {
      fd = ::openat(folder, asideName.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    // A name left by an earlier run that ended early: take the next one.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      asideName.clear();
    } else {
      shareWithClass(fd, folder, name);
    }
    return fd;
  }
  asideName.clear();
  errno = EEXIST;
  return -1;
}

// Whether `name` is one that createAside gives, and the process it gave it.
inline bool asideNameOf(std::string_view name, pid_t& pid) {
  constexpr std::string_view kEnd = ".part";
  if (name.size() <= kEnd.size() + 1 || name.front() != '.' || !name.ends_with(kEnd)) return false;
  name.remove_suffix(kEnd.size());
  const std::size_t mark = name.rfind(kAsideMark);
  const std::size_t dash = name.rfind('-');
  // A name of its own before the mark, then PID-N.
  if (mark == std::string_view::npos || mark < 2 || dash == std::string_view::npos ||
      dash < mark + kAsideMark.size())
    return false;
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::size_t pidAt = mark + kAsideMark.size();
  const std::string_view pidText = name.substr(pidAt, dash - pidAt);
  if (!digits(pidText) || !digits(name.substr(dash + 1))) return false;
  const auto [end, error] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  return error == std::errc{} && end == pidText.data() + pidText.size() && pid > 0;
}

// Removes from the folder `folder` what createAside made for a run that ended
// before the file got its name (a kill, a power cut): regular files of its
// pattern, the lessons' mark in it, of this account, whose process is not
// running on this machine. Whatever else a class folder holds (a teacher's
// file of a like name, another pupil's) is not ours to remove. A file is written
// aside for a moment only, so one still changed within the last minute is
// left too: a folder shared over the network also holds other machines'
// files, whose processes are not ours to see.
inline void removeStaleAsideFiles(int folder) {
  const int listed = ::dup(folder);
  if (listed < 0) return;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return;
  }
  ::rewinddir(entries);
  const std::time_t recent = std::time(nullptr) - 60;
  while (const dirent* entry = ::readdir(entries)) {
    pid_t pid = 0;
    if (!asideNameOf(entry->d_name, pid)) continue;
    // Alive: ours to use, or another account's (EPERM).
    if (::kill(pid, 0) == 0 || errno == EPERM) continue;
    struct stat status {};
    if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || status.st_mtime > recent)
      continue;
    ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(entries);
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
  const bool made = ::mkdir(path.c_str(), 0777) == 0;
  if (!made && errno != EEXIST) return -1;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
    struct stat status {};
    errno = ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) ? ELOOP : ENOTDIR;
  }
  if (fd >= 0 && made) shareWithClass(fd, AT_FDCWD, path);
  return fd;
}

// Opens `name` (under `folder`, as for createAside) with `flags`, which hold
// no O_CREAT, and makes the file first when it is missing, as O_CREAT would:
// mode 0666 less the umask, or what a default ACL gives. In a class folder a
// new file is made aside and given its name only once it is shared, so that
// no other account finds it closed. Returns the descriptor, or -1 with errno
// set.
inline int openMakingIfMissing(int folder, const std::string& name, int flags) {
  const auto openRetrying = [&](int extra) {
    int fd;
    do {
      fd = ::openat(folder, name.c_str(), flags | extra, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
  };
  int fd = openRetrying(0);
  if (fd >= 0 || errno != ENOENT) return fd;
  if (inClassFolder(folder, name)) {
    std::string asideName;
    fd = createAside(folder, name, 0666, asideName, flags & ~O_CREAT);
    if (fd < 0) return -1;
    if (moveToFreeName(folder, asideName, name)) return fd;
    const int error = errno;
    ::close(fd);
    ::unlinkat(folder, asideName.c_str(), 0);
    errno = error;
    if (error != EEXIST) return -1;
  } else {
    fd = openRetrying(O_CREAT | O_EXCL);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  // Made by another program meanwhile, or a link to a file not there yet:
  // opened as O_CREAT alone opens it.
  return openRetrying(O_CREAT);
}

// A descriptor closed when it goes out of scope.
class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.release();
    }
    return *this;
  }
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // The descriptor, no longer closed here.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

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
