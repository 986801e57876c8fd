// A pupil's worksheet going out from a class folder, through the desktop's
// real print route: the job is kept in printouts/ of the current folder and
// sent to the raw CUPS queue QUEUE (CUPS_SERVER says which scheduler).
//
//   print_worker QUEUE
//
// Exits 0 once the files are kept and the queue took the job; else says why
// on standard error and exits 1.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "platform/desktop/cups_printer.h"
#include "platform/print_spool.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: print_worker QUEUE\n";
    return 64;
  }
  platform::PrintSpool spool(std::filesystem::current_path() / "printouts", platform::Paper::A4);
  platform::PrintRoute route(spool, "SHEETGEN");
  route.choosePrinter({argv[1], true});
  route.add("\x0eREDUCING FRACTIONS WORKSHEET\r\n\r\n 1. 4/8 = -----\r\n\x0c");
  if (const std::optional<std::string> error = route.endJob()) {
    std::cerr << "print_worker: " << *error << '\n';
    return 1;
  }
  if (route.lastOutcome().printer != argv[1]) {
    std::cerr << "print_worker: the job went to \"" << route.lastOutcome().printer << "\"\n";
    return 1;
  }
  return 0;
}
