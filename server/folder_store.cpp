/*
 * Serves either one class folder or a whole school from this machine's disks; an empty `school_`
 * tells the first from the second wherever the two differ. A school's book is handed out as a
 * shared snapshot and replaced when the stamp of its files changes, while a change is written to
 * the files under a lock on the folder and reaches the snapshot at the next look. Class folders
 * are opened at first use and then kept, so a class pointer once given out stays good for the
 * store's life.
 */
#include "server/folder_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/data_folder.h"
#include "platform/posix_io.h"

namespace server {

namespace {

// Holds the school's lock, so that two commands at once do not lose one's change.
class SchoolLock {
 public:
  explicit SchoolLock(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // Waits until another holder lets go. The lock is on the folder itself, so the folder has to
    // exist first, and closing the descriptor is what releases it.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~SchoolLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  SchoolLock(const SchoolLock&) = delete;
  SchoolLock& operator=(const SchoolLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

// An empty `log` becomes a function that does nothing, so `log_` can be called without a check.
FolderStore::FolderStore(std::filesystem::path school, Log log)
    : school_(std::move(school)), log_(log ? std::move(log) : [](const std::string&) {}) {}

platform::Result<std::unique_ptr<FolderStore>> FolderStore::openClass(
    const std::filesystem::path& folder, Log log) {
  platform::Result<platform::ClassFolder> opened =
      platform::ClassFolder::open(folder, platform::ClassFolder::Making::IfMissing);
  if (!opened)
    return platform::fail("cannot use the class folder " + folder.string() + ": " +
                          opened.reason());
  // Done while `log` is still whole: making the store below moves from it.
  opened->sayChangesTo(log);
  if (const platform::Result<void> takes = platform::folderTakesFiles(opened->fd()); !takes)
    return platform::fail("no file can be made in the class folder " + folder.string() + ": " +
                          takes.reason());
  // What a server or a drill killed at the wrong moment left aside, as the
  // desktop programs clear it at their start.
  platform::removeStaleAsideFilesOfDataFolder(opened->fd());
  // The empty path marks the store as one class folder for every later call.
  std::unique_ptr<FolderStore> store(new FolderStore({}, std::move(log)));
  store->oneFolder_ = opened->path().string();
  store->classes_.emplace("", std::make_unique<FolderClass>(std::move(*opened)));
  store->book_ = std::make_shared<const SchoolBook>();
  return store;
}

platform::Result<std::unique_ptr<FolderStore>> FolderStore::openSchool(
    const std::filesystem::path& folder, Log log) {
  SchoolBook book;
  if (std::string why = readSchool(folder, book); !why.empty()) return platform::fail(why);
  std::unique_ptr<FolderStore> store(new FolderStore(folder, std::move(log)));
  store->bookStamp_ = schoolStamp(folder);
  store->book_ = std::make_shared<const SchoolBook>(std::move(book));
  return store;
}

// Reads the school's files afresh rather than ask book(), which covers a failed read with the last
// good book.
platform::Result<void> FolderStore::answers() {
  if (!school_.empty()) {
    SchoolBook now;
    if (const std::string why = readSchool(school_, now); !why.empty()) return platform::fail(why);
    return {};
  }
  std::string why;
  ClassStore* one = classOf("", why);
  if (one == nullptr) return platform::fail(why);
  if (const auto there = one->times(); !there) return platform::passOn("", there);
  return {};
}

std::string FolderStore::description() const {
  return school_.empty() ? "the class folder " + oneFolder_ : "the school " + school_.string();
}

std::shared_ptr<const SchoolBook> FolderStore::book() {
  std::lock_guard lock(bookHeld_);
  if (school_.empty()) return book_;
  if (const std::string stamp = schoolStamp(school_); stamp != bookStamp_) {
    // Kept even when the read below fails, so that unreadable files are logged once and not tried
    // again until their stamp changes.
    bookStamp_ = stamp;
    SchoolBook fresh;
    if (const std::string why = readSchool(school_, fresh); why.empty()) {
      book_ = std::make_shared<const SchoolBook>(std::move(fresh));
    } else {
      log_("the school's files are kept as they were: " + why);
    }
    if (!book_) book_ = std::make_shared<const SchoolBook>();
  }
  return book_;
}

// Works on a copy read under the lock, not on `book_`, so that another process's change is built
// upon; when `change` fails, the book's files are left as they were.
platform::Result<void> FolderStore::changeBook(
    const std::function<platform::Result<void>(SchoolBook&)>& change) {
  if (school_.empty()) return platform::fail("one class folder is no school");
  std::error_code unknown;
  std::filesystem::create_directories(school_, unknown);
  const SchoolLock lock(school_);
  if (!lock.held()) return platform::fail(school_.string() + ": " + std::strerror(errno));
  SchoolBook book;
  if (std::string why = readSchool(school_, book); !why.empty()) return platform::fail(why);
  const SchoolBook before = book;
  if (platform::Result<void> changed = change(book); !changed) return changed;
  // A class the change added gets its folder, as add-class makes it: an
  // import adds its classes through the store alone.
  for (const SchoolClass& each : book.classes)
    if (before.findClass(each.code) == nullptr)
      std::filesystem::create_directories(classFolderPath(school_, each), unknown);
  if (std::string why = writeSchool(school_, book); !why.empty()) return platform::fail(why);
  return {};
}

// Null with `why` untouched means there is no such class; null with `why` set means it is listed
// but its folder cannot be opened.
ClassStore* FolderStore::classOf(const std::string& code, std::string& why) {
  if (school_.empty()) {
    if (!code.empty()) return nullptr;
    return classes_.begin()->second.get();
  }
  const std::shared_ptr<const SchoolBook> now = book();
  const SchoolClass* listed = now->findClass(code);
  if (listed == nullptr) return nullptr;
  // Held through the opening, so that two first calls for one class do not both open its folder.
  std::lock_guard lock(classesHeld_);
  auto& served = classes_[listed->code];
  if (!served) {
    platform::Result<platform::ClassFolder> opened =
        platform::ClassFolder::open(classFolderPath(school_, *listed));
    if (!opened) {
      // The lookup above made an empty entry; it is taken out again, and the next call tries the
      // folder anew.
      classes_.erase(listed->code);
      why = "the class " + listed->code + " cannot be reached: " + opened.reason();
      return nullptr;
    }
    opened->sayChangesTo(log_);
    // What a server or a drill killed at the wrong moment left aside.
    platform::removeStaleAsideFilesOfDataFolder(opened->fd());
    served = std::make_unique<FolderClass>(std::move(*opened));
  }
  return served.get();
}

}  // namespace server
