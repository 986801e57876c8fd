/*
 * Stores a teacher's password as a hash, decides whether a sign-in may pass, and turns a class's
 * files into JSON, CSV and PDF reports. setTeacherPassword writes the hash that a TeacherGate
 * built on a file reads again at each check, so a new password counts without a restart. check
 * asks its GateMemory first whether the caller must wait, and only then spends memory and time on
 * the hash; the outcome goes back to that memory as a failure counted or forgiven. MemoryGate
 * keeps those counts in tables behind one mutex. The reports keep no state of their own: they work
 * from the ClassFiles they are given, through resultsOf for whole results and eachTest for single
 * tests.
 */
#include "server/teacher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classfiles/journal_report.h"
#include "classfiles/printouts_note.h"
#include "classfiles/records.h"
#include "classfiles/settings_file.h"
#include "platform/data_folder.h"
#include "platform/local_time.h"
#include "platform/posix_io.h"
#include "platform/print_layout.h"
#include "platform/print_spool.h"

namespace server {

namespace {

// Argon2id at 7 MiB and 5 passes, one of the settings the usual guidance
// names as equally strong: the server's memory stays small while it checks.
constexpr unsigned long long kHashPasses = 5;
// In bytes, as libsodium takes it: 7 << 20 is 7,340,032.
constexpr std::size_t kHashMemory = 7u << 20;
// In bytes. passwordHash refuses anything longer, so check can call a longer try wrong without
// hashing it.
constexpr std::size_t kLongestPassword = 256;

std::string jsonText(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      // An escape takes six characters and the closing zero, seven in all.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string localTimeText(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// A file that is missing, a symbolic link, longer than `most` or otherwise unreadable gives "",
// just as an empty one does; callers cannot tell these apart.
std::string readSmallFile(const char* name, std::size_t most) {
  const int fd = platform::openWithoutWaiting(name, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return "";
  const platform::OwnedFd owned(fd);
  std::string bytes;
  if (!platform::readWholePlainFile(fd, most, bytes).empty()) return "";
  return bytes;
}

classfiles::ClassResults resultsOf(const ClassFiles& files) {
  return classfiles::classResultsOf(files.records, files.recordsProblem, files.journal,
                                    files.journalProblem);
}

// Every test of the journal, in its order.
void eachTest(const ClassFiles& files, const kit::JournalScanner::Take& each) {
  static_cast<void>(classfiles::journalOf(files.journal, files.journalProblem, each));
}

// What the drill writes at each test: its student saved last. A folder's
// user.dat is read up to this.
constexpr std::size_t kUserFileShown = 256;

}  // namespace

std::filesystem::path defaultPasswordFile() {
  const std::filesystem::path settings = classfiles::settingsFilePath();
  if (settings.empty()) return {};
  return settings.parent_path() / "teacher-password";
}

// `hashed` is cleared first, so after a failure it holds no earlier hash. The salt is drawn anew
// within libsodium, so the same password gives a different string each time and two hashes cannot
// be compared for equality.
std::string passwordHash(const std::string& password, std::string& hashed) {
  hashed.clear();
  if (password.empty()) return "the password is empty";
  if (password.size() < TeacherGate::kShortestPassword)
    return "the password is shorter than " + std::to_string(TeacherGate::kShortestPassword) +
           " characters";
  if (password.size() > kLongestPassword)
    return "the password is longer than " + std::to_string(kLongestPassword) + " characters";
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(), kHashPasses, kHashMemory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return "there is not enough memory to hash it";
  hashed = hash;
  return "";
}

platform::Result<void> setTeacherPassword(const std::filesystem::path& file,
                                          const std::string& password) {
  // Hashing comes before anything touches the disk: a refused password leaves the old file as it
  // was.
  std::string hash;
  if (std::string why = passwordHash(password, hash); !why.empty())
    return platform::fail(std::move(why));
  std::error_code failed;
  // A bare file name has no parent path; "." keeps the part file in the same folder as its target,
  // as rename needs both on one file system.
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  std::filesystem::create_directories(folder, failed);
  if (failed)
    return platform::fail("the folder " + folder.string() + " cannot be made: " + failed.message());
  // Written aside and moved over the old one: a cut leaves one or the other.
  const std::filesystem::path aside =
      folder / ("." + file.filename().string() + "." + std::to_string(::getpid()) + ".part");
  // O_EXCL refuses a name that is already there, and mode 0600 holds from the moment the file is
  // made, so the hash is not open to other users even before the rename.
  const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return platform::fail("it cannot be written in " + folder.string() + ": " +
                          std::strerror(errno));
  const std::string line = hash + "\n";
  // The bytes are forced to disk before the rename, or a power cut could leave the final name on a
  // file without its contents.
  bool written = platform::writeAll(fd, line) && ::fsync(fd) == 0;
  // Kept now, because the close below may change errno.
  const int error = errno;
  // close stands first in the condition so that it runs even after a failed write.
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(aside.c_str(), file.c_str()) != 0) {
    // If the writing went well it was the rename that failed, and errno is still its own.
    const int why = written ? errno : error;
    ::unlink(aside.c_str());
    return platform::fail(file.string() + " cannot be written: " + std::strerror(why));
  }
  return {};
}

std::string askForPassword(std::string& password) {
  password.clear();
  if (!::isatty(STDIN_FILENO)) {
    if (!std::getline(std::cin, password)) return "no password on standard input";
    // A line piped in with a CR LF ending keeps its CR after getline, and it would become part of
    // the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password.empty() ? "the password is empty" : "";
  }
  // The terminal's settings as found, put back after each prompt; `hidden` differs from them only
  // in echo.
  termios shown{};
  ::tcgetattr(STDIN_FILENO, &shown);
  termios hidden = shown;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Prompts go to stderr, which leaves standard output free of them. TCSAFLUSH drops keys typed
  // before the prompt, so they do not slip into the password.
  const auto ask = [&](const char* prompt, std::string& into) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    const bool got = static_cast<bool>(std::getline(std::cin, into));
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &shown);
    // The Enter that ended the line was not echoed, so the cursor is moved on here.
    std::fputs("\n", stderr);
    return got;
  };
  std::string again;
  if (!ask("The teacher's new password: ", password) || !ask("Once more: ", again)) {
    password.clear();
    return "no password was typed";
  }
  if (password != again) {
    password.clear();
    return "the two passwords differ";
  }
  return password.empty() ? "the password is empty" : "";
}

