#include <gtest/gtest.h>
#include <sched.h>

#include <memory>
#include <string>
#include <vector>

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

// The processors this test may use, at most `most` of them.
std::vector<int> allowedProcessors(std::size_t most) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> found;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return {0};
  for (int cpu = 0; cpu < CPU_SETSIZE && found.size() < most; ++cpu) {
    if (CPU_ISSET(cpu, &set)) found.push_back(cpu);
  }
  return found;
}

// A slow school computer: the programs share one processor with busy work,
// and every other processor the display could use is busy too. Each window
// of a chain of hand-overs must still show up and take its key.
TEST(HandOverThroughRealWindow, everyWindowShowsUpOnABusyMachine) {
  e2e::TempFolder data;
  const std::vector<int> processors = allowedProcessors(4);
  std::vector<std::unique_ptr<e2e::RunningProgram>> hogs;
  for (int cpu : processors) {
    for (int copy = 0; copy < 2; ++copy) {
      hogs.push_back(std::make_unique<e2e::RunningProgram>(
          "/usr/bin/taskset",
          std::vector<std::string>{"-c", std::to_string(cpu), "sh", "-c", "while :; do :; done"},
          data.path()));
    }
  }
  e2e::RunningProgram run(
      "/usr/bin/taskset",
      {"-c", std::to_string(processors.front()), (e2e::probeFolder() / "probe_launcher").string()},
      data.path());
  std::string launcher = run.waitForWindow("probe-menu", 60);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    run.pressKeys(launcher, {"g"});
    const std::string program = run.waitForWindow("PROBE", 60);
    run.pressKeys(program, {"7"});
    launcher = run.waitForWindow("probe-menu", 60);
  }
  run.pressKeys(launcher, {"q"});
  EXPECT_EQ(run.waitExit(30), 0) << run.errorOutput();
}

// Without a display that shows windows, the launcher must say so and end,
// not run on where nobody can see it or type to it.
TEST(HandOverThroughRealWindow, withoutADisplayTheLauncherSaysSoAndEnds) {
  struct Case {
    const char* what;
    std::vector<std::string> environment;  // for env(1)
    const char* said;
  };
  const std::vector<Case> cases = {
      {"no display named", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"}, "there is no display"},
      {"a video driver without windows", {"SDL_VIDEODRIVER=offscreen"}, "shows no window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempFolder data;
    std::vector<std::string> arguments = c.environment;
    arguments.push_back((e2e::programFolder() / "menu").string());
    arguments.push_back("--data");
    arguments.push_back(data.path().string());
    e2e::RunningProgram run("/usr/bin/env", arguments, data.path());
    EXPECT_EQ(run.waitExit(20), 1) << run.errorOutput();
    EXPECT_NE(run.errorOutput().find(c.said), std::string::npos) << run.errorOutput();
  }
}

}  // namespace
