// How long drawing a worksheet-sized print job as a PDF takes: two pages of
// about 60 lines each, with double-width headings, as the worksheet printer
// sends them. The argument is the number of rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const std::string job = worksheetLikeJob();
  int lines = 0;
  for (const char byte : job) lines += byte == '\n';
  std::string error;
  size_t bytes = 0;
  std::vector<double> milliseconds;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const auto pdf = platform::renderPdf(job, platform::Paper::Letter, error);
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    if (!pdf) {
      std::fprintf(stderr, "renderPdf failed: %s\n", error.c_str());
      return 1;
    }
    bytes = pdf->size();
    milliseconds.push_back(spent.count());
  }
  std::sort(milliseconds.begin(), milliseconds.end());
  std::printf("%d lines, %zu PDF bytes, %d rounds: median %.3f ms, slowest %.3f ms\n", lines, bytes,
              rounds, milliseconds[milliseconds.size() / 2], milliseconds.back());
  // For the benchmark table, which reads this line.
  std::printf("median-ms %.3f\n", milliseconds[milliseconds.size() / 2]);
  return 0;
}
