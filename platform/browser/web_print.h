// Printing in the browser: a finished job is kept as its exact printer bytes
// and shown as a print page (print_page.h) over the lessons, whose print
// dialog prints it or saves it as PDF. The page's side lives in
// platform/browser/scripts/print.js. Built only for the browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/print_layout.h"

namespace platform {

class ClassFolder;  // platform/class_folder.h

struct BrowserPrintJob {
  std::string name;  // as the desktop names a job: the time it was printed
  // Where its bytes were kept, relative to the class folder:
  // "printouts/<name>.prn"; empty when they could not be.
  std::string keptAs;
  std::optional<std::string> error;  // why not, in words for the screen
};

// Keeps the job's bytes in `folder`'s printouts/ under a name no earlier job
// has.
BrowserPrintJob keepPrintJob(const ClassFolder& folder, std::string_view printerBytes);

// Shows the job's print page over the lessons and opens the browser's print
// dialog on it once (even when its bytes could not be kept: the sheet can
// still be printed); returns at once, without waiting for the dialog.
void showPrintJob(const BrowserPrintJob& job, std::string_view printerBytes, Paper paper);

}  // namespace platform
