// Every fuzz target's checks on its seeds and on each input that once found a
// fault. A target stops the program when a check fails, so each target is a
// test of its own and a failure names the target and, on standard error, the
// input and the broken check.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/support.h"

#define FUZZ_ENTRY_POINTS(target)                                               \
  extern "C" int target##_oneInput(const std::uint8_t* data, std::size_t size); \
  extern "C" int target##_initialize(int* argc, char*** argv);

FUZZ_ENTRY_POINTS(handover)
FUZZ_ENTRY_POINTS(picture)
FUZZ_ENTRY_POINTS(pdf)
FUZZ_ENTRY_POINTS(drill_record)
FUZZ_ENTRY_POINTS(menu_report)
FUZZ_ENTRY_POINTS(drill_block)

namespace {

// A target without setup of its own has none to call.
int noInitialize(int*, char***) { return 0; }

struct Target {
  const char* name;
  int (*oneInput)(const std::uint8_t*, std::size_t);
  int (*initialize)(int*, char***);
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

std::vector<std::filesystem::path> inputsOf(const std::string& target) {
  std::vector<std::filesystem::path> inputs;
  for (const char* root : {FUZZ_SEEDS_DIR, FUZZ_FOUND_DIR}) {
    const std::filesystem::path folder = std::filesystem::path(root) / target;
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  }
  return inputs;
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, seedsAndFoundInputsPassEveryCheck) {
  const Target& target = GetParam();
  const std::vector<std::filesystem::path> inputs = inputsOf(target.name);
  ASSERT_FALSE(inputs.empty()) << "no seeds for " << target.name;
  target.initialize(nullptr, nullptr);
  for (const std::filesystem::path& input : inputs) {
    SCOPED_TRACE(input.string());
    const std::string bytes = fuzzing::readWholeFile(input);
    std::fprintf(stderr, "replaying %s\n", input.c_str());
    target.oneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FuzzReplay,
    ::testing::Values(Target{"handover", handover_oneInput, noInitialize},
                      Target{"picture", picture_oneInput, noInitialize},
                      Target{"pdf", pdf_oneInput, noInitialize},
                      Target{"drill_record", drill_record_oneInput, drill_record_initialize},
                      Target{"menu_report", menu_report_oneInput, menu_report_initialize},
                      Target{"drill_block", drill_block_oneInput, drill_block_initialize}),
    [](const ::testing::TestParamInfo<Target>& param) { return std::string(param.param.name); });

}  // namespace
