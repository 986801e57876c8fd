#include "server/class_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

namespace server {

namespace {

// The working folder is the process's: one path and one lock for it.
std::mutex entering;
std::filesystem::path classFolder;
// Whether the log has said that the folder is out of reach, once each time.
bool saidAway = false;

void sayInLog(const std::string& line) {
  std::fprintf(stderr, "fractions serve: %s\n", line.c_str());
  std::fflush(stderr);
}

bool sameFolder(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace

std::string enterClassFolder(const std::filesystem::path& path) {
  const std::lock_guard lock(entering);
  std::error_code failed;
  std::filesystem::create_directories(path, failed);
  if (!failed) std::filesystem::current_path(path, failed);
  if (failed) return failed.message();
  classFolder = path;
  return "";
}

std::string reachClassFolder() {
  const std::lock_guard lock(entering);
  const auto away = [](const std::string& why) {
    if (!saidAway) sayInLog(why + "; no record is kept until it is back");
    saidAway = true;
    return why;
  };
  struct stat there {};
  const int error = ::stat(classFolder.c_str(), &there) != 0 ? errno
                    : S_ISDIR(there.st_mode)                 ? 0
                                                             : ENOTDIR;
  if (error != 0) {
    return away("the class folder " + classFolder.string() +
                " cannot be reached: " + std::strerror(error));
  }
  struct stat here {};
  // A removed folder has no link left, even while the server stands in it.
  if (::stat(".", &here) == 0 && here.st_nlink > 0 && sameFolder(here, there)) {
    saidAway = false;
    return "";
  }
  if (::chdir(classFolder.c_str()) != 0) {
    return away("the class folder " + classFolder.string() +
                " cannot be entered: " + std::strerror(errno));
  }
  saidAway = false;
  sayInLog("the class folder " + classFolder.string() +
           " was made again; the records are kept in the new one");
  return "";
}

}  // namespace server
