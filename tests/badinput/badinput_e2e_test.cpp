// Bad input given to the real programs: each case ends with a message that
// says what went wrong, and with nothing lost of the student records or of
// the block the launcher handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/badinput/crafted_handover.h"
#include "tests/badinput/stage.h"
#include "tests/e2e/harness.h"
#include "tests/lesson_menu.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;
using badinput::fileBytes;
using badinput::Mount;
using badinput::runCase;
using badinput::Stage;
using badinput::trimmedRow;
using badinput::writeBytes;
using e2e::windowShowing;

// Works one problem of a test wrongly and ends the set at the continue
// prompt: the shortest way to the results and the record file. Every key
// goes in at once: the drill's questions take them from the queue in turn.
void workOneTestProblemAndStop(e2e::RunningProgram& run, const fs::path& data) {
  const std::string window =
      windowShowing(run, data, e2e::kDrillWindow, 13, 5, "Which option do you want:");
  // Option 3, two problems; a whole number of 0 is never right (the
  // numerator is at least 10, the denominator at most 8); no demonstration.
  run.typeText(window, "3200n");
  run.pressKeys(window, {"Escape"});
}

// Letters that the keyboard map lacks (here, any beyond ASCII) are typed by
// mapping a spare key to them for the moment; typed quickly, the window may
// read the key before it sees the new map. Text the map has goes at the
// usual pace.
void typeName(e2e::RunningProgram& run, const std::string& window, const std::string& text) {
  const bool remapped = std::any_of(text.begin(), text.end(),
                                    [](char c) { return static_cast<unsigned char>(c) >= 128; });
  run.typeText(window, text, remapped ? 150 : 20);
}

// Chooses a lesson at the launcher's lesson menu. Just after a letter that
// the keyboard map lacks was typed, the window system can drop the next key
// while it settles the map again, so the key goes again while the menu is
// still there (once the launcher has handed over, its window is gone and a
// further key goes nowhere).
std::string chooseLesson(e2e::RunningProgram& run, const std::string& menuWindow,
                         const std::string& key, const std::string& title) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      run.pressKeys(menuWindow, {key});
    } catch (const std::runtime_error&) {
    }
    try {
      return run.waitForWindow(title, 10);
    } catch (const std::runtime_error&) {
    }
  }
  return run.waitForWindow(title, 10);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// --- Without the launcher, or with a damaged hand-over -----------------------

TEST(BadInputEndToEnd, programsStartedWithoutTheLauncherSayToStartIt) {
  for (const std::string program : {"mixdrill", "sheetgen"}) {
    SCOPED_TRACE(program);
    e2e::TempFolder data;
    e2e::RunningProgram run(e2e::programFolder() / program, {}, data.path());
    // Started from a file manager, the student sees it in the window.
    const std::string title = program == "mixdrill" ? e2e::kDrillWindow : e2e::kSheetWindow;
    e2e::Screen shown{};
    const std::string window =
        windowShowing(run, data.path(), title, 12, 8, "Start the fraction lessons", &shown);
    EXPECT_EQ(trimmedRow(shown, 13), "from the launcher.");
    EXPECT_EQ(trimmedRow(shown, 17), "Press a key to close this window.");
    run.pressKeys(window, {"space"});
    EXPECT_EQ(run.waitExit(20), 2);
    EXPECT_TRUE(contains(run.errorOutput(), "no hand-over from the launcher")) << run.errorOutput();
    EXPECT_TRUE(contains(run.errorOutput(), "Start the fraction lessons from the launcher"))
        << run.errorOutput();
    EXPECT_FALSE(contains(run.errorOutput(), "build/")) << "no developer's paths";
    fs::remove_all(data.path() / "screenshots");  // the test's own
    EXPECT_TRUE(fs::is_empty(data.path())) << "nothing is written in the folder";
  }
}

