#include "classfiles/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "classfiles/room_locks.h"
#include "kit/shared_block.h"
#include "kit/sound_options.h"
#include "platform/posix_io.h"

namespace classfiles {

namespace {

// "none" and "default" are words, whatever their case.
bool isWord(std::string_view text, std::string_view word) {
  return text.size() == word.size() &&
         std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// The largest settings file read: a few lines are expected, and a wrong path
// (a huge file) must not be read to its end.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// What an editor may put before the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

struct Line {
  std::string_view name;
  std::string_view value;
  bool setting = false;  // false for blank and comment lines
  bool wellFormed = true;
};

Line splitLine(std::string_view raw) {
  Line line;
  const std::string_view text = trimmed(raw);
  if (text.empty() || text.front() == '#') return line;
  line.setting = true;
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    line.wellFormed = false;
    return line;
  }
  line.name = trimmed(text.substr(0, equals));
  line.value = trimmed(text.substr(equals + 1));
  return line;
}

bool isPrinterLine(std::string_view raw) {
  const Line line = splitLine(raw);
  return line.setting && (line.name == "printer" || line.name == "printer-raw");
}

// A data folder as the file gives it: ~/ is the home folder, and any other
// relative folder is taken in the file's own folder, so that one file names
// the same folder wherever the launcher is started from.
std::filesystem::path dataFolderOf(std::string_view value, const std::filesystem::path& folder) {
  if (value == "~" || value.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
      std::filesystem::path expanded(home);
      return value.size() > 2 ? expanded / value.substr(2) : expanded;
    }
  }
  const std::filesystem::path given(value);
  return given.is_relative() ? folder / given : given;
}

// A folder named by an XDG variable: only an absolute path counts, as the
// base-directory rules say, since a relative one would change with the
// folder the launcher starts in.
std::optional<std::filesystem::path> absoluteFolder(std::string_view text) {
  std::filesystem::path folder(text);
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    result.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// The room's sound, set once for every lesson: each sound switch of the
// command line by its name without the dashes, and the lock, which only a
// settings file sets.
bool kit::Settings::*soundSetting(std::string_view name) {
  for (const kit::SoundOption& option : kit::kSoundOptions) {
    if (option.name.substr(2) == name) return option.setting;
  }
  if (name == "sound-locked") return &kit::Settings::soundLocked;
  return nullptr;
}

}  // namespace

bool printerChoice(std::string_view option, Options& options, std::string& error) {
  options.printerGiven = true;
  options.printerRaw = option == "--printer-raw";
  if (isWord(options.printer, "none") || (!options.printerRaw && options.printer.empty())) {
    options.printer.clear();
    options.printerRaw = false;
    return true;
  }
  if (isWord(options.printer, "default")) {
    options.printer = "default";
    return true;
  }
  if (!kit::validPrinterName(options.printer)) {
    error = std::string(option) + " takes the name of a printer, not \"" +
            kit::shownText(options.printer) + "\"";
    return false;
  }
  return true;
}

std::filesystem::path settingsFilePath() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr) {
    if (const auto folder = absoluteFolder(xdg)) return *folder / "fractions" / "settings";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home) / ".config" / "fractions" / "settings";
  return {};
}

std::vector<std::filesystem::path> settingsFilesToRead() {
  std::string_view list = "/etc/xdg";
  if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs != nullptr && *dirs != '\0')
    list = dirs;
  std::vector<std::filesystem::path> files;
  const auto add = [&files](std::filesystem::path file) {
    if (std::find(files.begin(), files.end(), file) == files.end())
      files.push_back(std::move(file));
  };
  std::vector<std::filesystem::path> system;
  while (!list.empty()) {
    const std::size_t colon = std::min(list.find(':'), list.size());
    if (const auto folder = absoluteFolder(list.substr(0, colon)))
      system.push_back(*folder / "fractions" / "settings");
    list.remove_prefix(std::min(colon + 1, list.size()));
  }
  // The first folder listed is the most important: it is read last, to win.
  for (auto file = system.rbegin(); file != system.rend(); ++file) add(*file);
  if (std::filesystem::path own = settingsFilePath(); !own.empty()) {
    // The user's own file wins over a system one even if it is also listed there.
    std::erase(files, own);
    files.push_back(std::move(own));
  }
  return files;
}

