// A record file that is no plain file, through the launcher's real window:
// the launcher says so instead of waiting on the file, and its window closes
// as any window does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/lesson_menu.h"
#include "tests/machine.h"
#include "tests/records/close_window.h"

namespace {

// The first row of the launcher's screen that holds `text`, once one does; 0
// if none comes. Keys and Print Screen reach the window together, so a
// screenshot may be from before the keys were taken.
int rowShowing(e2e::RunningProgram& run, const std::string& window,
               const std::filesystem::path& data, const std::string& text) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const e2e::Screen screen = run.screenshot(window, data);
    for (int row = 1; row <= 25; ++row)
      if (testing_machine::rowText(screen, row).find(text) != std::string::npos) return row;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

TEST(RecordFileThroughRealWindow, launcherWithANamedPipeForItsRecordsSaysSoAndCloses) {
  e2e::TempFolder data;
  const std::filesystem::path records = data.path() / "students.rec";
  ASSERT_EQ(::mkfifo(records.c_str(), 0600), 0) << std::strerror(errno);
  e2e::RunningProgram run(e2e::programFolder() / "menu", {"--data", data.path().string()},
                          data.path());
  const std::string window = e2e::signIn(run, data.path(), "Sam", "7B");

  run.pressKeys(
      window,
      {lesson_menu::keyFor("My progress")});  // the student's progress: the record file is read
  EXPECT_GT(rowShowing(run, window, data.path(), "record file cannot be read"), 0)
      << run.errorOutput();

  records_test::askWindowToClose(window);
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
  struct stat status {};
  ASSERT_EQ(::stat(records.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the pipe is left as it was";
}

}  // namespace
