// What stops the lessons, or makes them wait, is said in the window: started
// from the desktop's menu there is no terminal, so the error output alone
// would leave the student with a window that vanished, or none at all.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/badinput/stage.h"
#include "tests/e2e/harness.h"
#include "tests/lesson_menu.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;
using badinput::fileBytes;
using badinput::runCase;
using badinput::Stage;
using badinput::trimmedRow;
using badinput::writeBytes;
using e2e::windowShowing;

// Rows `first` to `last` as one text, single blanks between the words: a
// message wrapped at blanks reads back as it was written.
std::string rowsText(const e2e::Screen& screen, int first, int last) {
  std::string text;
  for (int row = first; row <= last; ++row) {
    for (char c : trimmedRow(screen, row) + " ")
      if (c != ' ' || (!text.empty() && text.back() != ' ')) text += c;
  }
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A path is broken across rows where it does not fit: read back without
// blanks, the text holds it whole again.
std::string withoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

// Where showCentred puts `text` on its row.
int centredColumn(const std::string& text) {
  return std::max(1, 21 - static_cast<int>(text.size()) / 2);
}

// The error output says `text` within a while: the sign that the program
// got as far as a screen that cannot be read back through a screenshot yet.
void waitForOutput(e2e::RunningProgram& run, const std::string& text) {
  for (int tries = 0; tries < 600 && !contains(run.errorOutput(), text); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!contains(run.errorOutput(), text))
    throw std::runtime_error("the error output never said \"" + text + "\": " + run.errorOutput());
}

// --- Before the first screen -----------------------------------------------------

TEST(ToldInTheWindow, aLauncherThatCannotStartSaysWhyInItsWindowAndEndsAsBefore) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;  // "FOLDER" stands for the case's folder
    std::vector<std::pair<std::string, std::string>> environment;
    std::string said;   // on the error output, as before
    std::string shown;  // in the window, from row 12
    int status;
  };
  const std::vector<Case> cases = {
      {"XDG_DATA_HOME under a file",
       {},
       {{"XDG_DATA_HOME", "FOLDER/notes.txt/data"}},
       "menu: cannot use the data folder",
       "The data folder FOLDER/notes.txt/data/fractions cannot be used: Not a directory.",
       1},
      {"--data under a file",
       {"--data", "FOLDER/notes.txt/class7"},
       {},
       "menu: cannot use the data folder",
       "The data folder FOLDER/notes.txt/class7 cannot be used: Not a directory.",
       1},
      {"a folder that takes no file, as for an account outside the class's group",
       {"--data", "/proc"},
       {},
       "menu: cannot use the data folder /proc: no file can be made in it",
       "The data folder /proc cannot be used: no file can be made in it (",
       1},
      {"no home folder",
       {},
       {{"HOME", ""}, {"XDG_DATA_HOME", ""}},
       "menu: no home folder to keep the data in",
       "There is no home folder to keep the class's records in",
       2},
  };
  for (const Case& c : cases) {
    runCase(c.what, [&] {
      e2e::TempFolder folder;
      const std::string at = folder.path().string();
      const auto placed = [&](std::string text) {
        for (std::size_t i; (i = text.find("FOLDER")) != std::string::npos;) text.replace(i, 6, at);
        return text;
      };
      writeBytes(folder.path() / "notes.txt", "not a folder\n");
      // A bad line of the settings file may be why: it is said as well.
      fs::create_directories(folder.path() / "config" / "fractions");
      writeBytes(folder.path() / "config" / "fractions" / "settings", "papr = a4\n");
      std::vector<std::string> arguments;
      for (const std::string& argument : c.arguments) arguments.push_back(placed(argument));
      std::vector<std::pair<std::string, std::string>> environment{
          {"XDG_CONFIG_HOME", (folder.path() / "config").string()}};
      for (const auto& [name, value] : c.environment) environment.emplace_back(name, placed(value));
      // The launcher has no data folder: Print Screen saves in the folder it
      // was started in, its only one. That start folder is part of what is
      // tested, so it alone is started in one (by env, before it is the
      // launcher).
      arguments.insert(arguments.begin(),
                       {"--chdir=" + at, "--", (e2e::programFolder() / "menu").string()});
      e2e::RunningProgram run("/usr/bin/env", arguments, {}, environment);
      e2e::Screen screen{};
      const std::string window = windowShowing(run, folder.path(), e2e::kLauncherWindow, 9, 4,
                                               "The fraction lessons cannot start.", &screen);
      const std::string shown = rowsText(screen, 12, 22);
      EXPECT_TRUE(contains(withoutBlanks(shown), withoutBlanks(placed(c.shown)))) << shown;
      EXPECT_TRUE(contains(shown, "Settings: line 1: no setting is called \"papr\"")) << shown;
      EXPECT_TRUE(contains(rowsText(screen, 17, 25), "Press a key to close this window."));
      run.pressKeys(window, {"space"});
      EXPECT_EQ(run.waitExit(20), c.status);
      EXPECT_TRUE(contains(run.errorOutput(), c.said)) << run.errorOutput();
    });
  }

  // Without a display the error output says it alone, and the launcher ends
  // at once, as it always did.
  e2e::TempFolder folder;
  writeBytes(folder.path() / "notes.txt", "not a folder\n");
  e2e::RunningProgram run("/usr/bin/env",
                          {"-u", "DISPLAY", (e2e::programFolder() / "menu").string(), "--data",
                           (folder.path() / "notes.txt" / "class7").string()},
                          folder.path());
  EXPECT_EQ(run.waitExit(20), 1);
  EXPECT_TRUE(contains(run.errorOutput(), "menu: cannot use the data folder")) << run.errorOutput();
}