TEST(BadInputEndToEnd, damagedHandOverIsRefusedWithItsReasonAndTheLauncherStartsAfresh) {
  const std::size_t whole =
      kit::encodeHandOver(badinput::craftedHandOver(badinput::Identity{})).size();
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"descriptor that is no number", {"--descriptor", "abc"}, "\"abc\" is not valid"},
      {"descriptor of standard output", {"--descriptor", "1"}, "\"1\" is not valid"},
      {"descriptor that is not open", {"--descriptor", "250"}, "descriptor is not open"},
      {"empty block", {"--cut", "0"}, "it is not a hand-over block"},
      {"tag only", {"--cut", "8"}, "truncated"},
      {"half a block", {"--cut", std::to_string(whole / 2)}, "truncated"},
      {"one byte short", {"--cut", std::to_string(whole - 1)}, "truncated"},
      {"wrong tag", {"--poke", "0=88"}, "it is not a hand-over block"},
      {"later format version", {"--poke", "8=4"}, "format version 4"},
      {"first entry's count changed", {"--poke", "12=1"}, "entry backdropPicture has"},
      {"bytes after the end", {"--extra", "3"}, "3 bytes after its end"},
  };
  for (const Case& c : cases) {
    for (const std::string program : {"mixdrill", "sheetgen"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + program);
      e2e::TempFolder data;
      writeBytes(data.path() / "students.rec", badinput::otherStudents());
      // Without a display the refusal is said on the error output alone, so
      // each case ends at once.
      std::vector<std::string> arguments{"-u", "DISPLAY", badinput::toolPath().string(),
                                         (e2e::programFolder() / program).string()};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      e2e::RunningProgram run("/usr/bin/env", arguments, data.path());
      EXPECT_EQ(run.waitExit(20), 2);
      const std::string said = run.errorOutput();
      EXPECT_TRUE(contains(said, c.reason)) << said;
      // A block of another version came from the launcher all the same:
      // that one says the lessons were updated (ToldInTheWindow).
      const bool otherVersion = std::string(c.what) == "later format version";
      EXPECT_TRUE(contains(said, otherVersion ? "the lessons were updated while they ran"
                                              : "Start the fraction lessons from the launcher"))
          << said;
      EXPECT_EQ(fileBytes(data.path() / "students.rec"), badinput::otherStudents());
    }
  }

  // The launcher owns the block's contents, so it makes them again and shows
  // its title screen. Started afresh, it keeps its data in its own folder,
  // not in the class folder handed with the damaged block, whose records
  // stay untouched. Two kinds of damage stand for all: each window takes a
  // while.
  for (const Case& c : cases) {
    const std::string what = c.what;
    if (what != "half a block" && what != "later format version") continue;
    runCase(what + ", menu", [&] {
      e2e::TempFolder handed;
      e2e::TempFolder xdg;
      const fs::path own = xdg.path() / "fractions";
      writeBytes(handed.path() / "students.rec", badinput::otherStudents());
      std::vector<std::string> arguments{(e2e::programFolder() / "menu").string()};
      arguments.insert(arguments.end(), c.options.begin(), c.options.end());
      e2e::RunningProgram run(badinput::toolPath(), arguments, handed.path(),
                              {{"XDG_DATA_HOME", xdg.path().string()}});
      // Print Screen saves into the data folder the launcher chose.
      e2e::Screen screen{};
      const std::string window =
          windowShowing(run, own, e2e::kLauncherWindow, 12, 4, "Welcome", &screen);
      // A block of a later version is the lessons updated as they ran: said
      // first on the bottom rows, until a key.
      const bool updated = what == "later format version";
      EXPECT_EQ(contains(badinput::trimmedRow(screen, 23) + badinput::trimmedRow(screen, 24),
                         "The lessons were updated"),
                updated);
      if (updated) run.pressKeys(window, {"space"});
      run.pressKeys(window, {"Escape"});
      EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
      EXPECT_TRUE(contains(run.errorOutput(), c.reason)) << run.errorOutput();
      EXPECT_TRUE(contains(run.errorOutput(), "starting afresh")) << run.errorOutput();
      EXPECT_EQ(fileBytes(handed.path() / "students.rec"), badinput::otherStudents());
      EXPECT_FALSE(fs::exists(handed.path() / "screenshots"));
    });
  }
}