namespace {

// The address a guesser is counted by: an IPv6 host has a /64 to itself.
std::string guesserOf(const std::string& client) {
  // Anything that does not parse as IPv6 is counted by its text as it stands. For the rest the
  // last 8 of the 16 bytes are zeroed, so two hosts that differ only there share one count.
  in6_addr six{};
  if (client.find(':') == std::string::npos || ::inet_pton(AF_INET6, client.c_str(), &six) != 1)
    return client;
  std::fill(six.s6_addr + 8, six.s6_addr + 16, 0);
  char text[INET6_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET6, &six, text, sizeof text);
  return std::string(text) + "/64";
}

}  // namespace

int TeacherGate::waitFor(const Failures& failures, Clock::time_point now) {
  if (failures.count < kFreeTries) return 0;
  // The wait doubles with each failure: 2 seconds after the third, then 4, 8, 16 and 32, and from
  // the eighth on 64 cut to 60. The inner limit of 9 keeps the shift within an int however high
  // the count goes.
  const int wait = std::min(kLongestWaitSeconds, 1 << std::min(failures.count - kFreeTries + 1, 9));
  const auto until = failures.last + std::chrono::seconds(wait);
  if (now >= until) return 0;
  // Rounded up, since 0 means "may try now": with 0.2 seconds left the answer is 1.
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(until - now).count());
}

