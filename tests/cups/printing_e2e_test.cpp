// Worksheets printed through the real window to a scheduler of the test's
// own: what reaches the printer, what the screen says, and what stays kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "kit/bottom_rows.h"
#include "platform/data_folder.h"
#include "tests/cups/private_cups.h"
#include "tests/cups/stalling_scheduler.h"
#include "tests/e2e/harness.h"
#include "tests/lesson_menu.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;
using e2e::windowShowing;
using testing_machine::filesWithExtension;

using cups_test::readWhole;

using cups_test::writeWhole;

// A student at the launcher, in a data folder and a settings folder of the
// test's own.
struct AtTheLauncher {
  // The launcher with `arguments`, the data folder and the test's own
  // settings folder, started and signed in.
  std::unique_ptr<e2e::RunningProgram> start(
      const std::vector<std::string>& arguments, std::string& window, bool trace = false,
      std::vector<std::pair<std::string, std::string>> environment = {}) {
    std::vector<std::string> all{"--data", data.path().string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    environment.emplace_back("XDG_CONFIG_HOME", config.path().string());
    if (trace) environment.emplace_back("FRACTIONS_TRACE_FRAMES", "1");
    auto run = std::make_unique<e2e::RunningProgram>(e2e::programFolder() / "menu", all,
                                                     data.path(), environment);
    window = e2e::signIn(*run, data.path(), "Sam", "7");
    return run;
  }

  // From the lesson menu: one sheet of nine problems, printed at the key
  // after "Working on Fraction Worksheet".
  std::string printSheet(e2e::RunningProgram& run, std::string window) {
    run.pressKeys(window, {lesson_menu::keyFor("Reducing fractions worksheets")});
    window =
        windowShowing(run, data.path(), e2e::kSheetWindow, 12, 4, "This program makes Reducing");
    run.pressKeys(window, {"space", "9", "y"});
    window =
        windowShowing(run, data.path(), e2e::kSheetWindow, 21, 3, "Working on Fraction Worksheet");
    run.pressKeys(window, {"space"});
    return window;
  }

  std::string keptJob() {
    const std::vector<fs::path> prn = filesWithExtension(data.path() / "printouts", ".prn");
    return prn.size() == 1 ? readWhole(prn[0]) : "";
  }

  void leave(e2e::RunningProgram& run, const std::string& window) {
    run.pressKeys(window, {"Escape"});
    const std::string menu =
        windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Hello, Sam!");
    run.pressKeys(menu, {lesson_menu::keyFor("Quit")});
    EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
  }

  e2e::TempFolder data;
  e2e::TempFolder config;
};

class PrintingThroughRealWindow : public cups_test::WithPrivateCups, protected AtTheLauncher {};

// Seconds from the print key reaching the program to CUPS accepting the job,
// from the trace lines: the last key before "job-accepted".
double printKeyToAccepted(const std::string& output) {
  std::istringstream lines(output);
  std::string line;
  double key = -1;
  while (std::getline(lines, line)) {
    char event[32];
    char title[32];
    double at = 0;
    if (std::sscanf(line.c_str(), "fractions-trace %31s %31s %lf", event, title, &at) != 3)
      continue;
    if (std::string(event) == "key") key = at;
    if (std::string(event) == "job-accepted" && key >= 0) return at - key;
  }
  return -1;
}

TEST_F(PrintingThroughRealWindow, aSheetGoesToThePdfPrinterOnTwoPagesAndTheChoiceIsRemembered) {
  const std::string pdf = queue("pdf");
  cups->addPdfQueue(pdf);
  std::string window;
  auto run = start({"--printer", pdf}, window, /*trace=*/true);
  window = printSheet(*run, window);
  // The queue's name is longer than the row leaves it: both its ends show.
  window = windowShowing(*run, data.path(), e2e::kSheetWindow, 22, 4,
                         "Worksheet 1 sent to " + kit::elidedInTheMiddle(pdf, 16));
  ASSERT_TRUE(cups->waitIdle(pdf)) << cups->errorLog();

  const std::vector<fs::path> made = filesWithExtension(cups->pdfFolder(pdf), ".pdf");
  ASSERT_EQ(made.size(), 1u) << cups->errorLog();
  EXPECT_NE(e2e::runCommand({"pdfinfo", made[0].string()}).output.find("Pages:           2"),
            std::string::npos);
  const std::vector<fs::path> kept = filesWithExtension(data.path() / "printouts", ".pdf");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(cups_test::pagesDiffer(kept[0], made[0], 1), "");
  EXPECT_EQ(cups_test::pagesDiffer(kept[0], made[0], 2), "");
  const std::string first =
      e2e::runCommand({"pdftotext", "-layout", "-f", "1", "-l", "1", kept[0].string(), "-"}).output;
  const std::string second =
      e2e::runCommand({"pdftotext", "-layout", "-f", "2", "-l", "2", kept[0].string(), "-"}).output;
  for (const char* word : {"REDUCING", "WORKSHEET", "Name", "9. -----"})
    EXPECT_NE(first.find(word), std::string::npos) << word << " in " << first;
  EXPECT_NE(second.find("ANSWERS"), std::string::npos) << second;
  EXPECT_NE(second.find("9. -----"), std::string::npos) << second;
  EXPECT_FALSE(keptJob().empty()) << "the job is kept as well";

  leave(*run, window);
  const double seconds = printKeyToAccepted(run->errorOutput());
  EXPECT_GT(seconds, 0) << run->errorOutput();
  std::printf("print key to job accepted by CUPS: %.1f ms\n", seconds * 1000);
  EXPECT_NE(readWhole(config.path() / "fractions" / "settings").find("printer = " + pdf),
            std::string::npos);
}

TEST_F(PrintingThroughRealWindow, aRawQueueFromTheSettingsFileGetsTheJobsExactBytes) {
  const std::string raw = queue("raw");
  cups->addRawQueue(raw);
  writeWhole(config.path() / "fractions" / "settings",
             "# the lab's old printer\nprinter-raw = " + raw + "\n");
  std::string window;
  auto run = start({}, window);
  window = printSheet(*run, window);
  window = windowShowing(*run, data.path(), e2e::kSheetWindow, 22, 4, "Worksheet 1 sent to");
  ASSERT_TRUE(cups->waitIdle(raw)) << cups->errorLog();

  const std::string kept = keptJob();
  ASSERT_TRUE(kept.starts_with("\r\n\x0eREDUCING FRACTIONS WORKSHEET\r\n")) << kept;
  EXPECT_EQ(readWhole(cups->rawFile(raw)), kept);
  leave(*run, window);
}

TEST_F(PrintingThroughRealWindow, aPausedPrintersQueueHoldsTheSheetAndTheScreenSaysSo) {
  const std::string stopped = queue("paused");
  cups->addRawQueue(stopped);
  cups->stop(stopped);
  std::string window;
  auto run = start({"--printer-raw", stopped}, window);
  window = printSheet(*run, window);
  window =
      windowShowing(*run, data.path(), e2e::kSheetWindow, 22, 4, "queue: the printer is paused");
  EXPECT_FALSE(keptJob().empty());
  EXPECT_FALSE(fs::exists(cups->rawFile(stopped)));
  // Nothing to print again: the queue prints it once the printer goes on.
  cups->resume(stopped);
  ASSERT_TRUE(cups->waitIdle(stopped)) << cups->errorLog();
  EXPECT_EQ(readWhole(cups->rawFile(stopped)), keptJob());
  leave(*run, window);
}

TEST_F(PrintingThroughRealWindow, aPrinterCupsDoesNotKnowIsRememberedAndSaidOnTheTitleScreen) {
  // Switched off, say: the choice stays for when it is there again.
  const std::string gone = queue("gone");
  e2e::RunningProgram run(e2e::programFolder() / "menu",
                          {"--data", data.path().string(), "--printer", gone}, data.path(),
                          {{"XDG_CONFIG_HOME", config.path().string()}});
  e2e::Screen screen{};
  std::string window = windowShowing(run, data.path(), e2e::kLauncherWindow, 24, 1,
                                     "Printer " + gone.substr(0, 20), &screen);
  // The two rows as one text with single blanks, as the message was written.
  std::string bottom;
  for (char c : testing_machine::rowText(screen, 24) + " " + testing_machine::rowText(screen, 25))
    if (c != ' ' || (!bottom.empty() && bottom.back() != ' ')) bottom += c;
  bottom.erase(bottom.find_last_not_of(' ') + 1);
  EXPECT_EQ(bottom, "Printer " + gone + ": CUPS does not know it. Press a key to go on.");
  run.pressKeys(window, {"space"});
  window = windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Welcome");
  run.pressKeys(window, {"Escape"});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
  EXPECT_NE(run.errorOutput().find("menu: Printer " + gone +
                                   ": CUPS does not know it; it stays the printer chosen"),
            std::string::npos)
      << run.errorOutput();
  EXPECT_NE(readWhole(config.path() / "fractions" / "settings").find("printer = " + gone),
            std::string::npos);
}

// The files at the top of the data folder (the record file, user.dat), byte
// for byte.
std::map<fs::path, std::string> dataFiles(const fs::path& folder) {
  std::map<fs::path, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().filename()] = readWhole(entry.path());
  return files;
}

