// The worksheet printer read aloud: its questions, the count as typed and as
// corrected, and the answer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/program_run.h"
#include "kit/shared_block.h"
#include "sheetgen/sheet.h"
#include "tests/machine.h"

namespace {

TEST(SheetSpeech, theCountAndTheAnswerAreReadAtEachWait) {
  testing_machine::TempFolder folder;
  testing_machine::HeadlessDevice device;
  kit::HandOver handOver;
  handOver.settings.speech = true;
  handOver.block.continuePicture[0] = 16;  // a picture 8 pixels wide and 2 high
  handOver.block.continuePicture[1] = 2;
  handOver.block.continuePicture[2] = 0xFFFF;
  sheetgen::Sheet sheet{device, handOver.block};
  std::vector<std::string> keys = {" ", "1", "0", "n", "9", "y"};
  device.onIdle = [&keys](testing_machine::HeadlessDevice& d) {
    if (keys.empty()) return;
    d.typeKey(keys.front());
    keys.erase(keys.begin());
  };
  try {
    kit::runToEnd(sheet, handOver, [&] { sheet.startSheet(); });
  } catch (const testing_machine::ScriptEnded&) {
  }
  std::vector<std::string> said;
  for (const auto& s : device.spoken) said.push_back(s.text);
  // Each question first when what comes before it is long.
  const std::string howMany = "How many problems? 3 to 27. (Multiples of 3 please!).";
  const std::vector<std::string> expected = {
      "Press the space bar to go on, or Esc to stop. This program makes Reducing Fraction "
      "Worksheets. Your printer must be on to use this program.",
      howMany,
      "1.",
      "10.",  // raised to a multiple of 3 during the pause
      "12. Is this correct? Y or N.",
      howMany,
      "9. Is this correct? Y or N.",
  };
  ASSERT_GE(said.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(said.begin(), said.begin() + expected.size()), expected);
}

}  // namespace