TeacherGate::TeacherGate(GateMemory& memory, std::filesystem::path passwordFile)
    : memory_(memory),
      hashOf_([file = std::move(passwordFile)](const std::string&) -> std::optional<std::string> {
        // The limit has room for the longest hash and a two-character line end. The account name
        // is ignored, and a file that cannot be read gives "", which check reports as NoPassword.
        std::string hash = readSmallFile(file.c_str(), crypto_pwhash_STRBYTES + 2);
        while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
        return hash;
      }) {}

// The steps run from cheap to dear: the wait of the device or address, room in the failure table,
// the account's tries, and last the hash. A Slowed or NoPassword answer counts no failure, so
// coming back too early does not lengthen the wait.
TeacherGate::Verdict TeacherGate::check(const std::string& client, const std::string& account,
                                        const std::string& password, int& waitSeconds,
                                        std::string& device) {
  waitSeconds = 0;
  std::string guesser = guesserOf(client);
  {
    const auto now = Clock::now();
    if (!device.empty() && memory_.knowsDevice(device)) {
      // The prefix keeps device counts apart from address counts in the one table.
      guesser = "device " + device;
    } else {
      // A token that is not remembered is dropped: the try counts by address, and a right password
      // then earns a new token.
      device.clear();
    }
    const Failures found = memory_.failuresOf(guesser);
    if (found.count > 0 && (waitSeconds = waitFor(found, now)) > 0) return Verdict::Slowed;
    // Asked only for a guesser without failures, as one already in the table needs no new place.
    // An entry goes when it is over an hour old and has no wait left.
    if (found.count == 0 && !memory_.roomFor(kAddressesKept, [now](const Failures& each) {
          return now - each.last > kForgetAfter && waitFor(each, now) == 0;
        })) {
      waitSeconds = kLongestWaitSeconds;
      return Verdict::Slowed;
    }
  }
  // Each account's tries are its own, so that guessing one teacher's
  // password never keeps another out; names that are no account share one
  // count, and cost a hash like any other, so that a guesser cannot tell
  // them from a teacher's by the time taken.
  const std::optional<std::string> hash = hashOf_(account);
  if (const int wait =
          memory_.takeTry(hash ? account : std::string("\n"), Clock::now(), kBurst, kSecondsPerTry);
      wait > 0) {
    waitSeconds = wait;
    return Verdict::Slowed;
  }
  // Comes after takeTry, so asking for an account without a password spends a try too.
  if (hash && hash->empty()) return Verdict::NoPassword;
  bool right = false;
  if (password.size() <= kLongestPassword) {
    std::lock_guard one(verifying_);
    // What the saves left free goes back first, so that the hash's memory
    // comes on top of what the server needs, not of what it once needed.
    malloc_trim(0);
    if (hash) {
      right = crypto_pwhash_str_verify(hash->c_str(), password.data(), password.size()) == 0;
    } else {
      // Made at first need and kept; verifying_ is held here, which guards the string as well. The
      // result of the check below is dropped, so an unknown name ends as Wrong even if the text
      // matches.
      if (noAccount_.empty()) passwordHash("no such account", noAccount_);
      [[maybe_unused]] const int ignored =
          crypto_pwhash_str_verify(noAccount_.c_str(), password.data(), password.size());
    }
  }
  if (right) {
    memory_.forgive(guesser);
    // A browser that came with a known token keeps it; only others get a new one, 32 random bytes
    // as 64 hex digits.
    if (device.empty()) {
      std::array<unsigned char, 32> random{};
      randombytes_buf(random.data(), random.size());
      std::array<char, 2 * 32 + 1> hex{};
      sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
      device = hex.data();
      memory_.rememberDevice(device, kDevicesKept);
    }
    return Verdict::Right;
  }
  // The clock is read again because waiting for the lock and hashing take time, and the delay
  // should run from the answer.
  memory_.countFailure(guesser, Clock::now());
  return Verdict::Wrong;
}

bool MemoryGate::knowsDevice(const std::string& device) {
  std::lock_guard lock(mutex_);
  return std::find(devices_.begin(), devices_.end(), device) != devices_.end();
}