TEST(ToldInTheWindow, badSettingsLinesShowOnceOnTheTitleScreenAndInTheReport) {
  e2e::TempFolder data;
  e2e::TempFolder config;
  fs::create_directories(config.path() / "fractions");
  writeBytes(config.path() / "fractions" / "settings",
             "# the lab\npaper = a5\nprinter = none\nsound = loud\n");
  e2e::RunningProgram run(e2e::programFolder() / "menu", {"--data", data.path().string()},
                          data.path(), {{"XDG_CONFIG_HOME", config.path().string()}});
  e2e::Screen screen{};
  std::string window =
      windowShowing(run, data.path(), e2e::kLauncherWindow, 24, 1, "Settings: line 2:", &screen);
  EXPECT_EQ(trimmedRow(screen, 12), "Welcome to the fraction lessons!");
  EXPECT_EQ(rowsText(screen, 24, 25),
            "Settings: line 2: paper takes a4 or letter, not a5 Press a key to go on.");
  run.pressKeys(window, {"space"});
  window =
      windowShowing(run, data.path(), e2e::kLauncherWindow, 24, 1, "Settings: line 4:", &screen);
  EXPECT_TRUE(contains(rowsText(screen, 24, 25), "no setting is called \"sound\""));
  run.pressKeys(window, {"space"});
  // Then the title screen as ever: the next key goes on to the sign-in, and
  // back at the title screen the lines are not said again.
  window = windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Welcome");
  run.pressKeys(window, {"space"});
  window = windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Sign in");
  run.pressKeys(window, {"Escape"});
  window = windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Welcome", &screen);
  EXPECT_FALSE(contains(rowsText(screen, 24, 25), "Settings")) << rowsText(screen, 24, 25);
  run.pressKeys(window, {"Escape"});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
  EXPECT_TRUE(contains(run.errorOutput(), "line 2: paper takes a4 or letter, not a5; skipped"));

  const e2e::CommandResult report = e2e::runCommand(
      {"/usr/bin/env", "XDG_CONFIG_HOME=" + config.path().string(),
       (e2e::programFolder() / "menu").string(), "--data", data.path().string(), "--report"});
  EXPECT_TRUE(contains(report.output,
                       "\nSettings: line 2: paper takes a4 or letter, not a5\n"
                       "Settings: line 4: no setting is called \"sound\"\n"))
      << report.output;
}

// --- A class folder that goes away under the lessons -------------------------------