// --- Record files the drill cannot use ----------------------------------------

TEST(BadInputEndToEnd, recordFileThatCannotBeKeptIsNamedOnScreenAndNothingIsLost) {
  // 75 records end 46 bytes short of a page: the next record needs a page
  // that a full disk cannot give, so its write is cut short.
  std::string pageOfRecords = badinput::otherStudents();
  for (int i = 4; i <= 75; ++i)
    pageOfRecords += badinput::recordOf("9z", "N" + std::to_string(i), "");
  struct Case {
    const char* what;
    std::string recordFile;  // as handed over, relative to the data folder
    std::string reason;      // on the screen and in the error output
    std::string before;      // the record file's bytes before, "" for none
    // After, when not as before: a new student's record is appended before
    // "user.dat" is written.
    std::optional<std::string> after = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"empty name", "", "empty name", badinput::otherStudents()},
      {"a folder", "records", "Is a directory", badinput::otherStudents()},
      {"in a folder that does not exist", "absent/students.rec", "No such file or directory", ""},
      {"read-only file system", "readonly/students.rec", "Read-only file system",
       badinput::otherStudents()},
      {"immutable file", "locked/students.rec", "Operation not permitted",
       badinput::otherStudents()},
      {"full disk", "full/students.rec", "disk full", pageOfRecords},
  };
  std::vector<std::string> notRun;
  for (const Case& c : cases) {
    runCase(c.what, [&] {
      Stage stage({"mixdrill"}, /*standInLauncher=*/true);
      const fs::path data = stage.data();
      fs::create_directories(data / "records");
      fs::create_directories(data / "readonly");
      fs::create_directories(data / "full");
      fs::create_directories(data / "locked");
      // The file the case is about; for "empty name" and "a folder", the one
      // the launcher would have named.
      const fs::path recordFile = c.recordFile.empty() || c.recordFile == "records"
                                      ? data / "students.rec"
                                      : data / c.recordFile;
      std::string problem;
      std::optional<Mount> mounted;
      std::optional<badinput::Immutable> locked;
      if (c.recordFile.starts_with("full/")) {
        mounted = Mount::tmpfs(data / "full", "64k", problem);
        if (mounted) {
          writeBytes(recordFile, c.before);
          badinput::fillUp(data / "full");
        }
      } else {
        if (!c.before.empty()) writeBytes(recordFile, c.before);
        if (c.recordFile.starts_with("readonly/"))
          mounted = Mount::readOnly(data / "readonly", problem);
        if (c.recordFile.starts_with("locked/"))
          locked = badinput::Immutable::make(recordFile, problem);
      }
      if (!problem.empty()) {
        notRun.push_back(std::string(c.what) + ": " + problem);
        return;
      }

      badinput::Identity identity;
      identity.recordFile = c.recordFile;
      const kit::HandOver sent = badinput::craftedHandOver(identity);
      e2e::RunningProgram run(badinput::toolPath(),
                              {stage.program("mixdrill").string(), "--records", c.recordFile},
                              data);
      workOneTestProblemAndStop(run, data);
      e2e::Screen screen{};
      const std::string window = windowShowing(run, data, e2e::kDrillWindow, 13, 2,
                                               "The result of this test could not", &screen);
      std::string message;
      for (int row = 13; row <= 21; ++row) message += trimmedRow(screen, row) + " ";
      EXPECT_TRUE(contains(message, c.reason)) << message;
      EXPECT_EQ(trimmedRow(screen, 23), "Press any key to go back to the menu.");
      EXPECT_TRUE(contains(run.errorOutput(), c.reason)) << run.errorOutput();

      run.pressKeys(window, {"space"});
      EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
      const platform::Result<kit::HandOver> back = stage.handedBack();
      ASSERT_TRUE(back) << back.reason();
      kit::SharedBlock expected = sent.block;
      expected.titlePicture = back->block.titlePicture;  // the drill's own, made at start-up
      EXPECT_TRUE(back->block == expected) << "the block came back changed";

      if (c.before.empty())
        EXPECT_FALSE(fs::exists(recordFile));
      else
        EXPECT_EQ(fileBytes(recordFile), c.after.value_or(c.before));
    });
  }
  if (!notRun.empty()) {
    std::string why;
    for (const std::string& line : notRun) why += line + "; ";
    GTEST_SKIP() << "cases not run: " << why;
  }
}

