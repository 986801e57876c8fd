#include "platform/desktop/running_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <string_view>

namespace platform {

namespace {

// A folder removed while a process is in it keeps no name, and a share that
// went away answers no question about it.
bool runningFolderThere() {
  char path[PATH_MAX];
  struct stat status {};
  return ::getcwd(path, sizeof path) != nullptr && ::stat(".", &status) == 0 && status.st_nlink > 0;
}

}  // namespace

std::filesystem::path runningFolderPath() {
  char path[PATH_MAX];
  if (::getcwd(path, sizeof path) != nullptr) return path;
  // The kernel still knows the path a removed folder had, and marks it so.
  // Anything else (a share taken away from under the program) has no path
  // that could be trusted to lead back.
  const ssize_t length = ::readlink("/proc/self/cwd", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  constexpr std::string_view kRemoved = " (deleted)";
  const std::string_view link(path, static_cast<std::size_t>(length));
  if (link.front() != '/' || !link.ends_with(kRemoved)) return {};
  return std::string(link.substr(0, link.size() - kRemoved.size()));
}

bool reachRunningFolder(const std::filesystem::path& path, bool& enteredAgain) {
  enteredAgain = false;
  if (runningFolderThere()) return true;
  enteredAgain = !path.empty() && ::chdir(path.c_str()) == 0 && runningFolderThere();
  return enteredAgain;
}

}  // namespace platform
