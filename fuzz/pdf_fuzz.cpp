// Any bytes as a print job, on either paper: drawing them as PDF must end
// with a PDF or a reason, never a crash. A drawn job has at least the pages
// its form feeds and line feeds call for, counted without the lines that a
// too long line adds, so that nothing is drawn off the bottom of a page. The
// page a browser prints from has as many sheets as the PDF has pages.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "platform/browser/print_page.h"
#include "platform/print_spool.h"

namespace {

// Letter and A4 less the half-inch margins, at 6 lines per inch.
constexpr std::size_t kLetterLines = 60;
constexpr std::size_t kA4Lines = 64;

FUZZ_NO_COVERAGE std::size_t leastPages(std::string_view bytes, std::size_t linesPerPage) {
  std::size_t pages = 1;
  std::size_t line = 0;
  bool printedOnPage = false;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n') {
      ++line;
    } else if (byte == '\f') {
      if (printedOnPage || pages == 1) ++pages;
      line = 0;
      printedOnPage = false;
    } else if (byte >= 32 && byte != 127) {
      pages += line / linesPerPage;
      line %= linesPerPage;
      printedOnPage = true;
    }
  }
  // A form feed at the end leaves no blank page behind it.
  if (!printedOnPage && pages > 1) --pages;
  return pages;
}

FUZZ_NO_COVERAGE std::size_t occurrences(std::string_view text, std::string_view what) {
  std::size_t found = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + 1)) {
    ++found;
  }
  return found;
}

FUZZ_NO_COVERAGE std::size_t pagesIn(std::string_view pdf) {
  std::size_t pages = 0;
  constexpr std::string_view kPage = "/Type /Page";
  for (std::size_t at = pdf.find(kPage); at != std::string_view::npos;
       at = pdf.find(kPage, at + 1)) {
    if (at + kPage.size() >= pdf.size() || pdf[at + kPage.size()] != 's') ++pages;
  }
  return pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool a4 = (data[0] & 1) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const platform::PrintLayout layout =
      platform::layOutPrint(bytes, a4 ? platform::Paper::A4 : platform::Paper::Letter);
  const std::string page = platform::renderPrintPage(layout, "job");
  if (occurrences(page, "<section class=\"sheet\"") != layout.pages.size()) {
    fuzzing::fault("the print page's sheets are not the job's pages");
  }
  std::string error;
  const auto pdf = platform::renderPdf(layout, error);
  if (!pdf) {
    if (error.empty()) fuzzing::fault("no PDF and no reason");
    return 0;
  }
  if (pdf->rfind("%PDF-", 0) != 0) fuzzing::fault("the drawing does not start as a PDF");
  if (pagesIn(*pdf) != layout.pages.size()) fuzzing::fault("the PDF's pages are not the job's");
  if (pagesIn(*pdf) < leastPages(bytes, a4 ? kA4Lines : kLetterLines)) {
    fuzzing::fault("fewer pages than the job's form feeds and line feeds call for");
  }
  return 0;
}
