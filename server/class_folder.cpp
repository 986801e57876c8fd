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
  struct stat there {};
  const int error = ::stat(classFolder.c_str(), &there) != 0 ? errno
                    : S_ISDIR(there.st_mode)                 ? 0
                                                             : ENOTDIR;
  if (error != 0) {
    return "the class folder " + classFolder.string() +
           " cannot be reached: " + std::strerror(error);
  }
  struct stat here {};
  // A removed folder has no link left, even while the server stands in it.
  if (::stat(".", &here) == 0 && here.st_nlink > 0 && sameFolder(here, there)) return "";
  if (::chdir(classFolder.c_str()) != 0) {
    return "the class folder " + classFolder.string() +
           " cannot be entered: " + std::strerror(errno);
  }
  std::fprintf(stderr,
               "fractions serve: the class folder %s was made again; the records are kept in "
               "the new one\n",
               classFolder.c_str());
  std::fflush(stderr);
  return "";
}

}  // namespace server
