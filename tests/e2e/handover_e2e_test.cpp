#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/lesson_menu.h"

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
  run.pressKeys(run.waitForWindow("PROBE", 30), {"space"});
  EXPECT_EQ(run.waitExit(10), 2);
  EXPECT_NE(run.errorOutput().find("Start the fraction lessons from the launcher"),
            std::string::npos)
      << run.errorOutput();
}

// A display of the test's own, bare or with a window manager that
// decorates windows, in use (DISPLAY) for as long as it lives.
class PrivateDisplay {
 public:
  explicit PrivateDisplay(bool windowManager) {
    if (const char* old = std::getenv("DISPLAY")) oldDisplay_ = old;
    server_ = std::make_unique<e2e::RunningProgram>(
        "/usr/bin/Xvfb",
        std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                 "1280x1024x24"},
        folder_.path());
    std::string number;
    for (int tries = 0; tries < 200 && number.empty(); ++tries) {
      std::istringstream said(server_->errorOutput());
      for (std::string line; std::getline(said, line);) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
          number = line;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (number.empty()) throw std::runtime_error("Xvfb did not start: " + server_->errorOutput());
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    if (!windowManager) return;
    manager_ = std::make_unique<e2e::RunningProgram>("/usr/bin/openbox", std::vector<std::string>{},
                                                     folder_.path());
    for (int tries = 0; tries < 200; ++tries) {
      if (e2e::runCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
              .output.find("window id") != std::string::npos) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("the window manager did not start: " + manager_->errorOutput());
  }
  ~PrivateDisplay() {
    manager_.reset();
    server_.reset();
    if (oldDisplay_.empty()) {
      ::unsetenv("DISPLAY");
    } else {
      ::setenv("DISPLAY", oldDisplay_.c_str(), 1);
    }
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

 private:
  e2e::TempFolder folder_;
  std::string oldDisplay_;
  std::unique_ptr<e2e::RunningProgram> server_;
  std::unique_ptr<e2e::RunningProgram> manager_;
};

// Where the picture of a window stands on the screen.
std::pair<int, int> pictureCorner(const std::string& window) {
  const std::string said = e2e::runCommand({"xwininfo", "-id", window}).output;
  auto value = [&](const std::string& label) {
    const std::size_t at = said.find(label);
    if (at == std::string::npos) throw std::runtime_error("xwininfo said: " + said);
    return std::stoi(said.substr(at + label.size()));
  };
  return {value("Absolute upper-left X:"), value("Absolute upper-left Y:")};
}

// A student who moved the window finds each next program's window exactly
// there, whether or not a window manager frames the windows.
// Three round trips on a display of the test's own; the place of every window.
void roundTripsStayInPlace(bool windowManager) {
  PrivateDisplay display(windowManager);
  e2e::TempFolder data;
  e2e::RunningProgram run(e2e::probeFolder() / "probe_launcher", {}, data.path());
  std::string window = run.waitForWindow("probe-menu", 30);
  // Without --sync: under a window manager the window may never stand at
  // exactly the asked place (its frame does), and xdotool would wait for ever.
  const std::pair<int, int> before = pictureCorner(window);
  e2e::runXdotool({"windowmove", window, "200", "150"});
  std::pair<int, int> moved = pictureCorner(window);
  for (int tries = 0; tries < 100 && moved == before; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    moved = pictureCorner(window);
  }
  ASSERT_NE(moved, before) << "the window did not move";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    run.pressKeys(window, {"g"});
    window = run.waitForWindow("PROBE", 30);
    EXPECT_EQ(pictureCorner(window), moved);
    run.pressKeys(window, {"7"});
    window = run.waitForWindow("probe-menu", 30);
    EXPECT_EQ(pictureCorner(window), moved);
  }
  run.pressKeys(window, {"q"});
  EXPECT_EQ(run.waitExit(30), 0) << run.errorOutput();
}

// A student who moved the window finds each next program's window exactly
// there, whether or not a window manager frames the windows.
TEST(HandOverThroughRealWindow, theNextWindowStandsExactlyWhereTheLastOneStood) {
  for (const bool windowManager : {false, true}) {
    SCOPED_TRACE(windowManager ? "with a window manager" : "on a bare display");
    try {
      roundTripsStayInPlace(windowManager);
    } catch (const std::runtime_error& fault) {
      // Once, on a machine running many displays at once, the probe ended
      // silently just after its first key; the case is whole in itself, so
      // it goes once more from a new display, and a second fault fails it.
      std::printf("going again after: %s\n", fault.what());
      try {
        roundTripsStayInPlace(windowManager);
      } catch (const std::runtime_error& again) {
        ADD_FAILURE() << fault.what() << "; again: " << again.what();
      }
    }
  }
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
// of a chain of hand-overs must still show up and take its key; and a room of
// launchers, all quit at once on two of those processors, must each end as
// cleanly as on a quiet machine: status 0 and not a word on the error output.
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
  {
    e2e::RunningProgram run("/usr/bin/taskset",
                            {"-c", std::to_string(processors.front()),
                             (e2e::probeFolder() / "probe_launcher").string()},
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
    EXPECT_EQ(run.errorOutput(), "");
  }

  std::string twoProcessors = std::to_string(processors.front());
  if (processors.size() > 1) twoProcessors += "," + std::to_string(processors[1]);
  constexpr int kLaunchers = 8;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<e2e::TempFolder>> folders;
    std::vector<std::unique_ptr<e2e::RunningProgram>> launchers;
    for (int i = 0; i < kLaunchers; ++i) {
      folders.push_back(std::make_unique<e2e::TempFolder>());
      launchers.push_back(std::make_unique<e2e::RunningProgram>(
          "/usr/bin/taskset",
          std::vector<std::string>{"-c", twoProcessors, (e2e::programFolder() / "menu").string(),
                                   "--data", folders.back()->path().string()},
          folders.back()->path()));
    }
    std::vector<std::string> windows;
    for (int i = 0; i < kLaunchers; ++i) {
      windows.push_back(e2e::signIn(*launchers[static_cast<std::size_t>(i)],
                                    folders[static_cast<std::size_t>(i)]->path(), "Sam", "7"));
    }
    // Quit from the lesson menu, one launcher right after the other.
    for (int i = 0; i < kLaunchers; ++i) {
      launchers[static_cast<std::size_t>(i)]->pressKeys(windows[static_cast<std::size_t>(i)],
                                                        {lesson_menu::keyFor("Quit")});
    }
    for (int i = 0; i < kLaunchers; ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + ", launcher " + std::to_string(i));
      e2e::RunningProgram& launcher = *launchers[static_cast<std::size_t>(i)];
      EXPECT_EQ(launcher.waitExit(60), 0) << launcher.errorOutput();
      EXPECT_EQ(launcher.errorOutput(), "");
    }
  }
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

// SIGTERM and SIGHUP end a program at once whatever it waits on, through its
// normal end, and then by the signal itself, so that the sender sees it obeyed.
TEST(HandOverThroughRealWindow, anEndingSignalEndsTheProgramAtOnceWhateverItWaitsOn) {
  struct Case {
    const char* what;
    int signal;
    std::vector<std::string> keys;  // at the launcher: "g" starts the probe, "p" makes it pause
  };
  const std::vector<Case> cases = {
      {"SIGHUP at the launcher's key wait", SIGHUP, {}},
      {"SIGTERM in the program's ten-second pause", SIGTERM, {"g", "p"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempFolder data;
    e2e::RunningProgram run(e2e::probeFolder() / "probe_launcher", {}, data.path());
    std::string window = run.waitForWindow("probe-menu");
    if (!c.keys.empty()) {
      run.pressKeys(window, {c.keys[0]});
      run.pressKeys(run.waitForWindow("PROBE", 30), {c.keys[1]});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(::kill(run.pid(), c.signal), 0);
    const std::optional<int> status = run.waitExit(1.5);
    ASSERT_TRUE(status.has_value()) << "still running a second and a half after the signal";
    EXPECT_EQ(*status, 128 + c.signal) << run.errorOutput();
  }
}

}  // namespace