// --- Printouts that cannot be kept ------------------------------------------------

TEST(BadInputEndToEnd, printoutsThatCannotBeKeptAreNamedOnScreenAndTheSheetGoesOn) {
  enum class Setup { File, ReadOnly, Full, LinkOutside, LinkToRecords };
  struct Case {
    const char* what;
    Setup setup;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"printouts is a file", Setup::File, "Printout not kept: printouts is not a folder."},
      {"printouts is read-only", Setup::ReadOnly, "Printout not kept: printouts is read-only."},
      {"printouts on a full disk", Setup::Full, "Printout not kept: no room left in printouts."},
      {"printouts is a link to a folder outside the data folder", Setup::LinkOutside,
       "Printout not kept: printouts is a link, not a folder."},
      {"printouts is a link to the record file", Setup::LinkToRecords,
       "Printout not kept: printouts is a link, not a folder."},
  };
  std::vector<std::string> notRun;
  for (const Case& c : cases) {
    runCase(c.what, [&] {
      Stage stage({"sheetgen"}, /*standInLauncher=*/true);
      const fs::path data = stage.data();
      const fs::path printouts = data / "printouts";
      const fs::path outside = data.parent_path() / "elsewhere";
      const fs::path records = data / "students.rec";
      std::string problem;
      std::optional<Mount> mounted;
      const bool link = c.setup == Setup::LinkOutside || c.setup == Setup::LinkToRecords;
      if (c.setup == Setup::File) {
        writeBytes(printouts, "a teacher's notes\n");
      } else if (link) {
        fs::create_directories(outside);
        writeBytes(records, badinput::otherStudents());
        fs::create_symlink(c.setup == Setup::LinkOutside ? outside : records, printouts);
      } else {
        fs::create_directories(printouts);
        if (c.setup == Setup::Full) mounted = Mount::tmpfs(printouts, "64k", problem);
        if (problem.empty()) writeBytes(printouts / "earlier.prn", "an earlier job\f");
        if (c.setup == Setup::Full && mounted) badinput::fillUp(printouts);
        if (c.setup == Setup::ReadOnly) mounted = Mount::readOnly(printouts, problem);
      }
      if (!problem.empty()) {
        notRun.push_back(std::string(c.what) + ": " + problem);
        return;
      }
      const kit::HandOver sent = badinput::craftedHandOver(badinput::Identity{});
      e2e::RunningProgram run(badinput::toolPath(), {stage.program("sheetgen").string()}, data);
      std::string window =
          windowShowing(run, data, e2e::kSheetWindow, 12, 4, "This program makes Reducing");
      // Past the start screen; three problems; yes; past "Working on".
      run.pressKeys(window, {"space", "3", "y"});
      window = windowShowing(run, data, e2e::kSheetWindow, 21, 3, "Working on Fraction Worksheet");
      run.pressKeys(window, {"space"});
      e2e::Screen screen{};
      window = windowShowing(run, data, e2e::kSheetWindow, 24, 1, "Printout not kept", &screen);
      EXPECT_EQ(trimmedRow(screen, 24) + " " + trimmedRow(screen, 25),
                c.reason + " Press a key to go on.");

      // A key takes the message away; the start screen comes again and Esc
      // goes back to the launcher with the student's block.
      run.pressKeys(window, {"space"});
      window = windowShowing(run, data, e2e::kSheetWindow, 12, 4, "This program makes Reducing");
      run.pressKeys(window, {"Escape"});
      EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
      const platform::Result<kit::HandOver> back = stage.handedBack();
      ASSERT_TRUE(back) << back.reason();
      EXPECT_EQ(back->block.studentNames, sent.block.studentNames);
      EXPECT_EQ(back->block.studentKeys, sent.block.studentKeys);
      EXPECT_EQ(back->block.progressTable, sent.block.progressTable);
      EXPECT_EQ(back->block.praisePhrases, sent.block.praisePhrases);

      if (c.setup == Setup::File) {
        EXPECT_EQ(fileBytes(printouts), "a teacher's notes\n");
      } else if (link) {
        EXPECT_TRUE(fs::is_symlink(printouts));
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_EQ(fileBytes(records), badinput::otherStudents());
      } else {
        EXPECT_EQ(fileBytes(printouts / "earlier.prn"), "an earlier job\f");
        // No half-written job is left behind.
        for (const auto& entry : fs::directory_iterator(printouts)) {
          const std::string name = entry.path().filename().string();
          EXPECT_TRUE(name == "earlier.prn" || name == "filler") << name;
        }
      }
    });
  }
  if (!notRun.empty()) {
    std::string why;
    for (const std::string& line : notRun) why += line + "; ";
    GTEST_SKIP() << "cases not run: " << why;
  }
}
// --- Screenshots that cannot be saved ------------------------------------------