std::vector<std::string> applySettings(std::string_view text, const std::filesystem::path& folder,
                                       Options& options) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> problems;
  const std::vector<std::string> all = lines(text);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Line line = splitLine(all[i]);
    if (!line.setting) continue;
    const std::string where = "line " + std::to_string(i + 1) + ": ";
    if (!line.wellFormed) {
      problems.push_back(where + "not \"name = value\"");
      continue;
    }
    const std::string value(line.value);
    if (line.name == "data") {
      if (value.empty()) {
        problems.push_back(where + "data needs a folder");
        continue;
      }
      // No path holds one: taken, the folder would be cut short at it.
      if (value.find('\0') != std::string::npos) {
        problems.push_back(where + "data holds a NUL character, which no folder name can");
        continue;
      }
      options.dataFolder = dataFolderOf(value, folder);
    } else if (line.name == "paper") {
      if (value != "a4" && value != "letter") {
        problems.push_back(where + "paper takes a4 or letter, not " + kit::shownText(value));
        continue;
      }
      options.paper = value;
    } else if (line.name == "printer" || line.name == "printer-raw") {
      // A bad name leaves the choice as it was, not half changed.
      Options tried = options;
      tried.printer = value;
      std::string error;
      const std::string option = "--" + std::string(line.name);
      if (!printerChoice(option, tried, error)) {
        problems.push_back(where + error.substr(2));
        continue;
      }
      options.printer = tried.printer;
      options.printerRaw = tried.printerRaw;
    } else if (line.name == "server") {
      if (const platform::Result<void> address = kit::checkClassServerAddress(value); !address) {
        problems.push_back(where + "server: " + address.reason() + ", not " +
                           kit::shownText(value));
        continue;
      }
      options.server = value;
    } else if (line.name == "class") {
      if (!kit::validClassCode(value)) {
        problems.push_back(where + "class takes a class's code of letters, digits, - and _, not " +
                           kit::shownText(value));
        continue;
      }
      options.classCode = value;
    } else if (line.name == "server-ca") {
      if (value.empty() || value.find('\0') != std::string::npos) {
        problems.push_back(where + "server-ca needs a file");
        continue;
      }
      options.serverCa = dataFolderOf(value, folder);
    } else if (line.name == "locked") {
      for (const std::string& problem : takeLockedLine(value, options))
        problems.push_back(where + problem);
    } else if (bool kit::Settings::*sound = soundSetting(line.name)) {
      if (value != "yes" && value != "no") {
        problems.push_back(where + std::string(line.name) + " takes yes or no, not " +
                           kit::shownText(value));
        continue;
      }
      kit::setSoundSwitch(options.sound, sound, value == "yes");
    } else {
      problems.push_back(where + "no setting is called \"" + kit::shownText(line.name) + "\"");
    }
  }
  return problems;
}

SettingsFileRead applySettingsFile(const std::filesystem::path& path, Options& options) {
  SettingsFileRead result;
  const int fd = platform::openWithoutWaiting(path.c_str(), O_RDONLY);
  if (fd < 0) {
    // No file, or a folder on the way that is not there: nothing set.
    if (errno != ENOENT && errno != ENOTDIR)
      result.problems.push_back(std::string("it cannot be opened: ") + std::strerror(errno));
    return result;
  }
  const platform::OwnedFd closer(fd);
  std::string text;
  if (std::string why = platform::readWholePlainFile(fd, kMaxSettingsBytes, text); !why.empty()) {
    result.problems.push_back(std::move(why));
    return result;
  }
  result.read = true;
  result.problems = applySettings(text, path.parent_path(), options);
  return result;
}

std::string settingsReadNote(const std::vector<std::filesystem::path>& read) {
  std::string note = "Settings files read: ";
  if (read.empty()) note += "none";
  for (std::size_t i = 0; i < read.size(); ++i) note += (i == 0 ? "" : ", ") + read[i].string();
  return note + "\n";
}

