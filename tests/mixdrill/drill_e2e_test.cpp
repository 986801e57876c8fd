/*
 * Runs the real menu program in a window and plays a whole session through it: sign in, start the
 * drill, answer a test of two problems, go back to the menu and quit. The problems are random
 * here, so the answers are read from the pixels of the diagram that the d key draws. At the end
 * the record file and the last student's file are checked byte by byte.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/lesson_menu.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;
using e2e::windowShowing;

// Whether the cell holds any white pixel: a part symbol of the diagram.
bool cellInked(const e2e::Screen& screen, int row, int column) {
  // Rows and columns count from 1 and a cell is 8 by 8 pixels, so row 10, column 2 covers x 8 to
  // 15 and y 72 to 79.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (e2e::screenPixel(screen, (column - 1) * 8 + x, (row - 1) * 8 + y) == 3) return true;
  return false;
}

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers one test problem right by asking for the diagram and counting it:
// the wholes at the first question, the extra parts at the second.
void answerRightFromTheDiagram(e2e::RunningProgram& run, const fs::path& data) {
  std::string window =
      windowShowing(run, data, e2e::kDrillWindow, 21, 1, "What is the whole number?");
  run.pressKeys(window, {"d"});
  std::this_thread::sleep_for(std::chrono::milliseconds(3800));  // six wholes at most
  e2e::Screen screen = run.screenshot(window, data);
  int wholes = 0;
  while (wholes < 6 && cellInked(screen, 10 + wholes, 2)) ++wholes;
  // A failed assertion here leaves this helper but not the test that called it.
  ASSERT_GE(wholes, 1);
  run.typeText(window, std::to_string(wholes));

  window = windowShowing(run, data, e2e::kDrillWindow, 19, 1, "And the new numerator?");
  run.pressKeys(window, {"d"});
  std::this_thread::sleep_for(std::chrono::milliseconds(3800));
  screen = run.screenshot(window, data);
  // The extra parts stand one blank row below the wholes, in every second column from 2. With four
  // wholes on rows 10 to 13 they are on row 15, which is wholes + 11. The largest denominator is
  // 8, so there are at most seven.
  int extra = 0;
  while (extra < 7 && cellInked(screen, wholes + 11, 2 * (extra + 1))) ++extra;
  ASSERT_GE(extra, 1);
  run.typeText(window, std::to_string(extra));
}

TEST(DrillThroughRealWindow, launcherStartsATestOfTwoAnsweredRightAndTheResultIsKept) {
  e2e::TempFolder data;
  e2e::RunningProgram run(e2e::programFolder() / "menu", {"--data", data.path().string()},
                          data.path());
  std::string window = e2e::signIn(run, data.path(), "Sam", "7");
  run.pressKeys(window, {lesson_menu::keyFor("Improper fractions drill")});

  window = windowShowing(run, data.path(), e2e::kDrillWindow, 13, 5, "Which option do you want:");
  run.typeText(window, "32");
  answerRightFromTheDiagram(run, data.path());
  window = windowShowing(run, data.path(), e2e::kDrillWindow, 4, 33, "   1");
  run.pressKeys(window, {"space"});
  answerRightFromTheDiagram(run, data.path());
  window = windowShowing(run, data.path(), e2e::kDrillWindow, 4, 33, "   2");
  run.pressKeys(window, {"space"});

  window =
      windowShowing(run, data.path(), e2e::kDrillWindow, 10, 4, "You got 2 right in 2 tries, Sam.");
  run.typeText(window, "2");
  window = windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Hello, Sam!");

  const std::string records = fileBytes(data.path() / "students.rec");
  // One record is 15 characters of key, 7 of name and 32 digits. Offset 38 skips key, name and the
  // eight digits of each of the first two slots, which leads to the tries and right answers of
  // this test.
  ASSERT_EQ(records.size(), 54u);
  EXPECT_EQ(records.substr(15, 7), "Sam    ");
  EXPECT_EQ(records.substr(38, 4), "0202");
  const std::string user = fileBytes(data.path() / "user.dat");
  EXPECT_TRUE(user.ends_with("Sam\r\n")) << user;

  run.pressKeys(window, {lesson_menu::keyFor("Quit")});
  EXPECT_EQ(run.waitExit(10), 0) << run.errorOutput();
}

}  // namespace