void MemoryGate::rememberDevice(const std::string& device, std::size_t kept) {
  std::lock_guard lock(mutex_);
  // New tokens go to the back, so the front one is the oldest; a browser that loses its token is
  // counted by address again.
  if (devices_.size() >= kept) devices_.erase(devices_.begin());
  devices_.push_back(device);
}

GateMemory::Failures MemoryGate::failuresOf(const std::string& guesser) {
  std::lock_guard lock(mutex_);
  const auto found = failures_.find(guesser);
  return found == failures_.end() ? Failures{} : found->second;
}

bool MemoryGate::roomFor(std::size_t kept,
                         const std::function<bool(const Failures&)>& forgettable) {
  std::lock_guard lock(mutex_);
  // The table is swept only when it is full, so the usual call costs no walk through it.
  if (failures_.size() < kept) return true;
  std::erase_if(failures_, [&](const auto& entry) { return forgettable(entry.second); });
  return failures_.size() < kept;
}

void MemoryGate::countFailure(const std::string& guesser, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Failures& failures = failures_[guesser];
  failures.count += 1;
  failures.last = now;
}

void MemoryGate::forgive(const std::string& guesser) {
  std::lock_guard lock(mutex_);
  failures_.erase(guesser);
}

int MemoryGate::takeTry(const std::string& account, Clock::time_point now, int burst,
                        int secondsPerTry) {
  std::lock_guard lock(mutex_);
  // A new account starts with the full burst: with 10 and 3 seconds per try, ten tries pass at
  // once and then one every 3 seconds.
  const auto [found, fresh] = tries_.try_emplace(account, Tries{static_cast<double>(burst), now});
  Tries& tries = found->second;
  // The wall clock set back earns nothing, and takes nothing either.
  const double earned = std::max(0.0, std::chrono::duration<double>(now - tries.counted).count()) /
                        static_cast<double>(secondsPerTry);
  tries.left = std::min<double>(burst, tries.left + earned);
  // Moved on even when the try is refused; what was earned is already in `left`, so nothing is
  // lost or counted twice.
  tries.counted = now;
  // With 0.25 of a try in hand, 0.75 * 3 = 2.25 seconds are missing, and the caller is told 3.
  if (tries.left < 1) return static_cast<int>(std::ceil((1 - tries.left) * secondsPerTry));
  tries.left -= 1;
  return 0;
}

std::string jsonString(std::string_view utf8) { return jsonText(utf8); }

std::string lastActivityIn(const ClassFiles& files) {
  // A time of 0 stands for a file not there, so the later of the two is 0 only when both are.
  const std::time_t last = std::max(files.journalChanged, files.recordsChanged);
  return last == 0 ? "" : localTimeText(last);
}

std::string reportCsvText(const ClassFiles& files) {
  const classfiles::ClassResults results = resultsOf(files);
  return classfiles::reportCsv(results.records,
                               results.journal.missing ? nullptr : &results.journal.summary);
}

std::string pupilTestsJson(const ClassFiles& files, const std::string& key,
                           const std::string& name) {
  std::string out = "{\"tests\":[";
  bool first = true;
  eachTest(files, [&](const kit::JournalEntry& entry, long) {
    // Both must match: pupils who share a number or a name are kept apart.
    if (entry.key != key || entry.name != name) return;
    if (!first) out += ",";
    first = false;
    out += "{\"time\":" + jsonText(entry.time) + ",\"problems\":" + std::to_string(entry.problems) +
           ",\"right\":" + std::to_string(entry.right) + "}";
  });
  return out + "]}";
}

std::optional<std::string> reportPdf(const ClassFiles& files, const std::string& paper,
                                     std::string& error) {
  const classfiles::ClassResults results = resultsOf(files);
  const std::string bytes = classfiles::reportPrintout(
      results, "Printed " + platform::readableStamp(std::chrono::system_clock::now()) + " from " +
                   files.where);
  return platform::renderPdf(bytes, platform::paperFromName(paper), error);
}

