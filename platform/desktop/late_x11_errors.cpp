#include "platform/desktop/late_x11_errors.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <cstddef>

namespace platform {

namespace {

// Xlib calls the handler on whichever thread reads from a connection, while
// the main thread may be adding a window: hence atomics and no allocation. A
// program has one window at a time; a few places are plenty.
constexpr std::size_t kPlaces = 8;
std::array<std::atomic<XID>, kPlaces> goneWindows{};
std::atomic<std::size_t> nextPlace{0};

XErrorHandler replacedHandler = nullptr;

bool isGone(XID window) {
  if (window == 0) return false;
  for (const std::atomic<XID>& gone : goneWindows) {
    if (gone.load() == window) return true;
  }
  return false;
}

// The window the program shows now; 0 when none.
std::atomic<XID> shownWindow{0};
std::atomic<bool> closeAsked{false};

int onXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && isGone(error->resourceid)) return 0;
  // Our window destroyed by another client (no window manager does that to a
  // well-behaved one): the program ends as when its window is closed, once.
  // Pushing an event takes no Xlib call, which a handler must not make.
  if ((error->error_code == BadWindow || error->error_code == BadDrawable) &&
      error->resourceid != 0 && error->resourceid == shownWindow.load()) {
    if (!closeAsked.exchange(true)) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
    return 0;
  }
  return replacedHandler != nullptr ? replacedHandler(display, error) : 0;
}

}  // namespace

void watchForLateWindowErrors() {
  // A window id of a closed connection may come back on the next one.
  for (std::atomic<XID>& gone : goneWindows) gone.store(0);
  if (replacedHandler == nullptr) replacedHandler = XSetErrorHandler(onXError);
}

namespace {

XID x11Window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

}  // namespace

bool destroysShownWindow(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11)
    return false;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  return x.type == DestroyNotify && x.xdestroywindow.window != 0 &&
         x.xdestroywindow.window == shownWindow.load();
}

void windowComes(SDL_Window* window) {
  closeAsked.store(false);
  shownWindow.store(x11Window(window));
}

void windowGoes(SDL_Window* window) {
  const XID gone = x11Window(window);
  if (gone == 0) return;
  if (shownWindow.load() == gone) shownWindow.store(0);
  goneWindows[nextPlace.fetch_add(1) % kPlaces].store(gone);
}

}  // namespace platform