TEST(BadInputEndToEnd, screenshotThatCannotBeSavedIsSaidOnTheBottomRowsAndNothingElseIsTouched) {
  enum class Setup { LinkOutside, LinkToRecords, Full };
  struct Case {
    const char* what;
    Setup setup;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a link to a folder outside the data folder", Setup::LinkOutside,
       "screenshots is a link, not a folder"},
      {"a link to the record file", Setup::LinkToRecords, "screenshots is a link, not a folder"},
      {"a full disk", Setup::Full, "no room left in screenshots"},
  };
  std::vector<std::string> notRun;
  for (const Case& c : cases) {
    runCase(c.what, [&] {
      Stage stage({"sheetgen"}, /*standInLauncher=*/true);
      const fs::path data = stage.data();
      const fs::path shots = data / "screenshots";
      const fs::path outside = data.parent_path() / "elsewhere";
      const fs::path records = data / "students.rec";
      fs::create_directories(outside);
      writeBytes(records, badinput::otherStudents());
      e2e::RunningProgram run(badinput::toolPath(), {stage.program("sheetgen").string()}, data);
      // The screen is read through screenshots until the program is there;
      // then the folder they go to becomes the link, or fills up.
      std::string window =
          windowShowing(run, data, e2e::kSheetWindow, 12, 4, "This program makes Reducing");
      std::optional<Mount> mounted;
      if (c.setup == Setup::Full) {
        std::string problem;
        mounted = Mount::tmpfs(shots, "1m", problem);
        if (!mounted) {
          notRun.push_back(std::string(c.what) + ": " + problem);
          return;
        }
        badinput::fillUp(shots);
      } else {
        fs::remove_all(shots);
        fs::create_symlink(c.setup == Setup::LinkToRecords ? records : outside, shots);
      }

      run.pressKeys(window, {"Print"});
      const std::string said = "SHEETGEN: screenshot not saved: " + c.reason;
      for (int tries = 0; tries < 200 && !contains(run.errorOutput(), said); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(contains(run.errorOutput(), said)) << run.errorOutput();
      EXPECT_TRUE(fs::is_empty(outside));
      EXPECT_EQ(fileBytes(records), badinput::otherStudents());
      if (c.setup != Setup::Full) {
        EXPECT_TRUE(fs::is_symlink(shots));
        fs::remove(shots);
      } else {
        fs::remove(shots / "filler");
      }

      // The student pressed the key and looks at the screen: it says so
      // there, until a key, over the screen it was taken of.
      e2e::Screen screen{};
      window = windowShowing(run, data, e2e::kSheetWindow, 24, 1, "Screenshot lost:", &screen);
      EXPECT_EQ(trimmedRow(screen, 24) + " " + trimmedRow(screen, 25),
                "Screenshot lost: " + c.reason + ". Press a key to go on.");
      EXPECT_EQ(trimmedRow(screen, 12).substr(0, 27), "This program makes Reducing");
      // A key takes it away; a screenshot may still show the screen from
      // before the key was taken.
      run.pressKeys(window, {"space"});
      bool gone = false;
      for (int attempt = 0; attempt < 50 && !gone; ++attempt)
        gone = !contains(trimmedRow(run.screenshot(window, data), 24), "Screenshot");
      EXPECT_TRUE(gone);
      run.pressKeys(window, {"Escape"});
      EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
    });
  }
  if (!notRun.empty()) {
    std::string why;
    for (const std::string& line : notRun) why += line + "; ";
    GTEST_SKIP() << "cases not run: " << why;
  }
}