namespace {

// Opens the settings file and locks it, once it is sure to be the one at its
// name: a launcher that waited for the lock while another replaced the file
// holds the old one, and must open the new one instead. Returns its
// descriptor, or -1 with `problem` set.
int openLocked(const std::string& name, std::string& problem) {
  const auto failed = [&problem](int fd, std::string why) {
    if (fd >= 0) ::close(fd);
    problem = std::move(why);
    return -1;
  };
  // Each time round, another launcher has put its file in place: the room is
  // getting on. Only a file rewritten without end keeps this one waiting.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < giveUp) {
    int fd = platform::openWithoutWaiting(name.c_str(), O_RDWR);
    // A file the user may only read can still be replaced, as the folder is
    // theirs; and a folder opens only so, to be refused as what it is.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY ||
                   errno == EISDIR))
      fd = platform::openWithoutWaiting(name.c_str(), O_RDONLY);
    if (fd < 0 && errno == ENOENT) {
      struct stat link {};
      if (::lstat(name.c_str(), &link) == 0)
        return failed(-1, "it is a link to a file that is not there");
      // Made empty, so that there is a file to take turns on; an empty
      // settings file sets nothing, as a missing one does.
      fd = platform::openWithoutWaiting(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) continue;
    }
    if (fd < 0) return failed(-1, std::string("it cannot be opened: ") + std::strerror(errno));
    struct stat held {};
    if (std::string why = platform::plainFileRefusal(fd, held); !why.empty())
      return failed(fd, std::move(why));
    int locked;
    do {
      locked = ::flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return failed(fd, std::string("it cannot be locked: ") + std::strerror(errno));
    struct stat there {};
    const bool same = ::stat(name.c_str(), &there) == 0 && there.st_dev == held.st_dev &&
                      there.st_ino == held.st_ino;
    if (same) return fd;
    ::close(fd);
  }
  return failed(-1,
                "it was replaced again and again for half a minute while this waited to change it");
}

}  // namespace

platform::Result<void> rememberPrinter(const std::filesystem::path& path, const Options& options) {
  using platform::fail;
  const std::string name = path.string();
  std::error_code code;
  std::filesystem::create_directories(path.parent_path(), code);
  if (code)
    return fail("cannot make the folder " + path.parent_path().string() + ": " + code.message());

  std::string problem;
  // Closed at the end, once the new file is in its place: that lets the next one in.
  const platform::OwnedFd held(openLocked(name, problem));
  if (held.get() < 0) return fail(name + ": " + problem + "; it is left as it was");
  std::string old;
  if (std::string why = platform::readWholePlainFile(held.get(), kMaxSettingsBytes, old);
      !why.empty())
    return fail(name + ": " + why + "; it is left as it was");
  struct stat status {};
  const bool statusKnown = ::fstat(held.get(), &status) == 0;

  const std::string choice = std::string(options.printerRaw ? "printer-raw" : "printer") + " = " +
                             (options.printer.empty() ? "none" : options.printer);
  std::string text;
  std::string_view rest = old;
  if (rest.starts_with(kByteOrderMark)) {
    text = kByteOrderMark;
    rest.remove_prefix(kByteOrderMark.size());
  }
  if (rest.empty()) text += "# Settings of the fraction lessons; see fractions(1).\n";
  bool placed = false;
  for (const std::string& line : lines(rest)) {
    if (isPrinterLine(line)) {
      if (!placed) text += choice + "\n";
      placed = true;
      continue;
    }
    text += line + "\n";
  }
  if (!placed) text += choice + "\n";

  // Written whole beside it and moved over it, so that a launcher reading it
  // meanwhile finds the old file or the new one.
  platform::AsideFile aside;
  if (!aside.create(AT_FDCWD, name, 0666))
    return fail("cannot write beside " + name + ": " + std::strerror(errno));
  // As private or as open as the user made it.
  if (statusKnown) static_cast<void>(::fchmod(aside.fd(), status.st_mode & 0777));
  if (!platform::writeAll(aside.fd(), text) || ::fsync(aside.fd()) != 0 || !aside.close())
    return fail("cannot write beside " + name + ": " + std::strerror(errno));
  if (!aside.replace(name)) return fail("cannot replace " + name + ": " + std::strerror(errno));
  return {};
}

}  // namespace classfiles
