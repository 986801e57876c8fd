// A scheduler that misbehaves, for the printer's patience: a socket of the
// test's own on 127.0.0.1 that takes every connection and then keeps it
// waiting, silent or answering a byte at a time, or a port that refuses; or
// one that answers at once, but not as CUPS does.
// Nothing about it is CUPS: whatever is asked, the answer never comes right.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace cups_test {

class StallingScheduler {
 public:
  enum class Manner {
    Silent,        // reads what comes and answers nothing
    ByteByByte,    // an answer that never ends, a byte every 50 ms
    NotListening,  // the port is taken, but nobody listens: connections are refused
    Garbage,       // answers at once with bytes that are no answer of a printing system
    NotFound       // answers at once as a web server that has no such page (HTTP 404)
  };

  explicit StallingScheduler(Manner manner);
  ~StallingScheduler();
  StallingScheduler(const StallingScheduler&) = delete;
  StallingScheduler& operator=(const StallingScheduler&) = delete;

  // For CUPS_SERVER.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // How many connections it has taken so far.
  int connections() const { return connections_; }

  // A client with no deadline of its own is let go after this long, so that
  // a test of one fails instead of hanging.
  static constexpr double kGiveUpSeconds = 40;

 private:
  void serve();

  Manner manner_;
  int listener_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace cups_test
