// An X error that arrives after the device closed its window, as the one for
// SDL's last wake-up of its event wait may on a busy display: about that
// window it must not end the program; about any other it still must.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/desktop/sdl_device.h"
#include "tests/e2e/harness.h"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

// Opens a device, closes it, and then sends an event to its window, now gone,
// or to a window that never was; ends the process with status 0 if the error
// for that event let it go on.
[[noreturn]] void sendAfterTheDeviceClosed(bool toItsWindow) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) std::_Exit(3);
  XID window = 0;
  {
    const std::string title = "late-error-" + std::to_string(::getpid());
    platform::SdlDevice device(title, platform::WindowPlace{}, platform::Paper::Letter);
    std::istringstream found(e2e::runXdotool({"search", "--name", "^" + title + "$"}).output);
    if (!(found >> window)) std::_Exit(4);
  }
  if (!toItsWindow) window = XAllocID(display);  // an id of ours that names nothing
  XClientMessageEvent event{};
  event.type = ClientMessage;
  event.window = window;
  event.format = 8;
  XSendEvent(display, window, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
  XSync(display, False);
  // At once: the sanitizers' checks at exit are not what is tested here.
  std::_Exit(0);
}

TEST(LateWindowError, passesForTheClosedWindowAndStillEndsTheProgramForAnyOther) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    bool toItsWindow;
    int status;
    const char* said;  // on the error output
  };
  for (const Case& c : {Case{"the window the device closed", true, 0, "^$"},
                        Case{"a window that never was", false, 1, "BadWindow"}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(sendAfterTheDeviceClosed(c.toItsWindow), ::testing::ExitedWithCode(c.status),
                c.said);
  }
}

// No window manager destroys a client's window, but another client can: the
// launcher then ends as when its window is closed, not by an X error.
TEST(DestroyedWindow, endsTheLauncherAsAClosedWindowDoes) {
  e2e::TempFolder data;
  e2e::RunningProgram run(e2e::programFolder() / "menu", {"--data", data.path().string()},
                          data.path());
  const std::string window =
      e2e::windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Welcome");
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XDestroyWindow(display, std::stoul(window));
  XSync(display, False);
  XCloseDisplay(display);
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
  EXPECT_EQ(run.errorOutput().find("X Error"), std::string::npos) << run.errorOutput();
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Xlib's own handler ends the process with exit(): the few allocations the
// libraries under SDL keep for good must not turn its status into a leak's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:libSDL2\n";
}
#endif
