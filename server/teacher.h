// The teacher's side of the class server: the password the technician sets,
// stored only as a salted Argon2id hash, the sign-in that slows down after a
// few wrong tries, and the report the teacher's page shows.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "server/class_files.h"
#include "server/store.h"

namespace server {

// The password's file when no --password-file names one: beside the user's
// own settings file (~/.config/fractions/teacher-password); empty without a
// home.
std::filesystem::path defaultPasswordFile();

// The Argon2id hash of `password`, as a string libsodium verifies, in
// `hash`; "" or why not (too short, too long).
std::string passwordHash(const std::string& password, std::string& hash);

// Hashes `password` into `file` (made, or replaced whole, readable by its
// owner alone), or fails saying why not.
platform::Result<void> setTeacherPassword(const std::filesystem::path& file,
                                          const std::string& password);

// Asks for the new password twice on the terminal without showing it, or
// reads one line from standard input when that is no terminal; "" in
// `password` with the reason in the result when there is none to take.
std::string askForPassword(std::string& password);

class TeacherGate {
 public:
  enum class Verdict { Right, Wrong, Slowed, NoPassword };

  // The hash of an account's password: "" while none is set, nothing for a
  // name that is no account.
  using HashOf = std::function<std::optional<std::string>(const std::string& account)>;

  // One teacher, whose hash is kept in `passwordFile`; any account name is
  // theirs. What wrong tries are remembered is kept in `memory`.
  TeacherGate(GateMemory& memory, std::filesystem::path passwordFile);
  // The accounts `hashOf` knows: a school's teachers.
  TeacherGate(GateMemory& memory, HashOf hashOf) : memory_(memory), hashOf_(std::move(hashOf)) {}

  // Whether `password` is that of the teacher `account`, for a sign-in from
  // `client` (its address). Guesses are slowed twice over: after kFreeTries
  // wrong ones from an address (an IPv6 one by its /64), each next try from
  // there waits longer, up to kLongestWaitSeconds; and each account takes a
  // try every kSecondsPerTry after a burst of kBurst, however many addresses
  // they come from. A try too early is Slowed, with `waitSeconds` to go.
  //
  // A browser the teacher has signed in on carries `device`, a token given
  // at that sign-in: its tries are counted by it rather than by its address,
  // so that a guesser behind the teacher's own address (the school's NAT,
  // the same machine) never keeps the teacher waiting. A right password
  // sets `device` to the token for the browser to keep.
  Verdict check(const std::string& client, const std::string& account, const std::string& password,
                int& waitSeconds, std::string& device);

  static constexpr std::size_t kShortestPassword = 8;

 private:
  using Clock = GateMemory::Clock;
  using Failures = GateMemory::Failures;
  static constexpr int kFreeTries = 3;
  // Short enough that a teacher behind the same address as a guesser (the
  // school's NAT, the same machine) is not kept out for long.
  static constexpr int kLongestWaitSeconds = 60;
  static constexpr int kBurst = 10;
  static constexpr int kSecondsPerTry = 3;
  // Addresses remembered; one whose last wrong try is older than this is
  // forgotten. A full table takes no new address until one is.
  static constexpr std::size_t kAddressesKept = 4096;
  static constexpr std::chrono::hours kForgetAfter{1};

  // Seconds until `failures` may try again, 0 when it may now.
  static int waitFor(const Failures& failures, Clock::time_point now);

  // The browsers the teacher signed in on that are remembered.
  static constexpr std::size_t kDevicesKept = 64;
  GateMemory& memory_;
  HashOf hashOf_;
  std::mutex verifying_;   // one hash at a time: each takes its memory
  std::string noAccount_;  // a hash to check a name that is no account against
};

// What a sign-in remembers, in this process's memory alone: a server of one
// machine. An address's failures are kept in a table, the devices in a
// list (the newest last), and each account's tries in hand: no more entries
// than accounts, and one for every name that is none.
class MemoryGate : public GateMemory {
 public:
  bool knowsDevice(const std::string& device) override;
  void rememberDevice(const std::string& device, std::size_t kept) override;
  Failures failuresOf(const std::string& guesser) override;
  bool roomFor(std::size_t kept, const std::function<bool(const Failures&)>& forgettable) override;
  void countFailure(const std::string& guesser, Clock::time_point now) override;
  void forgive(const std::string& guesser) override;
  int takeTry(const std::string& account, Clock::time_point now, int burst,
              int secondsPerTry) override;

 private:
  struct Tries {
    double left = 0;
    Clock::time_point counted;
  };
  std::mutex mutex_;
  std::map<std::string, Failures> failures_;
  std::vector<std::string> devices_;
  std::map<std::string, Tries> tries_;
};

// The teacher's reports are made of the class's files as bytes
// (server/class_files.h), whichever store they came from.

// The report for the teacher's page, as JSON: the groups in use, each
// student's counts and percentages, their latest test and number of tests, the problems of the
// file, who saved last and when (user.dat and the record file's time), and the printouts footer.
std::string reportJson(const ClassFiles& files);
// Exactly what `fractions --report --csv` prints for the class folder.
std::string reportCsvText(const ClassFiles& files);
// What `fractions --report --pdf` writes, on `paper` ("a4" or letter): the
// PDF's bytes, or nothing with `error` set.
std::optional<std::string> reportPdf(const ClassFiles& files, const std::string& paper,
                                     std::string& error);
// Exactly what `fractions --report --history` prints: every test as CSV.
std::string historyCsvText(const ClassFiles& files);
// When the class last kept a test or a record, in local time
// ("2027-01-05 09:00"), or "" before its first.
std::string lastActivityIn(const ClassFiles& files);

// `utf8` as a JSON string, quoted.
std::string jsonString(std::string_view utf8);

// The journal's tests of the pupil with this key and name (UTF-8, as the
// report shows them), as JSON: their times and counts, in order.
std::string pupilTestsJson(const ClassFiles& files, const std::string& key,
                           const std::string& name);

}  // namespace server
