// The launcher's start on the desktop, step by step: what each step says and
// whether it ends the start, without a window.
#include "wiring/desktop_launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "menu/options.h"
#include "platform/data_folder.h"
#include "tests/machine.h"

namespace {

using testing_machine::ScopedVariable;

constexpr const char* kCommandVariable = "FRACTIONS_COMMAND";

wiring::LauncherStart started(std::vector<const char*> args) {
  args.insert(args.begin(), "fractions");
  return wiring::launcherFromCommandLine(static_cast<int>(args.size()), args.data(), false, {});
}

// The name a hand-back keeps is the one the user typed, never the launcher's
// file's name, and never a path a variable happens to hold.
TEST(DesktopLauncher, theCommandIsNamedAsTheUserRanItAndKeptForTheStartsAfter) {
  const struct {
    const char* argv0;
    bool handedBack;
    std::optional<std::string> kept;
    std::string named;
  } cases[] = {
      {"/usr/bin/fractions", false, std::nullopt, "fractions"},
      // A first start names itself afresh, whatever an earlier start left.
      {"build/menu", false, "fractions", "menu"},
      {"/usr/lib/fractions/menu", true, "fractions", "fractions"},
      {"/usr/lib/fractions/menu", true, "/tmp/planted", "menu"},
      {"/usr/lib/fractions/menu", true, "", "menu"},
      {nullptr, false, std::nullopt, "fractions"},
      {"", true, std::nullopt, "fractions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.argv0 ? c.argv0 : "(none)") + (c.handedBack ? ", back" : ""));
    const ScopedVariable kept(kCommandVariable, c.kept);
    EXPECT_EQ(wiring::commandName(c.argv0, c.handedBack), c.named);
    const char* left = std::getenv(kCommandVariable);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(std::string(left), c.named);
  }
}

TEST(DesktopLauncher, aBadOptionHelpAndVersionEndTheStartAtOnceAndWarningsComeFirst) {
  const std::string usage = menu::usageText();
  const struct {
    std::vector<const char*> args;
    std::optional<int> status;
    std::string out;
    std::string errEnd;
  } cases[] = {
      {{}, std::nullopt, "", ""},
      {{"--help"}, 0, usage, ""},
      {{"--version"}, 0, "fractions 9.8.7\n", ""},
      {{"--colour"}, 2, "", usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(nothing)" : c.args[0]);
    wiring::LauncherStart start = started(c.args);
    start.warnings = {"settings: line 3: no setting is called \"what\""};
    const wiring::Said said = wiring::answerAtOnce(start, "fractions", "9.8.7");
    EXPECT_EQ(said.status, c.status);
    EXPECT_EQ(said.out, c.out);
    const std::string warning = "fractions: settings: line 3: no setting is called \"what\"\n";
    EXPECT_EQ(said.err.substr(0, warning.size()), warning);
    EXPECT_TRUE(said.err.ends_with(c.errEnd)) << said.err;
    if (c.status == 2) {
      EXPECT_NE(said.err.find("fractions: " + start.error + "\n"), std::string::npos);
    }
  }
}

TEST(DesktopLauncher, thePupilHearsOfAnUpdateAndOfALessonThatStoppedOnlyWhenHandedBackWhole) {
  const struct {
    platform::Arrival arrival;
    bool otherVersion;
    std::optional<std::string> stopped;
    std::vector<std::string> notes;
  } cases[] = {
      {platform::Arrival::Received, false, "MIXDRILL stopped.", {"MIXDRILL stopped."}},
      {platform::Arrival::Received, false, std::nullopt, {}},
      // A variable left by a lesson's watch is no hand-back.
      {platform::Arrival::Absent, false, "MIXDRILL stopped.", {}},
      {platform::Arrival::Damaged,
       true,
       std::nullopt,
       {"The lessons were updated while they ran: please sign in again."}},
      {platform::Arrival::Damaged, false, "MIXDRILL stopped.", {}},
  };
  for (const auto& c : cases) {
    wiring::LauncherStart start = started({});
    wiring::ReceivedHandOver received;
    received.arrival = c.arrival;
    received.otherVersion = c.otherVersion;
    wiring::noteHowItCameBack(start, received, c.stopped);
    EXPECT_EQ(start.notes, c.notes) << static_cast<int>(c.arrival);
  }
}

// For the technician: a fault is a status of 1 and said; a data folder the
// launcher will make is none, one the room names and nobody made is.
TEST(DesktopLauncher, theSettingsCheckFindsTheDataFoldersFaults) {
  testing_machine::TempFolder folder;
  std::ofstream(folder.path() / "plain") << "not a folder";
  const struct {
    std::filesystem::path data;
    bool room;
    int status;
    std::string line;
  } cases[] = {
      {folder.path(), false, 0, "Data folder: " + folder.path().string() + "\n"},
      {folder.path() / "new", false, 0, " is missing; the launcher makes it at the first start\n"},
      {folder.path() / "new", true, 1, " is missing: make it for the class's group\n"},
      {folder.path() / "plain", false, 1, " is not a folder\n"},
      {"", false, 1, "Data folder: none: there is no home folder\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.string());
    wiring::LauncherStart start = started({"--check-settings"});
    start.options.dataFolder = c.data;
    start.roomDataFolder = c.room;
    const wiring::Said said = wiring::settingsCheck(start);
    EXPECT_EQ(said.status, c.status);
    EXPECT_NE(said.out.find(c.line), std::string::npos) << said.out;
    EXPECT_TRUE(said.out.ends_with(c.status == 0 ? "\nNo faults.\n" : "\nFaults found.\n"));
  }
  // A note of the start (a printer the scheduler does not know) is a fault too.
  wiring::LauncherStart start = started({"--check-settings"});
  start.options.dataFolder = folder.path();
  start.notes.push_back("Printer Room-12: no such printer.");
  const wiring::Said said = wiring::settingsCheck(start);
  EXPECT_EQ(said.status, 1);
  EXPECT_NE(said.out.find("Printer Room-12: no such printer.\n"), std::string::npos) << said.out;
}

// Without a display, what the window would say goes to the error output
// alone, so the step runs here as the launcher runs it.
TEST(DesktopLauncher, theRoomsClassFolderMustBeThereTheUsersOwnIsMadeAndOneGoneIsWaitedFor) {
  const ScopedVariable noX11("DISPLAY", std::nullopt);
  const ScopedVariable noWayland("WAYLAND_DISPLAY", std::nullopt);
  const ScopedVariable named(platform::kDataFolderVariable, std::nullopt);
  testing_machine::TempFolder folder;

  wiring::LauncherStart room = started({});
  room.options.dataFolder = folder.path() / "class7";
  room.roomDataFolder = true;
  EXPECT_EQ(wiring::enterDataFolder(room, false, "fractions"), 1);
  EXPECT_FALSE(std::filesystem::exists(room.options.dataFolder));
  EXPECT_EQ(std::getenv(platform::kDataFolderVariable), nullptr);

  // A folder gone under the lesson that handed back is not made again.
  wiring::LauncherStart back = started({});
  back.options.dataFolder = folder.path() / "gone";
  EXPECT_EQ(wiring::enterDataFolder(back, true, "fractions"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(back.options.dataFolder));

  wiring::LauncherStart own = started({});
  own.options.dataFolder = folder.path() / "own" / "fractions";
  EXPECT_EQ(wiring::enterDataFolder(own, false, "fractions"), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(own.options.dataFolder));
  ASSERT_NE(std::getenv(platform::kDataFolderVariable), nullptr);
  EXPECT_EQ(std::filesystem::path(std::getenv(platform::kDataFolderVariable)),
            own.options.dataFolder);
}

}  // namespace
