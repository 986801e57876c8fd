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
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool listening() const { return port_ > 0; }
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

// A browser's calls: its own cookies, the header the page sends.
class PageClient {
 public:
  explicit PageClient(int port);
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
  std::string cookie_;
};

// A 54-byte record: key and name padded, then the 32 digits of the counts
// with the drill's test tries and right in their place.
std::string recordOf(const std::string& key, const std::string& name, int tries = 0, int right = 0);

std::string fileBytes(const std::filesystem::path& path);

// What the shell command `command` wrote to its standard output; its wait
// status in `status`.
std::string commandOutput(const std::string& command, int& status);

}  // namespace server_test
