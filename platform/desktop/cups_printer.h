// Printing on paper through CUPS. Every print job is kept in printouts/ as
// before; when a printer is chosen, the finished job is then also submitted to
// that CUPS queue, whole: its PDF, or for a raw queue the exact printer bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/data_folder.h"
#include "platform/device.h"
#include "platform/print_spool.h"

namespace platform {

// The choice names a CUPS queue, "default" for the system's default
// destination, or nothing (files only).
inline constexpr std::string_view kDefaultPrinter = "default";

struct PrinterChoice {
  std::string queue;  // "" keeps files only
  bool raw = false;   // send the printer bytes to a queue that takes them as they are
};

struct Submitted {
  std::string printer;  // the queue the job went to, the default resolved to its name
  int job = 0;          // its CUPS job id
  bool paused = false;  // the queue holds it until the printer goes on
};

// How long a job may take with CUPS in all, from connecting to the job's
// acceptance: the pupil's screen waits for it, and must never freeze.
inline constexpr double kCupsJobSeconds = 8.0;

// Submits `document` as one job titled `title`, on `paper` unless it is raw
// bytes, and waits until CUPS has accepted it, for kCupsJobSeconds at most,
// less when an ending signal comes (ending_signals.h). A queue that is
// missing, stopped or refuses the job, and a scheduler that is not there or
// does not answer in time, is an error: the returned text says so in words a
// teacher can act on. libcups is loaded at the first call.
std::optional<std::string> submitToCups(const PrinterChoice& choice, std::string_view document,
                                        Paper paper, const std::string& title, Submitted& done);

// Whether CUPS knows the queue that `choice` names, asked as a job's queue
// is, within `seconds` (a scheduler that does not answer is not waited for):
// nothing when it does, for files only, and for the default printer; else
// what is wrong, to be said after the printer's name ("CUPS does not know
// it", "CUPS is not running").
std::optional<std::string> unknownPrinter(const PrinterChoice& choice, double seconds);

// One job's way out: kept by the spool, then sent to the chosen printer. The
// window device hands its printer bytes here.
class PrintRoute {
 public:
  // The job goes out on the spool's paper.
  PrintRoute(PrintSpool& spool, std::string jobTitle);

  void choosePrinter(PrinterChoice choice) { choice_ = std::move(choice); }
  // Whose the jobs are ("Ann (7A)"): in each job's name, sent.log and the PDF's title.
  void setOwner(const std::string& owner) {
    owner_ = owner;
    spool_.title = owner.empty() ? jobTitle_ : jobTitle_ + ", " + owner;
  }
  void add(std::string_view bytes) { spool_.add(bytes); }
  bool jobOpen() const { return spool_.jobOpen(); }
  // Keeps the job's files, then submits it. Returns the first failure as a
  // message for the screen, or nothing. The files stay whatever the printer
  // does; a job whose files could not be kept still goes to the printer.
  std::optional<std::string> endJob();
  const PrintOutcome& lastOutcome() const { return outcome_; }

 private:
  PrintSpool& spool_;
  std::string jobTitle_;
  PrinterChoice choice_;
  std::string owner_;
  PrintOutcome outcome_;
};

}  // namespace platform