TEST(ToldInTheWindow, aClassFolderThatGoesAwayIsWaitedForAndTheResultIsStoredWhenItIsBack) {
  enum class When { InTheDrill, InTheDrillGivingUp, AtTheLessonMenu, MadeAgain, MadeAgainBare };
  struct Case {
    const char* what;
    When when;
  };
  const std::vector<Case> cases = {
      {"deleted while the student is in the drill", When::InTheDrill},
      {"deleted in the drill, and the student gives up waiting", When::InTheDrillGivingUp},
      {"deleted at the lesson menu", When::AtTheLessonMenu},
      {"deleted in the drill and made again with its record file before the end", When::MadeAgain},
      {"deleted in the drill and made again empty before the end", When::MadeAgainBare},
  };
  for (const Case& c : cases) {
    runCase(c.what, [&] {
      e2e::TempFolder top;
      const fs::path data = top.path() / "class7";
      fs::create_directories(data);
      writeBytes(data / "students.rec", badinput::otherStudents());
      e2e::RunningProgram run(e2e::programFolder() / "menu", {"--data", data.string()}, data);
      std::string window = e2e::signIn(run, data, "Sam", "7");
      if (c.when == When::AtTheLessonMenu) {
        fs::remove_all(data);
        run.pressKeys(window, {lesson_menu::keyFor("Improper fractions drill")});
        waitForOutput(run, "menu: the class folder " + data.string() + " cannot be reached");
        // Made again, as a share comes back: the screen can be read once more.
        fs::create_directories(data);
        e2e::Screen screen{};
        window = windowShowing(run, data, e2e::kLauncherWindow, 12, 4, "The class folder", &screen);
        EXPECT_TRUE(contains(rowsText(screen, 12, 22),
                             "cannot be reached. Press a key to try "
                             "again, or Esc to go back."))
            << rowsText(screen, 12, 22);
        run.pressKeys(window, {"space"});
        window = windowShowing(run, data, e2e::kDrillWindow, 13, 5, "Which option do you want:");
        run.typeText(window, "3200n");
        run.pressKeys(window, {"Escape"});
        window =
            windowShowing(run, data, e2e::kDrillWindow, 10, 4, "You got 0 right in 1 tries, Sam.");
        EXPECT_EQ(fileBytes(data / "students.rec"),
                  badinput::recordOf("7", "Sam", "00000000000000000100000000000000"));
        run.typeText(window, "2");
      } else if (c.when == When::MadeAgain || c.when == When::MadeAgainBare) {
        // Back before the end, so nothing is waited for: the store that failed
        // in the old folder is made again in the new one, as at a first test.
        run.pressKeys(window, {lesson_menu::keyFor("Improper fractions drill")});
        window = windowShowing(run, data, e2e::kDrillWindow, 13, 5, "Which option do you want:");
        fs::remove_all(data);
        fs::create_directories(data);
        if (c.when == When::MadeAgain) writeBytes(data / "students.rec", badinput::otherStudents());
        run.typeText(window, "3200n");
        run.pressKeys(window, {"Escape"});
        e2e::Screen screen{};
        window = windowShowing(run, data, e2e::kDrillWindow, 10, 4,
                               "You got 0 right in 1 tries, Sam.", &screen);
        EXPECT_FALSE(contains(rowsText(screen, 12, 25), "could not")) << rowsText(screen, 12, 25);
        EXPECT_EQ(fileBytes(data / "students.rec"),
                  (c.when == When::MadeAgain ? badinput::otherStudents() : "") +
                      badinput::recordOf("7", "Sam", "00000000000000000100000000000000"));
        run.typeText(window, "2");
      } else {
        run.pressKeys(window, {lesson_menu::keyFor("Improper fractions drill")});
        window = windowShowing(run, data, e2e::kDrillWindow, 13, 5, "Which option do you want:");
        fs::remove_all(data);
        // A test of one problem, answered wrongly, ended at the prompt.
        run.typeText(window, "3200n");
        run.pressKeys(window, {"Escape"});
        waitForOutput(run, "MIXDRILL: the class folder " + data.string() + " cannot be reached");
        fs::create_directories(data);
        e2e::Screen screen{};
        // Under the score, which the pupil sees while the folder is waited for.
        window = windowShowing(run, data, e2e::kDrillWindow, 13, 2, "The class folder", &screen);
        EXPECT_TRUE(contains(rowsText(screen, 10, 11), "You got 0 right in 1 tries, Sam."));
        EXPECT_TRUE(contains(rowsText(screen, 13, 22), "cannot be reached."));
        if (c.when == When::InTheDrill) {
          run.pressKeys(window, {"space"});
          window = windowShowing(run, data, e2e::kDrillWindow, 10, 4,
                                 "You got 0 right in 1 tries, Sam.");
          // The result reached the folder that came back.
          EXPECT_EQ(fileBytes(data / "students.rec"),
                    badinput::recordOf("7", "Sam", "00000000000000000100000000000000"));
          run.typeText(window, "2");
        } else {
          // Esc, and the folder taken away again: the drill goes back to the
          // launcher, which comes up in a folder that is gone.
          fs::remove_all(data);
          run.pressKeys(window, {"Escape"});
          waitForOutput(run, "MIXDRILL: the student record could not be kept");
          std::this_thread::sleep_for(std::chrono::seconds(1));
          fs::create_directories(data);
          window = windowShowing(run, data, e2e::kDrillWindow, 13, 2,
                                 "The result of this test could not");
          fs::remove_all(data);
          run.pressKeys(window, {"space"});
          std::this_thread::sleep_for(std::chrono::seconds(3));
          EXPECT_FALSE(run.waitExit(0).has_value()) << "the launcher ended: " << run.errorOutput();
          fs::create_directories(data);
        }
      }
      // Back at the launcher's lesson menu, in the folder that came back.
      window = windowShowing(run, data, e2e::kLauncherWindow, 12, 4, "Hello, Sam!");
      run.typeText(window, lesson_menu::keyFor("Quit"));
      EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
    });
  }
}

