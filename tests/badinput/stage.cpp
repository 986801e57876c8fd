/*
 * Puts real files, mounts and file flags in place for a test and takes the mounts and flags down
 * again. Mount and Immutable come only from factories that return nothing and fill `problem` when
 * the system refuses, so a test can skip. Each holds the path it must undo, and an empty path
 * means there is nothing to undo. Stage and the record helpers supply the folders and bytes such
 * tests work on.
 */
#include "tests/badinput/stage.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/machine.h"

namespace badinput {

namespace fs = std::filesystem;

fs::path toolPath() { return BADINPUT_TOOL; }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Fixed columns: key 0-14, name 15-21, digits 22-53. Key "7b" gets 13 blanks after it; longer
// values are cut, and short digits are filled with '0' on the right.
std::string recordOf(const std::string& key, const std::string& name, const std::string& digits) {
  std::string record = key.substr(0, 15);
  record.resize(15, ' ');
  record += name.substr(0, 7);
  record.resize(22, ' ');
  record += digits;
  record.resize(54, '0');
  return record;
}

// The third student shares key "7b" with the default Identity and has a name starting with "Pat",
// so only the whole name tells them apart.
std::string otherStudents() {
  return recordOf("3a", "Ann", "02010403060508070908100912111413") +
         recordOf("3a", "Bo", "99999999999999991010999999999999") +
         recordOf("7b", "Patrick", "00000000000000001001000000000000");
}

Stage::Stage(const std::vector<std::string>& programs, bool standInLauncher)
    : programs_(folder_.path() / "programs"), data_(folder_.path() / "data") {
  fs::create_directories(programs_);
  fs::create_directories(data_);
  for (const std::string& name : programs)
    fs::copy_file(e2e::programFolder() / name, programs_ / name);
  if (standInLauncher) fs::copy_file(toolPath(), programs_ / "menu");
}

platform::Result<kit::HandOver> Stage::handedBack() const {
  const fs::path file = data_ / "handed-back.block";
  if (!fs::exists(file)) return platform::fail("the stand-in launcher received no hand-over");
  return kit::decodeHandOver(fileBytes(file));
}

namespace {

// Reads errno, so call it right after the failed mount.
std::string mountProblem(const fs::path& folder) {
  return "cannot mount on " + folder.string() + ": " + std::strerror(errno);
}

}  // namespace

std::optional<Mount> Mount::tmpfs(const fs::path& folder, const std::string& size,
                                  std::string& problem) {
  const std::string options = "size=" + size;
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    problem = mountProblem(folder);
    return std::nullopt;
  }
  return Mount(folder);
}

std::optional<Mount> Mount::readOnly(const fs::path& folder, std::string& problem) {
  // Binding the folder onto itself gives it a mount of its own, so the read-only remount below
  // leaves the rest of the file system writable.
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    problem = mountProblem(folder);
    return std::nullopt;
  }
  // Owned from here on: if the remount fails, the return undoes the bind.
  Mount mounted(folder);
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    problem = mountProblem(folder);
    return std::nullopt;
  }
  return mounted;
}

Mount::~Mount() {
  if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
}

namespace {

// Sets or clears the immutable flag; false with errno set when it could not.
bool setImmutable(const fs::path& file, bool on) {
  // Read-only, since an immutable file refuses to open for writing even when the flag is to be
  // cleared.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  // close may change errno, which make() reports.
  const int error = errno;
  ::close(fd);
  errno = error;
  return done;
}

}  // namespace

std::optional<Immutable> Immutable::make(const fs::path& file, std::string& problem) {
  if (!setImmutable(file, true)) {
    problem = "cannot make " + file.string() + " immutable: " + std::strerror(errno);
    return std::nullopt;
  }
  return Immutable(file);
}

Immutable::~Immutable() {
  // Until the flag is cleared the file cannot be deleted.
  if (!file_.empty()) setImmutable(file_, false);
}

void fillUp(const fs::path& folder) {
  const int fd =
      ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot make the filler file");
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // The last part of a page, byte by byte, so no room is left at all.
  while (::write(fd, "x", 1) > 0) {
  }
  ::close(fd);
}

std::string trimmedRow(const e2e::Screen& screen, int row) {
  std::string text = testing_machine::rowText(screen, row);
  // For a blank row npos + 1 wraps to 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

}  // namespace badinput
