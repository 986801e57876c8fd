/*
 * Drives the real launcher from sign-in to the worksheet program and back, pressing keys in its
 * windows and waiting for known text before going on. It then checks the files kept in the data
 * folder and that the launcher quits with status 0.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/lesson_menu.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;
using e2e::windowShowing;

using testing_machine::filesWithExtension;

TEST(WorksheetThroughRealWindow, launcherStartsItOneSheetIsKeptAndEscReturnsToTheLauncher) {
  e2e::TempFolder data;
  // The launcher gets the temporary folder as its data folder, which is why the printouts are
  // looked for below it.
  e2e::RunningProgram run(e2e::programFolder() / "menu", {"--data", data.path().string()},
                          data.path());

  std::string window = e2e::signIn(run, data.path(), "Sam", "7");
  run.pressKeys(window, {lesson_menu::keyFor("Reducing fractions worksheets")});

  // The window is looked up again at each change of program, because keys go to the window named
  // in the call.
  window = windowShowing(run, data.path(), e2e::kSheetWindow, 12, 4, "This program makes Reducing");
  run.pressKeys(window, {"space", "9", "y"});
  window =
      windowShowing(run, data.path(), e2e::kSheetWindow, 21, 3, "Working on Fraction Worksheet");
  run.pressKeys(window, {"space"});
  // The start screen again once the sheet is sent; Esc there goes back.
  window = windowShowing(run, data.path(), e2e::kSheetWindow, 12, 4, "This program makes Reducing");
  run.pressKeys(window, {"Escape"});
  window = windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Hello, Sam!");

  const fs::path printouts = data.path() / "printouts";
  const std::vector<fs::path> prn = filesWithExtension(printouts, ".prn");
  ASSERT_EQ(prn.size(), 1u);
  ASSERT_EQ(filesWithExtension(printouts, ".pdf").size(), 1u);
  std::ifstream in(prn[0], std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(bytes.starts_with("\r\n\x0eREDUCING FRACTIONS WORKSHEET\r\n"));
  // Problems stand in threes, so 7 opens the third and last group of nine; a fourth would open
  // with 10.
  EXPECT_NE(bytes.find(" 7. -----"), std::string::npos);
  EXPECT_EQ(bytes.find("10. -----"), std::string::npos) << "nine problems, no more";

  run.pressKeys(window, {lesson_menu::keyFor("Quit")});
  EXPECT_EQ(run.waitExit(10), 0) << run.errorOutput();
}

}  // namespace
