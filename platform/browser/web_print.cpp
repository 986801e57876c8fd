/*
 * Turns a finished job's printer bytes into a stored .prn file and a print view on the page.
 * keepPrintJob comes first and returns the job's name, the place it was kept and any error as
 * text; showPrintJob then takes that result together with the same bytes. It lays the page out
 * from the bytes in memory and not from the stored file, so a job that could not be kept still
 * shows.
 */
#include "platform/browser/web_print.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/browser/page_functions.h"
#include "platform/browser/print_page.h"
#include "platform/class_folder.h"
#include "platform/data_folder.h"
#include "platform/local_time.h"
#include "platform/posix_io.h"

namespace platform {

namespace {

std::string notKept(int error) {
  return "Printout not kept: " + std::generic_category().message(error) + ".";
}

}  // namespace

BrowserPrintJob keepPrintJob(const ClassFolder& folder, std::string_view printerBytes) {
  BrowserPrintJob job;
  // The desktop spool's names: the local time the job was printed.
  const std::string stamp = printoutStamp(std::chrono::system_clock::now());
  // Set before anything can fail, so that a job that is not kept still has a name for its print
  // page.
  job.name = stamp;

  // Written whole aside, then given a name that no earlier job of the same
  // second holds.
  const Result<OwnedFd> printouts = openOwnFolder(folder.pathOf(kPrintoutsFolder));
  AsideFile prn;
  if (!printouts) {
    job.error = notKept(printouts.failure().error);
  } else if (!prn.create(printouts->get(), stamp + ".prn", 0644) ||
             !prn.writeAndClose(printerBytes)) {
    job.error = notKept(errno);
  } else {
    // Attempt 1 tries the bare stamp, attempt 2 adds "_002", and so on up to "_999". Only EEXIST
    // leads to another attempt; another error would meet the next name too.
    for (int attempt = 1;; ++attempt) {
      if (attempt > kPrintoutsPerSecond) {
        job.error = notKept(EEXIST);
        break;
      }
      const std::string name = printoutName(stamp, attempt);
      if (prn.moveToFreeName(name + ".prn")) {
        prn.keep();
        job.name = name;
        job.keptAs = std::string(kPrintoutsFolder) + "/" + name + ".prn";
        break;
      }
      if (errno != EEXIST) {
        job.error = notKept(errno);
        break;
      }
    }
  }
  return job;
}

void showPrintJob(const BrowserPrintJob& job, std::string_view printerBytes, Paper paper) {
  const std::string html = renderPrintPage(layOutPrint(printerBytes, paper), job.name);
  fractions_show_print_job(job.name.c_str(), job.keptAs.c_str(), printerBytes.data(),
                           static_cast<int>(printerBytes.size()), html.data(),
                           static_cast<int>(html.size()));
}

}  // namespace platform
