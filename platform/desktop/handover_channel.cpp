#include "platform/desktop/handover_channel.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/posix_io.h"

namespace platform {

namespace {

std::string systemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

int openAnonymousFile(std::string& error) {
  // No MFD_CLOEXEC: the descriptor has to survive the exec of the next program.
  int fd = ::memfd_create("fractions-handover", MFD_ALLOW_SEALING);
  if (fd >= 0) return fd;
  // Kernels without memfd: an unnamed file in the temporary folder, readable by
  // this user only.
  std::error_code ignored;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ignored);
  if (folder.empty()) folder = "/tmp";
  fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL, 0600);
  if (fd < 0) error = systemError("cannot make a private file for the hand-over");
  return fd;
}

}  // namespace

int writeHandOverFile(std::string_view bytes, std::string& error) {
  int fd = openAnonymousFile(error);
  if (fd < 0) return -1;
  if (!writeAll(fd, bytes) || ::lseek(fd, 0, SEEK_SET) != 0) {
    error = systemError("cannot write the hand-over");
    ::close(fd);
    return -1;
  }
  // Sealing only works on memory files; for the fallback file it is harmless to fail.
  ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return fd;
}

ReceivedBytes receiveHandOverBytes() {
  ReceivedBytes result;
  const char* text = std::getenv(kHandOverVariable);
  if (text == nullptr) {
    result.reason = "no hand-over was passed";
    return result;
  }
  std::string number = text;
  ::unsetenv(kHandOverVariable);

  result.arrival = Arrival::Damaged;
  int fd = -1;
  auto [end, status] = std::from_chars(number.data(), number.data() + number.size(), fd);
  // 0, 1 and 2 are the standard streams, never a hand-over.
  if (status != std::errc{} || end != number.data() + number.size() || fd <= 2) {
    result.reason = "the hand-over descriptor \"" + number + "\" is not valid";
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.reason = "the hand-over descriptor is not open";
    return result;
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    // Not ours to close either: it is not a file this program family makes.
    result.reason = "the hand-over descriptor is not a private file";
    return result;
  }
  if (info.st_size > kMaxHandOverBytes) {
    ::close(fd);
    result.reason = "the hand-over is too large";
    return result;
  }
  std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != bytes.size()) {
    result.reason = "the hand-over could not be read";
    return result;
  }
  result.arrival = Arrival::Received;
  result.bytes = std::move(bytes);
  return result;
}

std::optional<std::filesystem::path> siblingProgram(const std::string& program,
                                                    std::string& error) {
  std::string file;
  for (char c : program) {
    auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && c != '-') {
      error = "\"" + program + "\" is not a program name";
      return std::nullopt;
    }
    file.push_back(static_cast<char>(std::tolower(u)));
  }
  if (file.empty()) {
    error = "no program was named";
    return std::nullopt;
  }
  std::error_code code;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", code);
  if (code) {
    error = "cannot find the running program's folder: " + code.message();
    return std::nullopt;
  }
  std::filesystem::path sibling = self.parent_path() / file;
  if (::access(sibling.c_str(), X_OK) != 0) {
    // A launcher that is there but cannot be run is a different fix for the
    // user than one that is missing.
    error = errno == ENOENT ? "there is no program " + sibling.string()
                            : sibling.string() + " cannot be run: " + std::strerror(errno);
    return std::nullopt;
  }
  return sibling;
}

std::string execWithHandOver(const std::string& program, std::string_view bytes) {
  std::string error;
  std::optional<std::filesystem::path> sibling = siblingProgram(program, error);
  if (!sibling) return error;
  int fd = writeHandOverFile(bytes, error);
  if (fd < 0) return error;
  std::string number = std::to_string(fd);
  ::setenv(kHandOverVariable, number.c_str(), 1);
  std::cout.flush();
  std::cerr.flush();
  std::string name = sibling->filename().string();
  std::vector<char*> argv{name.data(), nullptr};
  ::execv(sibling->c_str(), argv.data());
  error = systemError(("cannot start " + sibling->string()).c_str());
  ::unsetenv(kHandOverVariable);
  ::close(fd);
  return error;
}

}  // namespace platform
