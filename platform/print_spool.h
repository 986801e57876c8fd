// Keeps each print job two ways in a folder: the exact printer bytes (.prn,
// which an ESC/P printer takes raw) and a PDF drawn from them (.pdf), both
// under one name that says when the job was printed and never overwrites an
// earlier job.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/print_layout.h"

namespace platform {

// Draws a job as PDF pages, laid out as print_layout.h reads printer bytes, in
// a monospaced face that the PDF carries inside it. Returns the PDF file's
// bytes, or nothing with `error` set. A `title` (UTF-8) is the document's
// title, which viewers and print queues show.
std::optional<std::string> renderPdf(const PrintLayout& layout, std::string& error,
                                     std::string_view title = {});
std::optional<std::string> renderPdf(std::string_view printerBytes, Paper paper, std::string& error,
                                     std::string_view title = {});

class PrintSpool {
 public:
  PrintSpool(std::filesystem::path folder, Paper paper);

  void add(std::string_view bytes);
  bool jobOpen() const { return !pending_.empty(); }
  // Writes the pending job's .prn and .pdf, each whole before it gets its
  // name, in the folder (made if missing; a link or anything else that is not
  // a folder is refused). Returns a message a user can read when they could
  // not be written (the job is then dropped), else nothing.
  std::optional<std::string> endJob();
  // The PDF's title for the jobs from now on (UTF-8): whose sheets they are.
  std::string title;
  // For tests: the clock that names the files.
  std::chrono::system_clock::time_point (*now)() = &std::chrono::system_clock::now;

  const std::filesystem::path& folder() const { return folder_; }
  Paper paper() const { return paper_; }
  // The job endJob last took, and its PDF (nothing, with the reason, when it
  // could not be drawn), kept or not: a printer is sent the same.
  const std::string& lastJob() const { return lastJob_; }
  const std::optional<std::string>& lastPdf() const { return lastPdf_; }
  const std::string& lastPdfError() const { return lastPdfError_; }

 private:
  std::filesystem::path folder_;
  Paper paper_;
  std::string pending_;
  std::string lastJob_;
  std::optional<std::string> lastPdf_;
  std::string lastPdfError_;
};

}  // namespace platform