// --- A launcher that is not there -------------------------------------------------

TEST(BadInputEndToEnd, launcherThatCannotBeStartedAtHandOverIsNamedAndTheResultIsKept) {
  struct Case {
    const char* what;
    const char* program;
    const char* title;   // in its messages
    const char* window;  // its window's
    bool launcherThere;  // but not runnable
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"no launcher, after a test", "mixdrill", "MIXDRILL", e2e::kDrillWindow, false,
       "there is no program"},
      {"no launcher", "sheetgen", "SHEETGEN", e2e::kSheetWindow, false, "there is no program"},
      {"a launcher that cannot be run", "sheetgen", "SHEETGEN", e2e::kSheetWindow, true,
       "menu cannot be run: Permission denied"},
  };
  for (const Case& c : cases) {
    runCase(c.what, [&] {
      Stage stage({c.program}, /*standInLauncher=*/c.launcherThere);
      if (c.launcherThere) fs::permissions(stage.program("menu"), fs::perms::owner_read);
      const fs::path data = stage.data();
      writeBytes(data / "students.rec", badinput::otherStudents());
      e2e::RunningProgram run(badinput::toolPath(), {stage.program(c.program).string()}, data);
      const bool drill = std::string(c.program) == "mixdrill";
      if (drill) {
        workOneTestProblemAndStop(run, data);
        const std::string window =
            windowShowing(run, data, c.window, 10, 4, "You got 0 right in 1 tries, Pat.");
        run.typeText(window, "2");  // back to the launcher
      } else {
        const std::string window =
            windowShowing(run, data, c.window, 12, 4, "This program makes Reducing");
        run.pressKeys(window, {"Escape"});
      }
      // The window says so too, and closes at the next key.
      e2e::Screen screen{};
      const std::string window =
          windowShowing(run, data, c.window, 9, 12, "Cannot start menu.", &screen);
      // A path is broken across rows: the reason is read without blanks.
      std::string shown;
      for (int row = 12; row <= 22; ++row) shown += trimmedRow(screen, row);
      std::string reason = c.reason;
      std::erase(reason, ' ');
      std::erase(shown, ' ');
      EXPECT_TRUE(contains(shown, reason)) << shown;
      run.pressKeys(window, {"space"});
      EXPECT_EQ(run.waitExit(20), 1) << run.errorOutput();
      const std::string said = run.errorOutput();
      EXPECT_TRUE(contains(said, std::string(c.title) + ": cannot start menu: ")) << said;
      EXPECT_TRUE(contains(said, c.reason)) << said;

      // The test's result reached the record file before the hand-over.
      std::string expected = badinput::otherStudents();
      if (drill) expected += badinput::recordOf("7b", "Pat", "00000000000000000100000000000000");
      EXPECT_EQ(fileBytes(data / "students.rec"), expected);
    });
  }
}