TEST(ToldInTheWindow, aRecordFileThatCannotBeWrittenIsSaidAtSignIn) {
  e2e::TempFolder data;
  const fs::path records = data.path() / "students.rec";
  writeBytes(records, badinput::otherStudents());
  // Not even root may write it: as an old file of another pupil's is to this one.
  std::string problem;
  std::optional<badinput::Immutable> locked = badinput::Immutable::make(records, problem);
  if (!locked) GTEST_SKIP() << problem;
  e2e::RunningProgram run(e2e::programFolder() / "menu", {"--data", data.path().string()},
                          data.path());
  e2e::signIn(run, data.path(), "Sam", "7");
  e2e::Screen screen{};
  const std::string window = windowShowing(
      run, data.path(), e2e::kLauncherWindow,
      [&](const e2e::Screen& shown) { return contains(rowsText(shown, 22, 25), "cannot be"); },
      [&] { return "the lesson menu saying the record file cannot be written"; }, &screen);
  EXPECT_EQ(trimmedRow(screen, 12), "Hello, Sam!");
  EXPECT_TRUE(contains(rowsText(screen, 22, 25), "The record file students.rec cannot be written"))
      << rowsText(screen, 22, 25);
  run.pressKeys(window, {"space"});
  run.pressKeys(window, {lesson_menu::keyFor("Quit")});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
  EXPECT_TRUE(contains(run.errorOutput(), "the record file students.rec cannot be written"))
      << run.errorOutput();
  EXPECT_EQ(fileBytes(records), badinput::otherStudents());
}

// --- A lesson that cannot start ----------------------------------------------------

