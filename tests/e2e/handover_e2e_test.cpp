#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using e2e::screenPixel;

bool anyPixelOfColour(const e2e::Screen& screen, int x1, int y1, int x2, int y2, int colour) {
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) {
      if (screenPixel(screen, x, y) == colour) return true;
    }
  }
  return false;
}

TEST(HandOverThroughRealWindow, keyReachesProgramAndChangedBlockAndScreenComeBack) {
  e2e::TempFolder data;
  e2e::RunningProgram run(e2e::probeFolder() / "probe_launcher", {}, data.path());

  std::string launcher = run.waitForWindow("probe-menu");
  run.pressKeys(launcher, {"g"});
  std::string program = run.waitForWindow("PROBE");
  // The probe takes any key as its answer, so a Print Screen that reached it
  // would come back instead of the 7 and turn the launcher's box white.
  e2e::Screen probeScreen = run.screenshot(program, data.path());
  EXPECT_TRUE(anyPixelOfColour(probeScreen, 0, 0, 320, 8, 3)) << "launcher's text carried over";
  EXPECT_TRUE(anyPixelOfColour(probeScreen, 0, 96, 320, 104, 3)) << "probe's own text";
  run.pressKeys(program, {"7"});
  std::string back = run.waitForWindow("probe-menu");

  e2e::Screen screen = run.screenshot(back, data.path());
  // Top left: the launcher saw the probe's key in the block (cyan, not white).
  EXPECT_EQ(screenPixel(screen, 10, 10), 1);
  EXPECT_EQ(screenPixel(screen, 159, 99), 1);
  // Bottom half: the probe's screen came back with the block.
  EXPECT_EQ(screenPixel(screen, 0, 100), 2);
  EXPECT_EQ(screenPixel(screen, 319, 199), 2);
  // Right of the box, above the band: untouched background.
  EXPECT_EQ(screenPixel(screen, 300, 50), 0);

  run.pressKeys(back, {"q"});
  EXPECT_EQ(run.waitExit(10), 0) << run.errorOutput();
}

TEST(HandOverThroughRealWindow, programStartedWithoutLauncherRefusesWithAMessage) {
  e2e::TempFolder data;
  e2e::RunningProgram run(e2e::probeFolder() / "probe_program", {}, data.path());
  EXPECT_EQ(run.waitExit(10), 2);
  EXPECT_NE(run.errorOutput().find("Start the launcher"), std::string::npos) << run.errorOutput();
}

}  // namespace
