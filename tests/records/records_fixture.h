// Shared by the record file tests: a folder of their own, the worker started
// as a child process with its output on a pipe, and the record file read
// back record by record.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/machine.h"

namespace records_test {

inline constexpr std::size_t kRecord = 54;
inline constexpr std::size_t kKeyWidth = 15;
inline constexpr std::size_t kNameWidth = 7;
inline constexpr std::size_t kDigitsAt = kKeyWidth + kNameWidth;
// The drill's own slot (3, 1): the tries and right counts, within the digits.
inline constexpr std::size_t kSlotAt = 16;

inline std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}
inline std::string recordOf(const std::string& key, const std::string& name,
                            const std::string& digits) {
  return padded(key, kKeyWidth) + padded(name, kNameWidth) + digits;
}
// Two digits tries, two digits right, as the drill stores a set.
inline std::string countDigits(int tries, int right) {
  const auto two = [](int n) {
    return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
  };
  return two(tries) + two(right);
}

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// The records of a file, or a message saying why it is not all whole records:
// a whole record is a known student's padded key and name and 32 digits.
struct Records {
  std::vector<std::string> records;
  std::string fault;
};
inline Records wholeRecords(const std::string& bytes, const std::vector<std::string>& heads) {
  Records result;
  if (bytes.size() % kRecord != 0) {
    result.fault = "length " + std::to_string(bytes.size()) + " is no whole number of records";
    return result;
  }
  for (std::size_t at = 0; at < bytes.size(); at += kRecord) {
    std::string record = bytes.substr(at, kRecord);
    bool known = false;
    for (const std::string& head : heads) known = known || record.compare(0, kDigitsAt, head) == 0;
    const bool digits = record.find_first_not_of("0123456789", kDigitsAt) == std::string::npos;
    if (!known || !digits) {
      result.fault =
          "record " + std::to_string(at / kRecord + 1) + " is not whole: \"" + record + "\"";
      return result;
    }
    result.records.push_back(std::move(record));
  }
  return result;
}

// What a worker said: for each "KEY|NAME", the counts of its last planned and
// last saved test ("" when none).
struct Said {
  std::map<std::string, std::string> planned;
  std::map<std::string, std::string> saved;
};
inline Said parseSaid(const std::string& output) {
  Said said;
  std::istringstream lines(output);
  std::string word, student;
  int tries = 0, right = 0;
  while (lines >> word >> student >> tries >> right) {
    if (word == "saved") said.saved[student] = countDigits(tries, right);
    if (word == "planned") said.planned[student] = countDigits(tries, right);
  }
  return said;
}

class Worker {
 public:
  // Starts the worker on the class folder `folder` (where it keeps its
  // "user.dat") with `args`.
  Worker(const std::filesystem::path& folder, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string program =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "records_worker").string();
    std::vector<std::string> argv{program, "--data", folder.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::execv(program.c_str(), pointers.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }

  void kill() { ::kill(pid_, SIGKILL); }
  // Waits for the end and returns the wait status.
  int wait() {
    if (!waited_) {
      while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      waited_ = true;
    }
    return status_;
  }
  // Reads until the worker has written `count` lines that begin with `word`;
  // false if it ended first or, with a timeout, did not write them in time.
  bool readUntil(const std::string& word, int count, int timeoutMilliseconds = -1) {
    for (;;) {
      int seen = 0;
      std::size_t at = 0;
      while ((at = text_.find(word + " ", at)) != std::string::npos) {
        if (at == 0 || text_[at - 1] == '\n') ++seen;
        at += word.size();
      }
      if (seen >= count) return true;
      if (timeoutMilliseconds >= 0) {
        pollfd ready{out_, POLLIN, 0};
        if (::poll(&ready, 1, timeoutMilliseconds) <= 0) return false;
      }
      if (!readSome()) return false;
    }
  }
  // Everything the worker wrote; call after wait().
  std::string output() {
    while (readSome()) {
    }
    return text_;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = 0;
  bool waited_ = false;
  std::string text_;

  bool readSome() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      text_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
  }
};

using TempFolder = testing_machine::TempFolder;

}  // namespace records_test
