/*
 * Wraps POSIX calls for reading, making and replacing files in folders that several programs and
 * accounts may use at once. Where the folder is group-writable, a missing file is made under a
 * hidden aside name beside its final one, given the group's rights and only then renamed. The
 * aside name carries its maker's process number, by which removeStaleAsideFiles later tells
 * leftovers from files in use. Failures come back through errno, a Result or a short reason text;
 * an empty text from the plain-file checks means success.
 */
#include "platform/posix_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace platform {

// A write may take only part of the bytes, so the rest is offered again until none are left. A
// write that takes nothing yet reports no error becomes ENOSPC, so that the loop ends and the
// caller finds a reason in errno.
bool writeAll(int fd, std::string_view bytes) {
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

bool writeAll(int fd, const void* bytes, std::size_t size) {
  return writeAll(fd, std::string_view(static_cast<const char*>(bytes), size));
}

// False with errno 0 means the data ended before size bytes came; another errno is a real read
// error. Bytes read until then stay in the buffer.
bool readAll(int fd, void* bytes, std::size_t size) {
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

// O_NONBLOCK keeps the opening of a named pipe with no writer from hanging, and O_NOCTTY keeps a
// terminal from becoming the program's controlling one. The descriptor stays non-blocking
// afterwards.
int openWithoutWaiting(int folder, const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(folder, path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int openWithoutWaiting(const char* path, int flags, mode_t mode) {
  return openWithoutWaiting(AT_FDCWD, path, flags, mode);
}

const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

std::string plainFileRefusal(int fd, struct stat& status) {
  if (::fstat(fd, &status) != 0)
    return std::string("what it is cannot be told: ") + std::strerror(errno);
  if (!S_ISREG(status.st_mode))
    return std::string("it is ") + kindOfFile(status.st_mode) + ", not a plain file";
  return "";
}

std::string openRefusal(int folder, const char* name, int error) {
  struct stat status {};
  if (error == ELOOP && ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(status.st_mode))
    return "it is a link, not a plain file";
  return std::strerror(error);
}

std::string readWholePlainFile(int fd, std::size_t maxBytes, std::string& bytes) {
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

// "a/b/" gives "a", "/b" gives "/", and a bare "b" or an empty name gives ".".
std::string folderPartOf(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

bool inClassFolder(int folder, const std::string& name, struct stat& parent) {
#if defined(__EMSCRIPTEN__)
  // The page's files belong to no account.
  static_cast<void>(folder);
  static_cast<void>(name);
  static_cast<void>(parent);
  return false;
#else
  // A class folder is known by one sign, the group's write bit on the folder that holds the name.
  return ::fstatat(folder, folderPartOf(name).c_str(), &parent, 0) == 0 &&
         S_ISDIR(parent.st_mode) && (parent.st_mode & S_IWGRP) != 0;
#endif
}

bool inClassFolder(int folder, const std::string& name) {
  struct stat parent {};
  return inClassFolder(folder, name, parent);
}

void shareWithClass(int fd, int folder, const std::string& name) {
  struct stat parent {};
  if (!inClassFolder(folder, name, parent)) return;
  struct stat made {};
  if (::fstat(fd, &made) != 0) return;
  const mode_t was = made.st_mode & 07777;
  // The umask may have taken the group's rights at creation, so they are added: a file at 0600
  // becomes 0660, and a folder at 0755 under a 03770 parent becomes 03775.
  mode_t mode = was | S_IRGRP | S_IWGRP;
  // A sticky class folder's own folders are sticky too: what one pupil
  // printed no other may delete.
  if (S_ISDIR(made.st_mode)) mode |= S_IXGRP | (parent.st_mode & (S_ISGID | S_ISVTX));
  if (mode != was) static_cast<void>(::fchmod(fd, mode));
}

Result<OwnedFd> createAside(int folder, const std::string& name, mode_t mode,
                            std::string& asideName, int flags) {
  const std::size_t slash = name.rfind('/');
  const std::size_t baseAt = slash == std::string::npos ? 0 : slash + 1;
  // The aside file lies in the same folder as the final name, since a rename cannot cross file
  // systems. For "jobs/a.txt" and process 42 the first try is "jobs/.a.txt", the mark, then
  // "42-1.part".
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
      const int error = errno;
      asideName.clear();
      return failWithError(error);
    }
    shareWithClass(fd, folder, name);
    return OwnedFd(fd);
  }
  asideName.clear();
  return failWithError(EEXIST);
}

bool asideNameOf(std::string_view name, pid_t& pid) {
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
  // A number too large for pid_t fails here, and 0 is refused because kill would take it as the
  // caller's whole process group.
  return error == std::errc{} && end == pidText.data() + pidText.size() && pid > 0;
}

void removeStaleAsideFiles(int folder) {
  // closedir closes the descriptor it was given, so a duplicate is used and the caller's folder
  // stays open. Both share one read position, hence the rewind.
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
    // With its maker gone, an aside file is still removed only if it is a plain file, belongs to
    // this account and has not changed within the last 60 seconds.
    struct stat status {};
    if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || status.st_mtime > recent)
      continue;
    ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(entries);
}

// A file already under that name is replaced in one step, so the name is never missing in between.
// moveToFreeName is for names that must not be replaced.
bool moveIntoPlace(int folder, const std::string& asideName, const std::string& name) {
  return ::renameat(folder, asideName.c_str(), folder, name.c_str()) == 0;
}

bool moveToFreeName(int folder, const std::string& asideName, const std::string& name) {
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
  // These two errors mean that renaming without replacing is not supported here; any other, such
  // as EEXIST for a taken name, is the final answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system that cannot rename without replacing: a hard link gives
  // the same answer, as a new name never replaces an old one.
  if (::linkat(folder, asideName.c_str(), folder, name.c_str(), 0) != 0) return false;
  ::unlinkat(folder, asideName.c_str(), 0);
  return true;
#endif
}

Result<void> folderTakesFiles(int folder) {
  std::string name;
  if (const Result<OwnedFd> made = createAside(folder, "fractions-check", 0600, name); !made)
    return made.failure();
  ::unlinkat(folder, name.c_str(), 0);
  return {};
}

Result<OwnedFd> openOwnFolder(const std::string& path) {
  const bool made = ::mkdir(path.c_str(), 0777) == 0;
  if (!made && errno != EEXIST) return failWithError(errno);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
    struct stat status {};
    // With O_DIRECTORY and O_NOFOLLOW together a link can be reported as ENOTDIR, so lstat settles
    // which of the two it is.
    return failWithError(::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) ? ELOOP
                                                                                        : ENOTDIR);
  }
  if (fd < 0) return failWithError(errno);
  if (made) shareWithClass(fd, AT_FDCWD, path);
  return OwnedFd(fd);
}

int openMakingIfMissing(int folder, const std::string& name, int flags) {
  const auto openRetrying = [&](int extra) {
    int fd;
    do {
      fd = ::openat(folder, name.c_str(), flags | extra, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
  };
  int fd = openRetrying(0);
  if (fd >= 0 || errno != ENOENT) return fd;
  // In a class folder the new file gets the group's rights under its aside name first, so that no
  // other account meets it under its real name before they are set. The descriptor stays good
  // through the rename.
  if (inClassFolder(folder, name)) {
    std::string asideName;
    Result<OwnedFd> made = createAside(folder, name, 0666, asideName, flags & ~O_CREAT);
    if (!made) {
      errno = made.failure().error;
      return -1;
    }
    fd = made->release();
    if (moveToFreeName(folder, asideName, name)) return fd;
    // Saved because close and unlinkat may overwrite errno. EEXIST is not a failure: the name was
    // taken meanwhile, and what is there is opened below.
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

}  // namespace platform
