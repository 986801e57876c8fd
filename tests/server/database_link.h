// A link between a server and its database, of the test's own, on
// loopback: it passes everything on until told to go silent, when it keeps
// every connection open and takes what it is sent but passes nothing on
// either way (a machine gone, a firewall dropping what it does not like),
// until it is let speak again; or it cuts a connection just after passing
// on a statement, before its answer comes back (an acknowledgement lost).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server_test {

class SilentLink {
 public:
  explicit SilentLink(int databasePort);
  ~SilentLink();
  SilentLink(const SilentLink&) = delete;
  SilentLink& operator=(const SilentLink&) = delete;

  // 0 when it could not listen.
  int port() const { return port_; }
  // `url` (postgresql://...@127.0.0.1:PORT/NAME) through the link.
  std::string through(const std::string& url) const;
  void silence(bool silent) { silent_ = silent; }
  // Once: the first connection to send `bytes` has them passed on, and is
  // then closed both ways without the database's answer.
  void cutAfter(const std::string& bytes);

 private:
  void accepting();
  void passing(int from, int to);
  bool cutNow(const char* sent, std::size_t length);

  const int to_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> silent_{false};
  std::atomic<bool> stopping_{false};
  std::mutex held_;  // threads_ and cut_
  std::string cut_;
  std::vector<std::thread> threads_;
};

// The port of a URL postgresql://...@HOST:PORT/NAME.
int portOf(const std::string& url);

}  // namespace server_test
