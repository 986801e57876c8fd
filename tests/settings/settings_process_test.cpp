// The settings files as the real launcher meets them in a computer room: the
// room's files and the pupil's own, what may stand at a settings file's name
// instead of a file, and many launchers remembering a printer at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using Environment = std::vector<std::pair<std::string, std::string>>;

using e2e::readWhole;
using e2e::writeWhole;

struct Ended {
  std::optional<int> status;  // nothing: still running when the test gave up
  std::string output;         // standard output and error
};

// Runs the launcher with `arguments` to its end, handed `dataFolder` as the
// lessons are (none when empty). A sanitized launcher on a busy machine takes
// a second or two to start; one that has not ended after half a minute waits
// on something.
Ended runLauncher(const std::vector<std::string>& arguments, const fs::path& dataFolder,
                  const Environment& environment) {
  e2e::RunningProgram run(e2e::programFolder() / "menu", arguments, dataFolder, environment);
  Ended ended;
  ended.status = run.waitExit(30);
  ended.output = run.errorOutput();
  return ended;
}

// The same, started in `folder` (by env, before it is the launcher): for the
// test of what a folder named relative to the start folder counts for.
Ended runLauncherStartedIn(const fs::path& folder, const std::vector<std::string>& arguments,
                           const Environment& environment) {
  std::vector<std::string> words = {"--chdir=" + folder.string(), "--",
                                    (e2e::programFolder() / "menu").string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  e2e::RunningProgram run("/usr/bin/env", words, {}, environment);
  Ended ended;
  ended.status = run.waitExit(30);
  ended.output = run.errorOutput();
  return ended;
}

TEST(RoomSettings, comeBeforeThePupilsOwnAndTheReportNamesTheFilesRead) {
  e2e::TempFolder root;
  const fs::path room = root.path() / "room";
  const fs::path site = root.path() / "site";
  const fs::path pupil = root.path() / "pupil";
  const fs::path started = root.path() / "desk";
  fs::create_directories(started);
  const std::string roomFile = "# Room 12\ndata = class7\nprinter = Room-12\n";
  const std::string siteFile = "data = /srv/elsewhere\npaper = a4\n";
  writeWhole(room / "fractions" / "settings", roomFile);
  writeWhole(site / "fractions" / "settings", siteFile);
  writeWhole(pupil / "fractions" / "settings", "paper = letter\n");
  // A folder named relative to wherever the launcher starts counts for nothing.
  writeWhole(started / "relative" / "fractions" / "settings", "data = /srv/wrong\n");
  const Environment environment = {
      {"XDG_CONFIG_DIRS", "relative:" + room.string() + ":" + site.string()},
      {"XDG_CONFIG_HOME", pupil.string()},
  };

  const Ended report = runLauncherStartedIn(started, {"--report"}, environment);
  ASSERT_EQ(report.status, 0) << report.output;
  // The first folder listed wins, and its relative data folder is beside its file.
  EXPECT_NE(report.output.find("Worksheets: none kept yet in " +
                               (room / "fractions" / "class7" / "printouts").string() + "\n"),
            std::string::npos)
      << report.output;
  EXPECT_NE(
      report.output.find("Settings files read: " + (site / "fractions" / "settings").string() +
                         ", " + (room / "fractions" / "settings").string() + ", " +
                         (pupil / "fractions" / "settings").string() + "\n"),
      std::string::npos)
      << report.output;

  // A printer remembered goes into the pupil's file only.
  const Ended remembered =
      runLauncherStartedIn(started, {"--printer", "Lab-3", "--report"}, environment);
  ASSERT_EQ(remembered.status, 0) << remembered.output;
  EXPECT_EQ(readWhole(pupil / "fractions" / "settings"), "paper = letter\nprinter = Lab-3\n");
  EXPECT_EQ(readWhole(room / "fractions" / "settings"), roomFile);
  EXPECT_EQ(readWhole(site / "fractions" / "settings"), siteFile);

  // A relative XDG_CONFIG_HOME is passed over for ~/.config.
  const fs::path home = root.path() / "home";
  writeWhole(started / "pupil" / "fractions" / "settings", "data = /srv/wrong\n");
  writeWhole(home / ".config" / "fractions" / "settings", "data = /srv/class8\n");
  const Ended relative = runLauncherStartedIn(
      started, {"--report"},
      {{"XDG_CONFIG_DIRS", site.string()}, {"XDG_CONFIG_HOME", "pupil"}, {"HOME", home.string()}});
  ASSERT_EQ(relative.status, 0) << relative.output;
  EXPECT_NE(relative.output.find("Worksheets: none kept yet in /srv/class8/printouts\n"),
            std::string::npos)
      << relative.output;
}

TEST(UnfitSettingsFile, holdsNoLauncherAndIsLeftAsItWas) {
  const struct {
    const char* what;
    void (*make)(const fs::path& file);
    std::string reason;
  } cases[] = {
      {"a named pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "it is a named pipe, not a plain file"},
      {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
       "it is a device, not a plain file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempFolder config;
    e2e::TempFolder data;
    const fs::path file = config.path() / "fractions" / "settings";
    fs::create_directories(file.parent_path());
    c.make(file);
    const Environment environment = {{"XDG_CONFIG_HOME", config.path().string()}};

    const Ended reading =
        runLauncher({"--data", data.path().string(), "--report"}, data.path(), environment);
    ASSERT_EQ(reading.status, 0) << reading.output;
    EXPECT_NE(reading.output.find("menu: " + file.string() + ": " + c.reason + "; skipped\n"),
              std::string::npos)
        << reading.output;

    const Ended remembering =
        runLauncher({"--data", data.path().string(), "--printer", "Room-12", "--report"},
                    data.path(), environment);
    ASSERT_EQ(remembering.status, 0) << remembering.output;
    EXPECT_NE(remembering.output.find("menu: the printer choice is not remembered: " +
                                      file.string() + ": " + c.reason + "; it is left as it was\n"),
              std::string::npos)
        << remembering.output;
    const fs::file_type type = fs::symlink_status(file).type();
    EXPECT_TRUE(type == fs::file_type::fifo || type == fs::file_type::symlink);
  }
}

TEST(PrinterChoice, withNoFolderToRememberItInSaysItIsNotRemembered) {
  e2e::TempFolder data;
  const Ended remembering =
      runLauncher({"--data", data.path().string(), "--printer", "none", "--report"}, data.path(),
                  {{"HOME", ""}, {"XDG_CONFIG_HOME", ""}});
  EXPECT_EQ(remembering.status, 0) << remembering.output;
  EXPECT_NE(remembering.output.find("menu: the printer choice is not remembered: there is no "
                                    "home folder, nor XDG_CONFIG_HOME, to keep it in\n"),
            std::string::npos)
      << remembering.output;
}

TEST(DataFolder, thatCanKeepNoFileIsRefusedAtStart) {
  e2e::TempFolder config;
  writeWhole(config.path() / "fractions" / "settings", "data = /proc\n");
  // Without a display the error output says it alone (ToldInTheWindow has
  // the window), and the launcher ends at once.
  const Ended started = runLauncher(
      {}, {},
      {{"XDG_CONFIG_HOME", config.path().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(started.status, 1) << started.output;
  EXPECT_NE(
      started.output.find("menu: cannot use the data folder /proc: no file can be made in it ("),
      std::string::npos)
      << started.output;
}

TEST(SettingsSharing, twelveLaunchersRememberingAPrinterAtOnceLoseNoLine) {
  constexpr int kLaunchers = 12;
  constexpr int kRounds = 20;
  e2e::TempFolder config;
  const fs::path file = config.path() / "settings";
  const fs::path go = config.path() / "go";
  const std::string others =
      "# set by the technician\ndata = /srv/class7\npaper = a4\n\n# the printer:\n";
  writeWhole(file, others + "printer = Room-1\n");

  std::vector<std::unique_ptr<e2e::RunningProgram>> launchers;
  std::set<std::string> lines = {"printer = Room-1"};
  for (int i = 0; i < kLaunchers; ++i) {
    const std::string printer = "Room-" + std::to_string(i + 2);
    lines.insert("printer = " + printer);
    launchers.push_back(std::make_unique<e2e::RunningProgram>(
        SETTINGS_WORKER,
        std::vector<std::string>{file.string(), printer, std::to_string(kRounds), go.string()},
        config.path()));
  }
  writeWhole(go, "");
  for (auto& launcher : launchers) {
    EXPECT_EQ(launcher->waitExit(120), 0) << launcher->errorOutput();
  }

  // Every other line as the technician wrote it, and one printer line of one of them.
  const std::string end = readWhole(file);
  ASSERT_TRUE(end.starts_with(others)) << end;
  const std::string last = end.substr(others.size());
  ASSERT_TRUE(last.ends_with("\n")) << end;
  EXPECT_EQ(lines.count(last.substr(0, last.size() - 1)), 1u) << end;
  std::set<fs::path> left;
  for (const auto& entry : fs::directory_iterator(config.path())) left.insert(entry.path());
  EXPECT_EQ(left, (std::set<fs::path>{file, go})) << "nothing is left beside it";
}

}  // namespace