std::string historyCsvText(const ClassFiles& files) {
  std::string csv = classfiles::historyCsvHeader();
  eachTest(files, [&csv](const kit::JournalEntry& entry, long) {
    csv += classfiles::historyCsvRow(entry);
  });
  return csv;
}

std::string reportJson(const ClassFiles& files) {
  const classfiles::ClassResults results = resultsOf(files);
  const classfiles::RecordFile& file = results.records;
  // Points into `results`, which must live as long as it is used; null means the class has no
  // journal.
  const kit::JournalSummary* journal = results.journal.missing ? nullptr : &results.journal.summary;
  const std::vector<int> groups = classfiles::groupsInUse(file);
  std::string out = "{\"groups\":[";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) out += ",";
    out += "{\"group\":" + std::to_string(groups[i]) +
           ",\"title\":" + jsonText(classfiles::groupTitle(groups[i])) + "}";
  }
  out += "],\"drillGroup\":" + std::to_string(classfiles::kDrillGroup) + ",\"students\":[";
  bool first = true;
  for (const classfiles::StudentRecord& record : file.records) {
    // A damaged record is left out of the students, and the comma follows `first` rather than the
    // index so that skipping leaves no gap.
    if (!record.damage.empty()) continue;
    if (!first) out += ",";
    first = false;
    out += "{\"number\":" + std::to_string(record.number) +
           ",\"key\":" + jsonText(classfiles::codePage437ToUtf8(record.key)) +
           ",\"name\":" + jsonText(classfiles::codePage437ToUtf8(record.name));
    // The latest test's time as it was written there, and how many they took.
    const kit::PupilTests* tests = journal ? journal->find(record.key, record.name) : nullptr;
    // Without a journal, or for a student not in it, the time is "" and the number 0; the
    // "journal" flag further on tells the two cases apart.
    out += ",\"lastTest\":" + jsonText(tests ? tests->time : "") +
           ",\"tests\":" + std::to_string(tests ? tests->tests : 0) + ",\"counts\":[";
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const classfiles::Counts& counts = record.groups[static_cast<std::size_t>(groups[i])];
      if (i > 0) out += ",";
      out += "{\"tries\":" + std::to_string(counts.tries) +
             ",\"right\":" + std::to_string(counts.right) +
             ",\"percent\":" + std::to_string(classfiles::percentOf(counts)) + "}";
    }
    out += "]}";
  }
  out += "],\"journal\":" + std::string(journal ? "true" : "false") + ",\"weeks\":[";
  bool firstWeek = true;
  for (const auto& [week, tests] : results.weeks) {
    if (!firstWeek) out += ",";
    firstWeek = false;
    out += "{\"week\":" + jsonText(week) + ",\"tests\":" + std::to_string(tests) + "}";
  }
  out += "],\"problems\":[";
  std::vector<std::string> problems = classfiles::problemsOf(file);
  for (const std::string& problem : results.journal.problems)
    problems.push_back("results.log: " + problem);
  // An unreadable record file has nothing to compare with the journal, so only the problems
  // gathered above are listed.
  if (!file.unreadable) {
    for (const std::string& line : classfiles::disagreements(file, results.journal))
      problems.push_back(line + " (fractions --rebuild-records makes the record file again)");
  }
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) out += ",";
    out += jsonText(problems[i]);
  }
  out += "],\"table\":" + jsonText(classfiles::reportTable(file, journal));
  // A user file over 256 bytes is passed over whole rather than cut short.
  std::string last =
      files.userFile && files.userFile->size() <= kUserFileShown ? *files.userFile : "";
  while (!last.empty() && (last.back() == '\n' || last.back() == '\r' || last.back() == ' '))
    last.pop_back();
  out += ",\"lastSaver\":" + jsonText(classfiles::codePage437ToUtf8(last));
  out += ",\"lastSaved\":" +
         jsonText(files.recordsChanged != 0 ? localTimeText(files.recordsChanged) : "");
  out += ",\"printouts\":" + jsonText(classfiles::printoutsFooter(files.where)) + "}";
  return out;
}

}  // namespace server
