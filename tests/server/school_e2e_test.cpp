// A lab's class folder added to a school: the real launcher and drill in a
// real window on the lab's folder, and browser pupils of that class through
// the real server, at the same time, into one record file and one journal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/journal.h"
#include "tests/e2e/harness.h"
#include "tests/lesson_menu.h"
#include "tests/server/server_process.h"

namespace {

using server_test::count;
using server_test::PageClient;

TEST(SchoolThroughRealWindow, aLabsDrillInItsWindowAndTheClassesBrowsersKeepOneJournal) {
  e2e::TempFolder folder;
  const std::filesystem::path lab = folder.path() / "lab" / "class7l";
  const std::filesystem::path school = folder.path() / "school";
  std::filesystem::create_directories(lab);
  const e2e::CommandResult added = e2e::runCommand(
      {"env", "XDG_CONFIG_HOME=" + (folder.path() / "config").string(), FRACTIONS_LAUNCHER_PATH,
       "school", "--school", school.string(), "add-class", "7L", "--folder", lab.string()});
  ASSERT_EQ(added.status, 0) << added.errors;
  server_test::ServerProcess server({"--school", school.string(), "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(server.listening()) << server.said();

  // Browser pupils send tests from before the drill opens until it is back
  // at the lesson menu, its test kept; stopped and joined however the test
  // ends, so that a failure ends it too.
  std::atomic<int> kept{0};
  std::atomic<int> refused{0};
  std::jthread browsers([&](const std::stop_token& drillDone) {
    std::vector<std::unique_ptr<PageClient>> pupils;
    for (int p = 0; p < 4; ++p) {
      pupils.push_back(std::make_unique<PageClient>(server.port(), "/c/7L"));
      if (pupils.back()->signIn(std::to_string(1000 + p), "P")->status != 200) ++refused;
    }
    for (int test = 1; test <= 200 && (!drillDone.stop_requested() || test <= 2); ++test) {
      for (int p = 0; p < 4; ++p) {
        const std::string id = std::to_string(p * 1000 + test);
        const auto answer = pupils[static_cast<std::size_t>(p)]->postResult(
            kit::journalLine({"2027-01-02T09:00:00Z", std::string(32 - id.size(), 'b') + id,
                              std::to_string(1000 + p), "P", 10, test % 11, "browser"}));
        (answer && answer->status == 200 ? kept : refused) += 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  e2e::RunningProgram run(e2e::programFolder() / "menu", {"--data", lab.string()}, lab);
  std::string window = e2e::signIn(run, lab, "Sam", "7B");
  // The drill's test of two problems, both answered wrong, ended after one.
  run.pressKeys(window, {lesson_menu::keyFor("Improper fractions drill")});
  window = run.waitForWindow(e2e::kDrillWindow, 60);
  run.pressKeys(window, {"3", "2", "0", "9", "n", "Escape"});
  run.pressKeys(window, {"2"});
  window = run.waitForWindow(e2e::kLauncherWindow, 60);
  browsers.request_stop();
  browsers.join();
  run.pressKeys(window, {lesson_menu::keyFor("Quit")});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();

  EXPECT_EQ(refused.load(), 0);
  const std::string journal = e2e::readWhole(lab / "results.log");
  EXPECT_EQ(count(journal, "\tbrowser\n"), kept.load());
  EXPECT_EQ(count(journal, "\t7B\tSam\t1\t0\tdesktop "), 1) << journal;
  const std::string records = e2e::readWhole(lab / "students.rec");
  ASSERT_EQ(records.size(), 54u * 5);
  EXPECT_EQ(count(records, "7B             Sam    "), 1);
  EXPECT_FALSE(std::filesystem::exists(school / "7L"));
}

}  // namespace
