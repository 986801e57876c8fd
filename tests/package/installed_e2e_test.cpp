// The package as a school would have it: unpacked into a folder of its own,
// the installed `fractions` started from there signs a student in, starts the
// drill and comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/lesson_menu.h"
#include "tests/machine.h"
#include "tests/package/unpacked_package.h"

namespace {

namespace fs = std::filesystem;

class InstalledPackage : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(package_test::unpackPackage(root.path()), ""); }

  e2e::TempFolder root;
  e2e::TempFolder data;
};

TEST_F(InstalledPackage, putsTheLauncherOnThePathAndNoProgramCalledMenu) {
  const fs::path bin = root.path() / "usr" / "bin";
  EXPECT_TRUE(fs::is_symlink(bin / "fractions"));
  EXPECT_FALSE(fs::exists(bin / "menu"));
  for (const char* program : {"menu", "mixdrill", "sheetgen", "fractions-voice"})
    EXPECT_TRUE(fs::exists(root.path() / "usr" / "lib" / "fractions" / program)) << program;
  const e2e::CommandResult version = e2e::runCommand({(bin / "fractions").string(), "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, std::string("fractions ") + FRACTIONS_VERSION + "\n");
}

// The technician's example of the room's settings is sound as shipped: the
// installed launcher reads it without a fault once its class folder is there.
TEST_F(InstalledPackage, shipsTheRoomsSetUpAndAnExampleOfItsSettingsWithoutAFault) {
  const fs::path doc = root.path() / "usr" / "share" / "doc" / "fractions";
  EXPECT_NE(e2e::readWhole(doc / "README.Debian").find("install -d -m 2770 -g class7"),
            std::string::npos);
  std::string example = e2e::readWhole(doc / "examples" / "room-settings");
  const std::string shipped = "data = /srv/class7\n";
  const std::size_t at = example.find(shipped);
  ASSERT_NE(at, std::string::npos) << example;
  example.replace(at, shipped.size(), "data = " + data.path().string() + "\n");
  e2e::TempFolder room;
  e2e::writeWhole(room.path() / "fractions" / "settings", example);
  const e2e::CommandResult check =
      e2e::runCommand({"/usr/bin/env", "XDG_CONFIG_DIRS=" + room.path().string(),
                       "XDG_CONFIG_HOME=" + (room.path() / "none").string(),
                       (root.path() / "usr" / "bin" / "fractions").string(), "--check-settings"});
  EXPECT_EQ(check.status, 0) << check.output << check.errors;
  EXPECT_NE(check.output.find("Locked by the room: data, printer, paper, mute, sound-locked\n"),
            std::string::npos)
      << check.output;
}

TEST_F(InstalledPackage, signsInStartsTheDrillAndComesBack) {
  e2e::RunningProgram run(root.path() / "usr" / "bin" / "fractions",
                          {"--data", data.path().string()}, data.path());
  std::string window = e2e::signIn(run, data.path(), "Sam", "7");
  run.pressKeys(window, {lesson_menu::keyFor("Improper fractions drill")});
  // The drill, started from the folder the link leads to.
  window = run.waitForWindow(e2e::kDrillWindow);
  run.pressKeys(window, {"3", "2", "0", "9", "n", "Escape"});
  run.pressKeys(window, {"2"});  // next action: back to the menu
  window = e2e::windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Hello, Sam!");
  run.pressKeys(window, {lesson_menu::keyFor("Quit")});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
  EXPECT_TRUE(fs::exists(data.path() / "students.rec"));
}

// Reading aloud starts the voice helper the package puts beside the
// programs: the title is heard, through SDL's disk audio driver.
TEST_F(InstalledPackage, readsAloudThroughTheVoiceHelperItShips) {
  const fs::path audio = data.path() / "audio.raw";
  e2e::RunningProgram run(root.path() / "usr" / "bin" / "fractions",
                          {"--data", data.path().string(), "--speech"}, data.path(),
                          {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", audio.string()}});
  const std::string window =
      e2e::windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Welcome");
  bool heard = false;
  for (int i = 0; i < 100 && !heard; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(audio, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::size_t at = 0; at + 1 < bytes.size() && !heard; at += 2) {
      const auto sample = static_cast<std::int16_t>(
          static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
      heard = std::abs(sample) > 300;
    }
  }
  EXPECT_TRUE(heard) << run.errorOutput();
  run.pressKeys(window, {"Escape"});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
  EXPECT_EQ(run.errorOutput().find("no voice"), std::string::npos) << run.errorOutput();
}

}  // namespace