TEST(ToldInTheWindow, aDamagedLessonIsNamedByTheLauncherWhoseWindowStays) {
  struct Case {
    const char* what;
    std::string bytes;   // of the "mixdrill" beside the launcher
    std::string reason;  // on the screen and the error output
  };
  const std::string whole = fileBytes(e2e::programFolder() / "mixdrill");
  const std::vector<Case> cases = {
      {"an empty file", "", "it is empty: install the lessons again"},
      {"cut short", whole.substr(0, whole.size() / 2),
       "it is cut short: install the lessons again"},
  };
  for (const Case& c : cases) {
    runCase(c.what, [&] {
      Stage stage({"menu"}, /*standInLauncher=*/false);
      writeBytes(stage.program("mixdrill"), c.bytes);
      fs::permissions(stage.program("mixdrill"), fs::perms::owner_all);
      e2e::RunningProgram run(stage.program("menu"), {"--data", stage.data().string()},
                              stage.data());
      std::string window = e2e::signIn(run, stage.data(), "Sam", "7");
      run.pressKeys(window, {lesson_menu::keyFor("Improper fractions drill")});
      e2e::Screen screen{};
      const std::string heading = "Cannot start mixdrill.";
      window = windowShowing(run, stage.data(), e2e::kLauncherWindow, 9, centredColumn(heading),
                             heading, &screen);
      const std::string shown = rowsText(screen, 12, 25);
      EXPECT_TRUE(contains(shown, c.reason)) << shown;
      EXPECT_TRUE(contains(withoutBlanks(shown), withoutBlanks(stage.program("mixdrill"))))
          << shown;
      // Broken only after its slashes (or its hyphens, where every message
      // breaks): the rows put together are the path, with no blank put in.
      for (int row = 12; row <= 22; ++row) {
        const std::string text = trimmedRow(screen, row);
        if (contains(text, "/") && !text.ends_with("/") && !text.ends_with("-") &&
            !text.ends_with(")"))
          ADD_FAILURE() << "row " << row << " breaks the path mid-name: " << text;
      }
      EXPECT_TRUE(contains(shown, "Press a key to go back to the menu.")) << shown;
      run.pressKeys(window, {"space"});
      // The other lessons are still there.
      window = windowShowing(run, stage.data(), e2e::kLauncherWindow, 12, 4, "Hello, Sam!");
      run.pressKeys(window, {lesson_menu::keyFor("Quit")});
      EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
      EXPECT_TRUE(contains(run.errorOutput(), "menu: cannot start mixdrill: " + c.reason))
          << run.errorOutput();
    });
  }

  // A lesson that passes for whole, but whose start fails once the window
  // is gone: the launcher comes back and says why.
  runCase("an interpreter that is not there", [&] {
    Stage stage({"menu"}, /*standInLauncher=*/false);
    writeBytes(stage.program("mixdrill"), "#!/nonexistent/interpreter\n");
    fs::permissions(stage.program("mixdrill"), fs::perms::owner_all);
    e2e::RunningProgram run(stage.program("menu"), {"--data", stage.data().string()}, stage.data());
    std::string window = e2e::signIn(run, stage.data(), "Sam", "7");
    run.pressKeys(window, {lesson_menu::keyFor("Improper fractions drill")});
    e2e::Screen screen{};
    window = windowShowing(
        run, stage.data(), e2e::kLauncherWindow,
        [&](const e2e::Screen& shown) {
          return contains(rowsText(shown, 22, 25), "Cannot start mixdrill");
        },
        [&] { return "the lesson menu saying the lesson cannot start"; }, &screen);
    EXPECT_EQ(trimmedRow(screen, 12), "Hello, Sam!");
    EXPECT_TRUE(contains(rowsText(screen, 22, 25), "No such file or directory"))
        << rowsText(screen, 22, 25);
    run.pressKeys(window, {"space"});
    run.pressKeys(window, {lesson_menu::keyFor("Quit")});
    EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
  });
}

// The program's code zeroed where it lies in the file, its headers whole: it
// passes every check of its shape, and dies at its first instruction.
std::string withCodeZeroed(std::string program) {
  Elf64_Ehdr header{};
  std::memcpy(&header, program.data(), sizeof header);
  const auto section = [&](std::size_t i) {
    Elf64_Shdr found{};
    std::memcpy(&found, program.data() + header.e_shoff + i * sizeof found, sizeof found);
    return found;
  };
  const Elf64_Shdr names = section(header.e_shstrndx);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr part = section(i);
    if (std::string(program.data() + names.sh_offset + part.sh_name) == ".text")
      std::fill_n(program.begin() + static_cast<std::ptrdiff_t>(part.sh_offset), part.sh_size,
                  '\0');
  }
  return program;
}

