// A desktop lab with a class server, through the real window: the launcher
// started with --server sends what waited in its outbox at once, the pupil
// takes a test in the drill and it arrives in the server's class folder, and
// the progress screen shows the record as the server keeps it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "kit/journal.h"
#include "platform/desktop/class_server.h"
#include "tests/e2e/harness.h"
#include "tests/lesson_menu.h"
#include "tests/machine.h"
#include "tests/server/server_process.h"
#include "tests/server/test_certificates.h"

namespace {

namespace fs = std::filesystem;
using e2e::windowShowing;
using server_test::fileBytes;

// Whether the cell holds any white pixel: a part symbol of the diagram.
bool cellInked(const e2e::Screen& screen, int row, int column) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (e2e::screenPixel(screen, (column - 1) * 8 + x, (row - 1) * 8 + y) == 3) return true;
  return false;
}

// Answers one test problem right by asking for the diagram and counting it.
void answerRightFromTheDiagram(e2e::RunningProgram& run, const fs::path& data) {
  std::string window =
      windowShowing(run, data, e2e::kDrillWindow, 21, 1, "What is the whole number?");
  run.pressKeys(window, {"d"});
  std::this_thread::sleep_for(std::chrono::milliseconds(3800));
  e2e::Screen screen = run.screenshot(window, data);
  int wholes = 0;
  while (wholes < 6 && cellInked(screen, 10 + wholes, 2)) ++wholes;
  ASSERT_GE(wholes, 1);
  run.typeText(window, std::to_string(wholes));
  window = windowShowing(run, data, e2e::kDrillWindow, 19, 1, "And the new numerator?");
  run.pressKeys(window, {"d"});
  std::this_thread::sleep_for(std::chrono::milliseconds(3800));
  screen = run.screenshot(window, data);
  int extra = 0;
  while (extra < 7 && cellInked(screen, wholes + 11, 2 * (extra + 1))) ++extra;
  ASSERT_GE(extra, 1);
  run.typeText(window, std::to_string(extra));
}

std::size_t testsIn(const fs::path& journal) {
  std::size_t tests = 0;
  kit::JournalScanner scanner([&](const kit::JournalEntry&, long) { ++tests; },
                              [](long, const std::string&) {});
  scanner.feed(fileBytes(journal));
  scanner.finish();
  return tests;
}

TEST(DesktopLabThroughRealWindow, theLaunchersOutboxGoesAtItsStartAndTheDrillsTestArrives) {
  e2e::TempFolder folder;
  server_test::makeCertificates(folder.path());
  const fs::path classFolder = folder.path() / "class";
  const fs::path lab = folder.path() / "lab";
  fs::create_directories(lab);
  server_test::ServerProcess server({"--data", classFolder.string(), "--listen", "127.0.0.1:0",
                                     "--cert", (folder.path() / "server.pem").string(), "--key",
                                     (folder.path() / "server.key").string()});
  ASSERT_TRUE(server.listening()) << server.said();
  const std::string address = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
  // A test taken here yesterday, while the server was away.
  const std::string earlier = kit::journalLine(
      {"2027-01-01T10:00:00.000+00:00", std::string(32, 'e'), "7", "Sam", 3, 1, "desktop sam@lab"});
  e2e::writeWhole(lab / "outbox.log", address + "\t\t" + earlier);

  e2e::RunningProgram run(e2e::programFolder() / "menu",
                          {"--data", lab.string(), "--server", address, "--server-ca",
                           (folder.path() / "ca.pem").string()},
                          lab);
  std::string window = e2e::signIn(run, lab, "Sam", "7");
  for (int wait = 0; wait < 100 && testsIn(classFolder / "results.log") < 1; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(testsIn(classFolder / "results.log"), 1u) << run.errorOutput();
  EXPECT_EQ(e2e::readWhole(lab / "outbox.log"), "");

  run.pressKeys(window, {lesson_menu::keyFor("Improper fractions drill")});
  window = windowShowing(run, lab, e2e::kDrillWindow, 13, 5, "Which option do you want:");
  run.typeText(window, "32");
  answerRightFromTheDiagram(run, lab);
  window = windowShowing(run, lab, e2e::kDrillWindow, 4, 33, "   1");
  run.pressKeys(window, {"space"});
  answerRightFromTheDiagram(run, lab);
  window = windowShowing(run, lab, e2e::kDrillWindow, 4, 33, "   2");
  run.pressKeys(window, {"space"});
  window = windowShowing(run, lab, e2e::kDrillWindow, 10, 4, "You got 2 right in 2 tries, Sam.");

  EXPECT_EQ(testsIn(classFolder / "results.log"), 2u);
  const std::string records = fileBytes(classFolder / "students.rec");
  ASSERT_EQ(records.size(), 54u);
  EXPECT_EQ(records.substr(0, 22), "7              Sam    ");
  EXPECT_EQ(records.substr(38, 4), "0202");
  EXPECT_EQ(e2e::readWhole(lab / "outbox.log"), "");

  // A later test of Sam's from a browser: the progress screen shows the
  // server's record, not the one this computer had.
  platform::ServerConnection browser({address, "", (folder.path() / "ca.pem").string()});
  ASSERT_EQ(browser.signIn("7", "Sam", 10).status, 200);
  const std::string later =
      kit::journalLine({kit::journalStamp(std::chrono::system_clock::now() + std::chrono::hours(1)),
                        std::string(32, 'b'), "7", "Sam", 5, 5, "browser"});
  ASSERT_EQ(browser.call("POST", "api/results", later, "text/plain", 10).status, 200);
  run.typeText(window, "2");
  window = windowShowing(run, lab, e2e::kLauncherWindow, 12, 4, "Hello, Sam!");
  run.pressKeys(window, {lesson_menu::keyFor("My progress")});
  windowShowing(
      run, lab, e2e::kLauncherWindow,
      [](const e2e::Screen& screen) {
        for (int row = 1; row <= 25; ++row)
          if (testing_machine::rowText(screen, row).find("5 right in 5 tries") != std::string::npos)
            return true;
        return false;
      },
      [] { return std::string("the progress of 5 right in 5 tries"); });
  run.pressKeys(window, {"space"});
}

}  // namespace
