// A CUPS scheduler of the test's own: cupsd started as root in a private
// folder (its own configuration, spool, logs and backends), listening on a
// free port of 127.0.0.1 and on a domain socket in that folder, and stopped
// with everything under it at the end. CUPS_SERVER points at it for this
// process and every program it starts, so nothing reaches the system's
// printers.
//
// Two kinds of queue: a PDF printer (cups-pdf, whose output lands in
// pdfFolder(queue)) and a raw queue whose backend writes the job's bytes to
// rawFile(queue).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/machine.h"

namespace cups_test {

class PrivateCups {
 public:
  // Throws std::runtime_error when the scheduler cannot be started.
  PrivateCups();
  ~PrivateCups();
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  // cupsd runs its backends as root only for a root scheduler.
  static bool canRun();

  const std::filesystem::path& socket() const { return socket_; }
  int port() const { return port_; }

  // Adds an enabled queue; throws when lpadmin refuses.
  void addPdfQueue(const std::string& queue);
  void addRawQueue(const std::string& queue);
  void setDefault(const std::string& queue);
  // cupsdisable and cupsreject: a stopped queue, one that refuses jobs.
  void stop(const std::string& queue);
  void reject(const std::string& queue);
  // cupsenable: a stopped queue goes on printing what it holds.
  void resume(const std::string& queue);

  std::filesystem::path pdfFolder(const std::string& queue) const;
  std::filesystem::path rawFile(const std::string& queue) const;
  // Waits until the queue has no job left to print; false after `seconds`.
  bool waitIdle(const std::string& queue, double seconds = 30);
  // The scheduler's log, for failure messages.
  std::string errorLog() const;

 private:
  void admin(const std::vector<std::string>& arguments);

  testing_machine::TempFolder temp_;
  std::filesystem::path folder_ = temp_.path();
  std::filesystem::path socket_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::vector<std::filesystem::path> pdfConfigs_;  // cups-pdf reads them from /etc/cups only
};

// Empty when page `page` of the PDF `printed` has the lines of text that
// the same page of `kept` has, each as wide and in the same place (drawn at
// a low resolution, the ink cut to its bounds, so that the paper size and
// the place on it do not count); else what differs.
// cups-pdf turns the sheet's embedded face into glyph drawings that can no
// longer be read back as text, so the printed page is compared as a picture
// with the kept PDF, whose text the tests read.
std::string pagesDiffer(const std::filesystem::path& kept, const std::filesystem::path& printed,
                        int page);

using e2e::readWhole;
using e2e::writeWhole;

// A test with a scheduler of its own, skipped where one cannot be started.
class WithPrivateCups : public testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateCups::canRun()) GTEST_SKIP() << "a private cupsd needs root";
    cups = std::make_unique<PrivateCups>();
  }
  // A queue name of this test run's own.
  std::string queue(const std::string& kind) {
    return "fractions-" + kind + "-" + std::to_string(::getpid());
  }
  std::unique_ptr<PrivateCups> cups;
};

}  // namespace cups_test
