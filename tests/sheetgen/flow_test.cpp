#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kit/program_run.h"
#include "kit/shared_block.h"
#include "sheetgen/sheet.h"
#include "tests/machine.h"

namespace {

using testing_machine::HeadlessDevice;
using testing_machine::rowText;
using testing_machine::screenText;

constexpr double kStart = 1000.0;  // the headless clock at start

// Columns first..last (counted from 1) of a text row.
std::string columns(const kit::Console& console, int row, int first, int last) {
  return rowText(console, row)
      .substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1));
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class FlowTest : public ::testing::Test {
 protected:
  HeadlessDevice device;
  kit::HandOver handOver;
  sheetgen::Sheet sheet{device, handOver.block};

  FlowTest() {
    // A small backdrop: a white pixel row over a cyan one, 8 pixels wide.
    handOver.block.backdropPicture[0] = 16;
    handOver.block.backdropPicture[1] = 2;
    handOver.block.backdropPicture[2] = 0xFFFF;
    handOver.block.backdropPicture[3] = 0x5555;
  }

  // Types the keys and runs until the script is used up (or the program hands over).
  void run(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) device.typeKey(key);
    try {
      sheet.startSheet();
    } catch (const testing_machine::ScriptEnded&) {
    }
  }
  void run(const std::string& keys) {
    std::vector<std::string> each;
    for (char c : keys) each.emplace_back(1, c);
    run(each);
  }
};

TEST_F(FlowTest, startScreenShowsBothMessagesWrappedFromColumnFour) {
  run("");
  EXPECT_EQ(trimmed(rowText(sheet, 12)), "   This program makes Reducing");
  EXPECT_EQ(trimmed(rowText(sheet, 14)), "   Fraction Worksheets.");
  EXPECT_EQ(trimmed(rowText(sheet, 17)), "   Your printer must be on to use this");
  EXPECT_EQ(trimmed(rowText(sheet, 19)), "   program.");
  for (int row : {13, 15, 16, 18, 20, 21}) EXPECT_EQ(trimmed(rowText(sheet, row)), "") << row;
}

TEST_F(FlowTest, startScreenBeepsAtKeysOtherThanEscAndSpace) {
  run({"x", testing_machine::kEnter, testing_machine::arrowDown(), " "});
  EXPECT_EQ(device.beeps.size(), 3u);
  EXPECT_EQ(trimmed(rowText(sheet, 13)), "   How many problems? (3-27)     ?");
}

TEST_F(FlowTest, countQuestionShowsItsTextsAndUnderline) {
  run(" ");
  EXPECT_EQ(trimmed(columns(sheet, 14, 1, 32)), "     (Multiples of 3 please!)");
  // A bar two pixels high under row 13, x 256 to 288.
  for (int x : {256, 272, 288}) {
    EXPECT_EQ(sheet.pixel(x, 104), 2) << x;
    EXPECT_EQ(sheet.pixel(x, 105), 2) << x;
    EXPECT_EQ(sheet.pixel(x, 106), 0) << x;
  }
  EXPECT_EQ(sheet.pixel(255, 104), 0);
  EXPECT_EQ(sheet.pixel(289, 104), 0);
}

struct CountCase {
  std::vector<std::string> keys;  // after the space at the start screen
  float count;
  std::string field;  // columns 33 to 35 of row 13
  std::size_t beeps;
  double pause;
};

TEST_F(FlowTest, countEntryEndsRoundsAndHoldsTheCount) {
  using testing_machine::arrowUp;
  using testing_machine::kBackspace;
  using testing_machine::kEnter;
  const CountCase cases[] = {
      {{"9"}, 9, " 9 ", 0, 0},
      {{"5"}, 6, " 6 ", 1, 1.5},
      {{"3"}, 3, " 3 ", 0, 0},
      {{"1", "2"}, 12, " 12", 0, 0},
      {{"2", "6"}, 27, " 27", 1, 1.5},
      {{"0", "1"}, 3, " 3 ", 1, 1.5},
      {{"0", "6"}, 6, " 06", 0, 0},
      {{"2", "7"}, 27, " 27", 0, 0},
      // Out of the range the question names: held to 3..27 like a rounding.
      {{"0", "0"}, 3, " 3 ", 1, 1.5},
      {{"2", "8"}, 27, " 27", 1, 1.5},
      {{"2", "9"}, 27, " 27", 1, 1.5},
      // Other keys beep, are not shown and are no digit of the two.
      {{"a", "1", "x", "2"}, 12, " 12", 2, 0},
      {{arrowUp(), "5"}, 6, " 6 ", 2, 1.5},
      {{kEnter, "0", kBackspace, "9"}, 9, " 09", 2, 0},
  };
  for (const CountCase& c : cases) {
    HeadlessDevice caseDevice;
    kit::SharedBlock block;
    sheetgen::Sheet caseSheet{caseDevice, block};
    caseDevice.typeKey(" ");
    for (const std::string& key : c.keys) caseDevice.typeKey(key);
    try {
      caseSheet.startSheet();
    } catch (const testing_machine::ScriptEnded&) {
    }
    std::string what;
    for (const std::string& key : c.keys) what += key.size() == 1 ? key : "<scan>";
    EXPECT_EQ(caseSheet.problemCount, c.count) << what;
    EXPECT_EQ(columns(caseSheet, 13, 33, 35), c.field) << what;
    EXPECT_EQ(caseDevice.beeps.size(), c.beeps) << what;
    EXPECT_DOUBLE_EQ(caseDevice.now - kStart, c.pause) << what;
    if (c.pause > 0) {
      // The beep comes first, then the pause, then the new count.
      EXPECT_DOUBLE_EQ(caseDevice.beeps.back(), kStart) << what;
    }
    // The confirmation follows in every case.
    EXPECT_EQ(trimmed(rowText(caseSheet, 16)), "   Is this correct? (Y/N)         ?") << what;
  }
}

