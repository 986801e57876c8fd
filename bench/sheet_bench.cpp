// How long one full worksheet takes from the confirmed count to both kept
// files: 27 problems generated, both pages laid out and sent to the printer,
// the job written as .prn and drawn and written as .pdf.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kit/shared_block.h"
#include "platform/data_folder.h"
#include "platform/device.h"
#include "platform/print_spool.h"
#include "sheetgen/sheet.h"

namespace {

// Just enough of a machine for printing: no window, no keys.
class BenchDevice : public platform::Device {
 public:
  // The spool gets the folder once and keeps it for every round, so all jobs of a run go to the
  // same place.
  explicit BenchDevice(const std::filesystem::path& folder)
      : spool(folder, platform::Paper::Letter) {}
  platform::PrintSpool spool;

  void present(const platform::Pixels&) override {}
  std::optional<std::string> waitKey(double) override { return std::nullopt; }
  void beep() override {}
  // Bytes only gather in the spool here; a job is closed, and its error if any reported, by
  // endPrintJob().
  void printBytes(std::string_view bytes) override { spool.add(bytes); }
  std::optional<std::string> endPrintJob() override { return spool.endJob(); }
  double monotonicSeconds() override { return 0; }
  // A fixed clock: 9 * 3600.0 is nine o'clock in seconds, the same in each round.
  platform::LocalTime localTime() override { return {2026, 12, 20, 9 * 3600.0}; }
  platform::WindowPlace windowPlace() override { return {}; }
  void startProgram(const std::string&, const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, and max lifts that to 1, so at least one round is
  // tried.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  std::string pattern = (std::filesystem::temp_directory_path() / "sheet-bench-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern must be writable and holds the real folder name
  // afterwards.
  if (!mkdtemp(pattern.data())) {
    std::perror("sheet_bench: temporary folder");
    return 1;
  }
  const std::filesystem::path folder = pattern;

  int status = 0;
  {
    // The inner block ends the sheet and the device with its spool before the folder is removed
    // below.
    BenchDevice device(folder / platform::kPrintoutsFolder);
    kit::SharedBlock block;
    sheetgen::Sheet sheet(device, block);
    // Seeded once, outside the loop: runs start alike, while later rounds carry on from where the
    // generator stands.
    sheet.seedRandom(1234.5);
    sheet.problemCount = 27;

    std::vector<double> microseconds;
    for (int round = 0; round < rounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      sheet.generateProblems();
      sheet.printWorksheet();
      // Ending the job belongs inside the timed span; a value here is an error text, and nullopt
      // means success.
      const std::optional<std::string> error = device.endPrintJob();
      const auto stop = std::chrono::steady_clock::now();
      if (error) {
        std::fprintf(stderr, "sheet_bench: %s\n", error->c_str());
        status = 1;
        break;
      }
      microseconds.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
    // Empty when the first round fails; front(), back() and the median's index need at least one
    // entry.
    if (!microseconds.empty()) {
      std::sort(microseconds.begin(), microseconds.end());
      double total = 0;
      for (double t : microseconds) total += t;
      std::printf("27-problem worksheet, generate + lay out + .prn + .pdf, %zu rounds:\n",
                  microseconds.size());
      std::printf("  median %.0f us, mean %.0f us, fastest %.0f us, slowest %.0f us\n",
                  microseconds[microseconds.size() / 2],
                  total / static_cast<double>(microseconds.size()), microseconds.front(),
                  microseconds.back());
      // For the benchmark table, which reads this line.
      std::printf("median-ms %.3f\n", microseconds[microseconds.size() / 2] / 1000);
    }
  }
  // The error_code overload keeps a failed clean-up from throwing, so status still tells how the
  // rounds went.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return status;
}
