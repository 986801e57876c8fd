// The teacher's side of the class server: the password the technician sets,
// stored only as a salted Argon2id hash, the sign-in that slows down after a
// few wrong tries, and the report the teacher's page shows.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/class_folder.h"

namespace server {

// The password's file when no --password-file names one: beside the user's
// own settings file (~/.config/fractions/teacher-password); empty without a
// home.
std::filesystem::path defaultPasswordFile();

// Hashes `password` into `file` (made, or replaced whole, readable by its
// owner alone); "" or why not.
std::string setTeacherPassword(const std::filesystem::path& file, const std::string& password);

// Asks for the new password twice on the terminal without showing it, or
// reads one line from standard input when that is no terminal; "" in
// `password` with the reason in the result when there is none to take.
std::string askForPassword(std::string& password);

class TeacherGate {
 public:
  enum class Verdict { Right, Wrong, Slowed, NoPassword };

  explicit TeacherGate(std::filesystem::path passwordFile) : file_(std::move(passwordFile)) {}

  // Whether `password` is the teacher's, for a sign-in from `client` (its
  // address). Guesses are slowed twice over: after kFreeTries wrong ones from
  // an address (an IPv6 one by its /64), each next try from there waits
  // longer, up to kLongestWaitSeconds; and the account as a whole takes a
  // try every kSecondsPerTry after a burst of kBurst, however many addresses
  // they come from. A try too early is Slowed, with `waitSeconds` to go.
  //
  // A browser the teacher has signed in on carries `device`, a token given
  // at that sign-in: its tries are counted by it rather than by its address,
  // so that a guesser behind the teacher's own address (the school's NAT,
  // the same machine) never keeps the teacher waiting. A right password
  // sets `device` to the token for the browser to keep.
  Verdict check(const std::string& client, const std::string& password, int& waitSeconds,
                std::string& device);

  static constexpr std::size_t kShortestPassword = 8;

 private:
  struct Failures {
    int count = 0;
    std::chrono::steady_clock::time_point last;
  };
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
  static int waitFor(const Failures& failures, std::chrono::steady_clock::time_point now);

  std::filesystem::path file_;
  std::mutex mutex_;      // the failures and the account's tries
  std::mutex verifying_;  // one hash at a time: each takes its memory
  std::map<std::string, Failures> failures_;
  // The browsers the teacher signed in on, by token, the newest last.
  std::vector<std::string> devices_;
  static constexpr std::size_t kDevicesKept = 64;
  double tries_ = kBurst;  // the account's tries in hand
  std::chrono::steady_clock::time_point counted_ = std::chrono::steady_clock::now();
};

// The report for the teacher's page, as JSON: the groups in use, each
// student's counts and percentages, their latest test and number of tests, the problems of the
// file, who saved last and when (user.dat and the record file's time), and the printouts footer.
std::string reportJson(const platform::ClassFolder& folder);
// Exactly what `fractions --report --csv` prints for the class folder.
std::string reportCsvText(const platform::ClassFolder& folder);
// What `fractions --report --pdf` writes, on `paper` ("a4" or letter): the
// PDF's bytes, or nothing with `error` set.
std::optional<std::string> reportPdf(const platform::ClassFolder& folder, const std::string& paper,
                                     std::string& error);
// Exactly what `fractions --report --history` prints: every test as CSV.
std::string historyCsvText(const platform::ClassFolder& folder);
// The journal's tests of the pupil with this key and name (UTF-8, as the
// report shows them), as JSON: their times and counts, in order.
std::string pupilTestsJson(const platform::ClassFolder& folder, const std::string& key,
                           const std::string& name);

}  // namespace server