TEST_F(FlowTest, confirmationIgnoresOtherKeysSilentlyAndShowsTheLetter) {
  run(" 9xY");
  EXPECT_TRUE(device.beeps.empty());
  EXPECT_EQ(columns(sheet, 16, 35, 35), "y");
  for (int x : {256, 288}) EXPECT_EQ(sheet.pixel(x, 128), 2) << x;
  EXPECT_EQ(trimmed(rowText(sheet, 21)), "  Working on Fraction Worksheet");
  EXPECT_TRUE(device.printJobs.empty()) << "nothing printed before the continue key";
}

TEST_F(FlowTest, noAtConfirmationAsksAgainWithAnEmptyFieldAndForgetsTheCount) {
  run(" 5n");
  EXPECT_EQ(columns(sheet, 13, 33, 35), " ? ");
  EXPECT_EQ(trimmed(rowText(sheet, 16)), "");
  EXPECT_EQ(trimmed(columns(sheet, 14, 1, 32)), "     (Multiples of 3 please!)");
}

TEST_F(FlowTest, secondCountAfterNoIsTheOnePrinted) {
  run(" 5n9y ");
  ASSERT_EQ(device.printJobs.size(), 1u);
  // 9 problems: three groups of three, numbered up to 9 and no further.
  EXPECT_NE(device.printJobs[0].find(" 7. -----"), std::string::npos);
  EXPECT_EQ(device.printJobs[0].find("10. -----"), std::string::npos);
  EXPECT_EQ(sheet.problemCount, 9);
}

TEST_F(FlowTest, escBeforePrintingStillPrints) {
  run(" 3y\x1b");
  ASSERT_EQ(device.printJobs.size(), 1u);
  EXPECT_TRUE(device.printJobs[0].starts_with("\r\n\x0eREDUCING FRACTIONS WORKSHEET\r\n"));
  EXPECT_FALSE(device.handedOverTo);
  // Back at the start screen, waiting.
  EXPECT_EQ(trimmed(rowText(sheet, 12)), "   This program makes Reducing");
}

TEST_F(FlowTest, eachWorksheetIsItsOwnJobWithNewProblemsAndTheStartScreenReturns) {
  run(" 3y  6y ");
  ASSERT_EQ(device.printJobs.size(), 2u);
  const std::string first = device.printJobs[0];
  const std::string second = device.printJobs[1];
  // Same headings, different problems: the generator is seeded once per run.
  EXPECT_EQ(first.substr(0, 60), second.substr(0, 60));
  EXPECT_NE(first.substr(60, 56 * 3), second.substr(60, 56 * 3));
  EXPECT_NE(second.find(" 4. -----"), std::string::npos);
  EXPECT_EQ(trimmed(rowText(sheet, 12)), "   This program makes Reducing");
  EXPECT_EQ(trimmed(rowText(sheet, 19)), "   program.");
  EXPECT_EQ(trimmed(rowText(sheet, 21)), "") << screenText(sheet);
}

TEST_F(FlowTest, escAtStartScreenHandsOverToMenuWithTheBlock) {
  device.type(" 3y  3y \x1b");
  const std::string next = kit::runToEnd(sheet, handOver, [this] { sheet.startSheet(); });
  EXPECT_EQ(next, "menu");
  ASSERT_EQ(device.handedOverTo, std::optional<std::string>("menu"));
  EXPECT_EQ(device.printJobs.size(), 2u);
  EXPECT_EQ(trimmed(rowText(sheet, 21)), "Loading Menu...");
  // The backdrop stands again at the top left.
  EXPECT_EQ(sheet.pixel(0, 0), 3);
  EXPECT_EQ(sheet.pixel(7, 1), 1);
  EXPECT_EQ(sheet.pixel(8, 0), 0);

  const platform::Result<kit::HandOver> received = kit::decodeHandOver(device.handOverBytes);
  ASSERT_TRUE(received) << received.reason();
  EXPECT_EQ(received->block, handOver.block) << "the problem tables travel with the block";
  EXPECT_NE(received->block.multiplier[3], 0);
}

}  // namespace
