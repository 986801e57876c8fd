/*
 * Holds a folder open by descriptor and opens files relative to it. open() and awaiting() build
 * the State; reach() compares the held descriptor with the folder the stored path names now and,
 * when they differ, puts the new folder under the old descriptor number. openFile() and
 * readSmallFile() work on whatever fd() holds and do not notice a replaced folder, so a caller
 * that must follow a replacement calls reach() first. reach() and sayChangesTo() share one mutex.
 */
#include "platform/class_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

namespace platform {

namespace {

// O_NOFOLLOW makes a link at the end of the path fail here, which is how openFolder comes to look
// at the link itself. An open interrupted by a signal is tried again.
int openFolderOnce(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The folder at `path`, or -1 with errno set. A link that `path` ends in is
// the technician's way of naming the folder and is followed, once, to where
// it leads now; anything else that is not a folder is refused.
int openFolder(const std::filesystem::path& path) {
  int fd = openFolderOnce(path.c_str());
  // A link refused by O_NOFOLLOW may show as either error, and ENOTDIR also stands for a plain
  // file; the lstat below tells the two apart.
  if (fd >= 0 || (errno != ELOOP && errno != ENOTDIR)) return fd;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  std::error_code failed;
  const std::filesystem::path target = std::filesystem::canonical(path, failed);
  if (failed) {
    errno = failed.value();
    return -1;
  }
  // canonical() has already resolved the links, so O_NOFOLLOW meets one here only if the target
  // was swapped in between, and then the open is refused.
  return openFolderOnce(target.c_str());
}

// Both numbers are needed: an inode number is unique only within its own device.
bool sameFolder(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace

struct ClassFolder::State {
  std::filesystem::path path;
  int fd = -1;
  std::mutex reaching;
  // Called by reach() with `reaching` held, so it must not call reach() or sayChangesTo() on the
  // same folder: the mutex is not recursive and would deadlock.
  std::function<void(const std::string&)> log;
  bool saidAway = false;  // since the folder was last reached

  ~State() {
    if (fd >= 0) ::close(fd);
  }
  void say(const std::string& line) const {
    if (log) log(line);
  }
};

ClassFolder::ClassFolder(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// State.
ClassFolder::ClassFolder(ClassFolder&&) noexcept = default;
ClassFolder& ClassFolder::operator=(ClassFolder&&) noexcept = default;
ClassFolder::~ClassFolder() = default;

Result<ClassFolder> ClassFolder::open(const std::filesystem::path& path, Making making) {
  std::error_code failed;
  std::filesystem::path absolute = path.empty() ? path : std::filesystem::absolute(path, failed);
  if (path.empty()) return fail("no folder is named");
  if (failed) return fail(failed.message());
  if (making == Making::IfMissing) {
    std::filesystem::create_directories(absolute, failed);
    if (failed) return fail(failed.message());
  }
  const int fd = openFolder(absolute);
  if (fd < 0) return fail(std::strerror(errno));
  auto state = std::make_unique<State>();
  // The absolute path is kept, so a later change of the current directory does not alter which
  // folder reach() looks for.
  state->path = std::move(absolute);
  state->fd = fd;
  return ClassFolder(std::move(state));
}

ClassFolder ClassFolder::awaiting(const std::filesystem::path& path) {
  if (Result<ClassFolder> opened = open(path)) return std::move(*opened);
  std::error_code failed;
  auto state = std::make_unique<State>();
  state->path = std::filesystem::absolute(path, failed);
  if (failed) state->path = path;
  return ClassFolder(std::move(state));
}

// A moved-from value has no state and answers -1, like a folder not yet reached. path(), pathOf()
// and reach() have no such check and need a value that still holds its state.
int ClassFolder::fd() const { return state_ ? state_->fd : -1; }

const std::filesystem::path& ClassFolder::path() const { return state_->path; }

std::string ClassFolder::pathOf(std::string_view name) const {
  return (state_->path / std::filesystem::path(name)).string();
}

void ClassFolder::sayChangesTo(std::function<void(const std::string&)> log) {
  const std::lock_guard lock(state_->reaching);
  state_->log = std::move(log);
}

Result<ClassFolder::Reached> ClassFolder::reach() {
  State& state = *state_;
  const std::lock_guard lock(state.reaching);
  const std::string shown = "the class folder " + state.path.string();
  // Logs only the first failure in a row, while the caller gets the reason each time. Reaching the
  // folder again clears saidAway, so the next loss is logged anew.
  const auto away = [&state](const std::string& why) -> Result<Reached> {
    if (!state.saidAway) state.say(why + "; no record is kept until it is back");
    state.saidAway = true;
    return fail(why);
  };
  // stat() follows a link the path ends in, so a link pointed at another folder fails the identity
  // test below and the new target is taken up.
  struct stat there {};
  const int error = ::stat(state.path.c_str(), &there) != 0 ? errno
                    : S_ISDIR(there.st_mode)                ? 0
                                                            : ENOTDIR;
  if (error != 0) return away(shown + " cannot be reached: " + std::strerror(error));
  struct stat held {};
  // A removed folder has no link left, though its descriptor is still open;
  // a share that went away answers nothing about it.
  if (state.fd >= 0 && ::fstat(state.fd, &held) == 0 && held.st_nlink > 0 &&
      sameFolder(held, there)) {
    state.saidAway = false;
    return Reached::There;
  }
  OwnedFd anew(openFolder(state.path));
  if (anew.get() < 0) return away(shown + " cannot be entered: " + std::strerror(errno));
  if (state.fd < 0) {
    // Away from the start: there was no number yet to keep.
    state.fd = anew.release();
    state.saidAway = false;
    return Reached::MadeAgain;
  }
  // Onto the same number, so that whoever holds fd() has the new folder.
#if defined(__EMSCRIPTEN__)
  const bool moved =
      ::dup2(anew.get(), state.fd) >= 0 && ::fcntl(state.fd, F_SETFD, FD_CLOEXEC) == 0;
#else
  // dup3 closes the old folder and installs the new one in a single step, so the number is never
  // free for another thread's open to take. `anew` then closes only its own spare number.
  const bool moved = ::dup3(anew.get(), state.fd, O_CLOEXEC) >= 0;
#endif
  if (!moved) return away(shown + " cannot be entered: " + std::strerror(errno));
  state.saidAway = false;
  state.say(shown + " was made again; the records are kept in the new one");
  return Reached::MadeAgain;
}

Result<OwnedFd> ClassFolder::openFile(const std::string& name, int flags) const {
  int fd;
  do {
    // The mode 0666 counts only when `flags` asks for the file to be made, and the umask narrows
    // it.
    fd = ::openat(this->fd(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(openRefusal(this->fd(), name.c_str(), errno));
  return OwnedFd(fd);
}

Result<std::string> ClassFolder::readSmallFile(const std::string& name, std::size_t most) const {
  Result<OwnedFd> opened = openFile(name, O_RDONLY);
  if (!opened) return opened.failure();
  std::string bytes;
  if (std::string why = readWholePlainFile(opened->get(), most, bytes); !why.empty())
    return fail(why);
  return bytes;
}

}  // namespace platform
