// How long drawing a worksheet-sized print job as a PDF takes: two pages of
// about 60 lines each, with double-width headings, as the worksheet printer
// sends them.
//
//   add_executable(printer_bench bench/printer_bench.cpp)
//   target_link_libraries(printer_bench PRIVATE printspool)
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/print_spool.h"

namespace {

std::string worksheetLikeJob() {
  const std::string end = "\r\n";
  const std::string bar =
      " 1. -----" + std::string(14, ' ') + " 2. -----" + std::string(15, ' ') + " 3. -----";
  const std::string values =
      std::string(5, ' ') + " 24 " + std::string(20, ' ') + " 36 " + std::string(19, ' ') + " 108 ";
  std::string job;
  for (const char* heading : {"REDUCING FRACTIONS WORKSHEET", "ANSWERS"}) {
    job += end + "\x0e" + heading + end + end + end + end;
    for (int group = 0; group < 9; ++group)
      job += values + end + bar + end + values + end + end + end + end;
    job += "\x0c" + end;
  }
  return job;
}

}  // namespace

int main() {
  const std::string job = worksheetLikeJob();
  int lines = 0;
  for (const char byte : job) lines += byte == '\n';
  constexpr int kRounds = 200;
  std::string error;
  size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    const auto pdf = platform::renderPdf(job, platform::Paper::Letter, error);
    if (!pdf) {
      std::fprintf(stderr, "renderPdf failed: %s\n", error.c_str());
      return 1;
    }
    bytes = pdf->size();
  }
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  std::printf("%d lines, %zu PDF bytes: %.3f ms per job\n", lines, bytes, spent.count() / kRounds);
  return 0;
}
