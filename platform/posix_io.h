// Small helpers over POSIX file descriptors, shared by the file services, the
// print spool and the hand-over channel.
#pragma once

#include <unistd.h>

#include <cerrno>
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

}  // namespace platform