// --- Names ----------------------------------------------------------------------------

TEST(BadInputEndToEnd, unusualNamesSignInTakeATestAndFindTheirRecordAgain) {
  struct Case {
    const char* what;
    std::string typed;     // UTF-8, as the keyboard sends it
    std::string shown;     // code page 437, as the launcher keeps it
    std::string stored;    // the record's name field
    std::string reported;  // in the teacher's report, UTF-8 again
  };
  const std::vector<Case> cases = {
      {"hyphen", "Mary-Ann", "Mary-Ann", "Mary-An", "Mary-An"},
      {"apostrophe", "O'Neil", "O'Neil", "O'Neil", "O'Neil"},
      {"full stops", "J.R.", "J.R.", "J.R.", "J.R."},
      {"twenty characters; a twenty-first is refused", "Bartholomew-Jonathans",
       "Bartholomew-Jonathan", "Barthol", "Barthol"},
      {"a letter of the code page", "Zo\u00eb", "Zo\x89", "Zo\x89", "Zo\u00eb"},
      {"a letter outside the code page is left out", "\u0141ukasz", "ukasz", "ukasz", "ukasz"},
  };
  for (const Case& c : cases) {
    runCase(c.what, [&] {
      e2e::TempFolder folder;
      const fs::path data = folder.path();
      writeBytes(data / "students.rec", badinput::otherStudents());
      e2e::RunningProgram run(e2e::programFolder() / "menu", {"--data", data.string()}, data);
      std::string window = windowShowing(run, data, e2e::kLauncherWindow, 12, 4, "Welcome");
      run.pressKeys(window, {"space"});
      window = windowShowing(run, data, e2e::kLauncherWindow, 12, 4, "Sign in");
      typeName(run, window, c.typed);
      run.pressKeys(window, {"Return"});
      run.typeText(window, "4b");
      run.pressKeys(window, {"Return"});
      const std::string hello = "Hello, " + c.shown + "!";
      window = windowShowing(run, data, e2e::kLauncherWindow, 12, 4, hello);
      chooseLesson(run, window, lesson_menu::keyFor("Improper fractions drill"), e2e::kDrillWindow);

      workOneTestProblemAndStop(run, data);
      window = windowShowing(run, data, e2e::kDrillWindow, 10, 4, "You got 0 right in 1");
      run.typeText(window, "2");
      window = windowShowing(run, data, e2e::kLauncherWindow, 12, 4, hello);
      run.typeText(window, lesson_menu::keyFor("My progress"));
      e2e::Screen screen{};
      window =
          windowShowing(run, data, e2e::kLauncherWindow, 10, 2, "Progress of " + c.shown, &screen);
      EXPECT_EQ(trimmedRow(screen, 13), "0 right in 1 try: 0%.");
      run.pressKeys(window, {"space"});
      window = windowShowing(run, data, e2e::kLauncherWindow, 12, 4, hello);
      run.typeText(window, lesson_menu::keyFor("Quit"));
      EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();

      EXPECT_EQ(fileBytes(data / "students.rec"),
                badinput::otherStudents() +
                    badinput::recordOf("4b", c.stored, "00000000000000000100000000000000"));
      const e2e::CommandResult report = e2e::runCommand(
          {(e2e::programFolder() / "menu").string(), "--data", data.string(), "--report"});
      EXPECT_EQ(report.status, 0) << report.output;
      const std::size_t line = report.output.find("\n4b ");
      ASSERT_NE(line, std::string::npos) << report.output;
      const std::size_t end = report.output.find('\n', line + 1);
      const std::string fields = report.output.substr(line + 1, end - line - 1);
      EXPECT_EQ(fields.substr(fields.find_first_not_of(' ', 2), c.reported.size()), c.reported)
          << report.output;
    });
  }
}
}  // namespace
