// Any bytes as a print job, on either paper: drawing them as PDF must end
// with a PDF or a reason, never a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/print_spool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const platform::Paper paper = (data[0] & 1) ? platform::Paper::A4 : platform::Paper::Letter;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  const auto pdf = platform::renderPdf(bytes, paper, error);
  if (pdf) {
    if (pdf->rfind("%PDF-", 0) != 0) {
      std::fprintf(stderr, "the drawing does not start as a PDF\n");
      std::abort();
    }
  } else if (error.empty()) {
    std::fprintf(stderr, "no PDF and no reason\n");
    std::abort();
  }
  return 0;
}
