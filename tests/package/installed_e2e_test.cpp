// The package as a school would have it: unpacked into a folder of its own,
// the installed `fractions` started from there signs a student in, starts the
// drill and comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/harness.h"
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
  for (const char* program : {"menu", "mixdrill", "sheetgen"})
    EXPECT_TRUE(fs::exists(root.path() / "usr" / "lib" / "fractions" / program)) << program;
  const e2e::CommandResult version = e2e::runCommand({(bin / "fractions").string(), "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, std::string("fractions ") + FRACTIONS_VERSION + "\n");
}

TEST_F(InstalledPackage, signsInStartsTheDrillAndComesBack) {
  e2e::RunningProgram run(root.path() / "usr" / "bin" / "fractions",
                          {"--data", data.path().string()}, data.path());
  std::string window = e2e::signIn(run, data.path(), "Sam", "7");
  run.pressKeys(window, {"1"});
  // The drill, started from the folder the link leads to.
  window = run.waitForWindow(e2e::kDrillWindow);
  run.pressKeys(window, {"3", "2", "0", "9", "n", "Escape"});
  run.pressKeys(window, {"2"});  // next action: back to the menu
  window = e2e::windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Hello, Sam!");
  run.pressKeys(window, {"5"});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
  EXPECT_TRUE(fs::exists(data.path() / "students.rec"));
}

}  // namespace