// A scheduler that never answers keeps SHEETGEN waiting for the job: SIGTERM
// must end it at once, through its normal end, with every file whole.
TEST(EndingWhilePrinting, sigtermDuringTheWaitForCupsEndsTheProgramAtOnceWithItsFilesWhole) {
  cups_test::StallingScheduler scheduler(cups_test::StallingScheduler::Manner::Silent);
  AtTheLauncher at;
  // Sam's record from an earlier day, and another student's.
  writeWhole(at.data.path() / platform::kRecordFileName,
             "7              Sam    00000000000000000000000001020000"
             "4              Ann    00000000000000000000000003030000");
  std::string window;
  auto run =
      at.start({"--printer", "Room-12"}, window, false, {{"CUPS_SERVER", scheduler.address()}});
  const std::map<fs::path, std::string> before = dataFiles(at.data.path());
  ASSERT_EQ(before.count(platform::kRecordFileName), 1u);
  at.printSheet(*run, window);
  // The job is kept before it goes to the printer: once both files are
  // there, the program waits for CUPS.
  const fs::path printouts = at.data.path() / "printouts";
  for (int tries = 0; tries < 200 && filesWithExtension(printouts, ".pdf").empty(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(filesWithExtension(printouts, ".pdf").size(), 1u) << run->errorOutput();
  for (int tries = 0; tries < 200 && scheduler.connections() == 0; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GT(scheduler.connections(), 0) << "SHEETGEN never asked the scheduler";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  ASSERT_EQ(::kill(run->pid(), SIGTERM), 0);
  const std::optional<int> status = run->waitExit(1.5);
  ASSERT_TRUE(status.has_value()) << "still waiting a second and a half after SIGTERM";
  EXPECT_EQ(*status, 128 + SIGTERM) << run->errorOutput();
  EXPECT_EQ(dataFiles(at.data.path()), before);
  EXPECT_EQ(filesWithExtension(printouts, ".prn").size(), 1u);
  EXPECT_EQ(filesWithExtension(printouts, ".pdf").size(), 1u);
}

}  // namespace