TEST(ToldInTheWindow, aLessonThatDiesIsSaidAndThePupilIsBackAtTheMenuWithTheirResults) {
  struct Case {
    const char* what;
    std::string bytes;  // of the "mixdrill" beside the launcher
    std::string said;   // on the lesson menu's bottom rows
  };
  const std::vector<Case> cases = {
      {"damaged inside", withCodeZeroed(fileBytes(e2e::programFolder() / "mixdrill")),
       // A segmentation fault; the sanitizers of the test build end it with a status.
       "MIXDRILL stopped ("},
      {"killed by a signal of its own", "#!/bin/sh\nkill -ABRT $$\n",
       "MIXDRILL stopped (Aborted). What it stored is kept."},
  };
  for (const Case& c : cases) {
    runCase(c.what, [&] {
      Stage stage({"menu", "sheetgen"}, /*standInLauncher=*/false);
      writeBytes(stage.program("mixdrill"), c.bytes);
      fs::permissions(stage.program("mixdrill"), fs::perms::owner_all);
      const std::string records =
          badinput::otherStudents() +
          badinput::recordOf("7", "Sam", "00000000000000000503000000000000");
      writeBytes(stage.data() / "students.rec", records);
      e2e::RunningProgram run(stage.program("menu"), {"--data", stage.data().string()},
                              stage.data());
      std::string window = e2e::signIn(run, stage.data(), "Sam", "7");
      run.pressKeys(window, {lesson_menu::keyFor("Improper fractions drill")});
      e2e::Screen screen{};
      window = windowShowing(
          run, stage.data(), e2e::kLauncherWindow,
          [&](const e2e::Screen& shown) { return contains(rowsText(shown, 22, 25), "stopped"); },
          [&] { return "the lesson menu saying the lesson stopped"; }, &screen);
      EXPECT_EQ(trimmedRow(screen, 12), "Hello, Sam!");
      EXPECT_TRUE(contains(rowsText(screen, 22, 25), c.said)) << rowsText(screen, 22, 25);
      EXPECT_TRUE(contains(rowsText(screen, 22, 25), "What it stored is kept."));
      EXPECT_TRUE(contains(run.errorOutput(), "mixdrill stopped")) << run.errorOutput();
      run.pressKeys(window, {"space"});
      // The menu goes on: the other lesson and the progress are there.
      run.pressKeys(window, {lesson_menu::keyFor("My progress")});
      window =
          windowShowing(run, stage.data(), e2e::kLauncherWindow, 10, 2, "Progress of Sam", &screen);
      EXPECT_TRUE(contains(rowsText(screen, 13, 13), "3 right in 5 tries"))
          << rowsText(screen, 13, 13);
      run.pressKeys(window, {"space"});
      window = windowShowing(run, stage.data(), e2e::kLauncherWindow, 12, 4, "Hello, Sam!");
      run.pressKeys(window, {lesson_menu::keyFor("Reducing fractions worksheets")});
      window =
          windowShowing(run, stage.data(), e2e::kSheetWindow, 12, 4, "This program makes Reducing");
      run.pressKeys(window, {"Escape"});
      window = windowShowing(run, stage.data(), e2e::kLauncherWindow, 12, 4, "Hello, Sam!");
      run.pressKeys(window, {lesson_menu::keyFor("Quit")});
      EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
      EXPECT_EQ(fileBytes(stage.data() / "students.rec"), records);
    });
  }
}

TEST(ToldInTheWindow, aLessonOfAnUpdatedPackageSaysToStartAgainNotToUseTheLauncher) {
  e2e::TempFolder data;
  // The block of a launcher of another format version, still running.
  e2e::RunningProgram run(badinput::toolPath(),
                          {(e2e::programFolder() / "mixdrill").string(), "--poke", "8=4"},
                          data.path());
  e2e::Screen screen{};
  const std::string heading = "MIXDRILL is a fraction lesson.";
  const std::string window = windowShowing(run, data.path(), e2e::kDrillWindow, 9,
                                           centredColumn(heading), heading, &screen);
  EXPECT_EQ(rowsText(screen, 12, 16), "The lessons were updated while they ran: start them again.");
  EXPECT_FALSE(contains(rowsText(screen, 1, 25), "launcher"));
  run.pressKeys(window, {"space"});
  EXPECT_EQ(run.waitExit(20), 2);
  EXPECT_TRUE(contains(run.errorOutput(), "the lessons were updated while they ran"))
      << run.errorOutput();
  EXPECT_TRUE(contains(run.errorOutput(), "format version 4")) << run.errorOutput();

  // Handed back to by a lesson of the older package, the newer launcher
  // starts afresh and says why, where the pupil looks.
  // Afresh, it keeps its data in the folder of its own (XDG_DATA_HOME).
  const fs::path own = data.path() / "fractions";
  e2e::RunningProgram launcher(badinput::toolPath(),
                               {(e2e::programFolder() / "menu").string(), "--poke", "8=4"},
                               data.path(), {{"XDG_DATA_HOME", data.path().string()}});
  const std::string title = windowShowing(
      launcher, own, e2e::kLauncherWindow,
      [&](const e2e::Screen& shown) { return contains(rowsText(shown, 22, 25), "updated"); },
      [&] { return "the title screen saying the lessons were updated"; }, &screen);
  EXPECT_EQ(rowsText(screen, 22, 25),
            "The lessons were updated while they ran: please sign in again. Press a key to go on.");
  EXPECT_EQ(trimmedRow(screen, 12), "Welcome to the fraction lessons!");
  launcher.pressKeys(title, {"space"});
  launcher.pressKeys(windowShowing(launcher, own, e2e::kLauncherWindow, 12, 4, "Welcome"),
                     {"Escape"});
  EXPECT_EQ(launcher.waitExit(20), 0) << launcher.errorOutput();
}

}  // namespace
