// `fractions serve` started as its own process for a test, on a folder of the
// test's, and a client for the calls the page makes.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace server_test {

class ServerProcess {
 public:
  // Starts the server with `arguments` after "serve" (--listen HOST:0 picks
  // a free port) and waits until it listens; `exitCode` is set instead when
  // it ends first.
  explicit ServerProcess(const std::vector<std::string>& arguments);
  // The same with the launcher at `launcher` (an installed one).
  ServerProcess(const std::filesystem::path& launcher, const std::vector<std::string>& arguments);
  // The server started by a command of the test's own, its words as they
  // are ("serve" among them): for a test of how a start is understood.
  struct Command {
    std::vector<std::string> words;
  };
  explicit ServerProcess(Command command);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool listening() const { return port_ > 0; }
  pid_t pid() const { return pid_; }
  // A figure of its /proc status, such as VmHWM, in kB.
  long memoryKb(const std::string& field) const;
  int port() const { return port_; }
  // What it wrote to its error output up to now (or up to its end).
  const std::string& said() const { return said_; }
  int exitCode() const { return exitCode_; }
  void kill(int signal);
  // Waits for its end after kill; its exit status.
  int wait();

 private:
  pid_t pid_ = -1;
  int errors_ = -1;
  int port_ = 0;
  int exitCode_ = -1;
  std::string said_;
};

// A browser's calls: its own cookies, the header the page sends; in a
// school, to the class whose addresses start with `prefix` ("/c/7B").
class PageClient {
 public:
  explicit PageClient(int port, std::string prefix = "");
  httplib::Result signIn(const std::string& key, const std::string& name);
  httplib::Result records();
  httplib::Result putRecord(long number, const std::string& bytes,
                            const httplib::Headers& extra = {});
  httplib::Result putUserFile(const std::string& bytes);
  // A finished test, as a line of the journal.
  httplib::Result postResult(const std::string& line);
  httplib::Client& http() { return client_; }
  httplib::Headers headers(const httplib::Headers& extra = {}) const;

 private:
  httplib::Client client_;
  std::string prefix_;
  std::string cookie_;
};

// A 54-byte record: key and name padded, then the 32 digits of the counts
// with the drill's test tries and right in their place.
std::string recordOf(const std::string& key, const std::string& name, int tries = 0, int right = 0);

std::string fileBytes(const std::filesystem::path& path);

// What the shell command `command` wrote to its standard output; its wait
// status in `status`.
std::string commandOutput(const std::string& command, int& status);

// A connection of a client's own making, from the loopback address `from`
// (127.0.0.2 and up stand for other machines), for what no well-behaved
// client sends. Every wait is bounded.
class RawConnection {
 public:
  RawConnection(const std::string& from, int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  // False once the server has closed or stopped reading for 2 s.
  bool send(const std::string& bytes);
  // What arrives within `seconds`, from the first bytes that do.
  std::string readSome(double seconds);
  // One whole answer (its head and its Content-Length of body), or what came
  // before the end or `seconds`.
  std::string readAnswer(double seconds);
  // Whether the server keeps it open through `seconds`.
  bool open(double seconds);

 private:
  int fd_ = -1;
  std::string pending_;
};

// An answer's status, 0 when there is none.
int statusOf(const std::string& answer);
// The status of a teacher's sign-in with the form `fields`, sent from the
// loopback address `from` to the server at `port`.
int teacherSignInFrom(const std::string& from, int port, const std::string& fields);
int count(const std::string& text, const std::string& what);

// `fractions serve --set-teacher-password` with `password` on its input; its
// exit status.
int setTeacherPassword(const std::filesystem::path& file, const std::string& password);

}  // namespace server_test
