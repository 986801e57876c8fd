#include "platform/desktop/handover_channel.h"

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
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

// Whether the file can be a whole program: a script, or an ELF file of this
// machine's class that holds every part its headers name. Nothing when it
// can; else what is wrong with it.
std::optional<std::string> unwholeProgram(const std::filesystem::path& file) {
  const OwnedFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) return std::string(std::strerror(errno));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size == 0) return "it is empty";
  ElfW(Ehdr) header{};
  const ssize_t got = ::pread(fd.get(), &header, sizeof header, 0);
  if (got >= 2 && std::memcmp(&header, "#!", 2) == 0) return std::nullopt;
  if (got < static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return "it is not a program";
  if (header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32))
    return "it is not a program for this computer";
  const auto within = [&](std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
  };
  bool whole = within(header.e_phoff, std::uint64_t{header.e_phnum} * header.e_phentsize) &&
               (header.e_shoff == 0 ||
                within(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize));
  for (std::uint16_t i = 0; whole && i < header.e_phnum && header.e_phentsize == sizeof(ElfW(Phdr));
       ++i) {
    ElfW(Phdr) part{};
    const off_t at = static_cast<off_t>(header.e_phoff + std::uint64_t{i} * sizeof part);
    whole = ::pread(fd.get(), &part, sizeof part, at) == static_cast<ssize_t>(sizeof part) &&
            within(part.p_offset, part.p_filesz);
  }
  if (!whole) return "it is cut short";
  return std::nullopt;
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
  // Started, a program cut short would fail to start or die at once, and
  // this program's window would already be gone: it is refused while the
  // window can still say why. The reason comes first, as the screen may
  // have no room for all of the path.
  if (std::optional<std::string> unwhole = unwholeProgram(sibling)) {
    error = *unwhole + ": install the lessons again (" + sibling.string() + ")";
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
