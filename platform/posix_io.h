// Small helpers over POSIX file descriptors, shared by the file services, the
// print spool, the screenshots and the hand-over channel.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

class OwnedFd;  // below: a descriptor closed when it goes out of scope

// Writes all of `bytes` at the file position, in as few calls as the system
// allows; returns false (errno set, or ENOSPC for a write that took nothing)
// if it could not.
bool writeAll(int fd, std::string_view bytes);
bool writeAll(int fd, const void* bytes, std::size_t size);

// Reads exactly `size` bytes; false (errno set, or 0 at the end) if it could not.
bool readAll(int fd, void* bytes, std::size_t size);

// --- Files read without waiting ----------------------------------------------
// A name that should be a plain file may be anything: a named pipe, whose open
// waits for a writer for ever; a terminal, which would become this program's
// own; a device that never ends (a link to /dev/zero). These open and look
// first, and read only a plain file, and only as much as it may hold.

// Opens `path` with `flags` so that the open itself cannot wait or take a
// terminal, retrying when a signal interrupts it; -1 with errno set.
int openWithoutWaiting(int folder, const char* path, int flags, mode_t mode = 0666);
int openWithoutWaiting(const char* path, int flags, mode_t mode = 0666);

// What stands at a name that is not a plain file, for a message.
const char* kindOfFile(mode_t mode);

// "" when the open file `fd` is a plain file, its status in `status`; else
// why it is not one ("it is a named pipe, not a plain file").
std::string plainFileRefusal(int fd, struct stat& status);

// In a class folder any pupil may put a link where a file of ours stands,
// to a classmate's own file say: what we open there by name is opened with
// O_NOFOLLOW, and a link in its place is refused as a named pipe is. Why
// opening `name` (under `folder`, a descriptor or AT_FDCWD) so failed with
// `error`: "it is a link, not a plain file" when a link stands there, else
// the system's reason.
std::string openRefusal(int folder, const char* name, int error);

// Reads the whole of the open plain file `fd` from its start into `bytes`;
// "" when that worked, else why not: a read failed, or it holds (or grew to)
// more than `maxBytes`.
std::string readWholePlainFile(int fd, std::size_t maxBytes, std::string& bytes);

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
std::string folderPartOf(std::string name);

// Whether what is made at `name` (under `folder`, a descriptor of a folder or
// AT_FDCWD) lands in a folder its group may write to.
bool inClassFolder(int folder, const std::string& name, struct stat& parent);
bool inClassFolder(int folder, const std::string& name);

// Opens the file or folder `fd`, which this program has just made at `name`
// (as for inClassFolder), to the class when it lies in a class folder. A mode
// that cannot be set leaves it as it was made: its maker can still use it.
void shareWithClass(int fd, int folder, const std::string& name);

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
// in a class folder. Returns its descriptor, or the failure with its errno.
Result<OwnedFd> createAside(int folder, const std::string& name, mode_t mode,
                            std::string& asideName, int flags = O_WRONLY);

// Whether `name` is one that createAside gives, and the process it gave it.
bool asideNameOf(std::string_view name, pid_t& pid);

// Removes from the folder `folder` what createAside made for a run that ended
// before the file got its name (a kill, a power cut): regular files of its
// pattern, the lessons' mark in it, of this account, whose process is not
// running on this machine. Whatever else a class folder holds (a teacher's
// file of a like name, another pupil's) is not ours to remove. A file is written
// aside for a moment only, so one still changed within the last minute is
// left too: a folder shared over the network also holds other machines'
// files, whose processes are not ours to see.
void removeStaleAsideFiles(int folder);

// Moves the file written aside to `name`, replacing whatever stands there.
bool moveIntoPlace(int folder, const std::string& asideName, const std::string& name);

// Moves the file written aside to `name` only if nothing stands there (a link
// neither); false with EEXIST if something does.
bool moveToFreeName(int folder, const std::string& asideName, const std::string& name);

// Whether a file can be made in `folder` (a descriptor, or AT_FDCWD), or the
// system's reason why not: makes one under a hidden name and removes it. A
// folder such as /proc is there and can be entered, but keeps no file.
Result<void> folderTakesFiles(int folder);

// Opens the folder `path` for the calls above, making it first when it is
// missing (its parent must be there). Anything there that is not a real
// folder is refused, a link to one too, so that no planted link sends our
// files elsewhere: -1 with errno ELOOP for a link, ENOTDIR for anything else
// that is not a folder, or the reason it could not be made or opened (each
// with its errno).
Result<OwnedFd> openOwnFolder(const std::string& path);

// Opens `name` (under `folder`, as for createAside) with `flags`, which hold
// no O_CREAT, and makes the file first when it is missing, as O_CREAT would:
// mode 0666 less the umask, or what a default ACL gives. In a class folder a
// new file is made aside and given its name only once it is shared, so that
// no other account finds it closed. Returns the descriptor, or -1 with errno
// set.
int openMakingIfMissing(int folder, const std::string& name, int flags);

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
    Result<OwnedFd> made = createAside(folder, name, mode, asideName_);
    if (!made) {
      errno = made.failure().error;
      return false;
    }
    fd_ = made->release();
    return true;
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
