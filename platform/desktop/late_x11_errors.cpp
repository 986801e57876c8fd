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

int onXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && isGone(error->resourceid)) return 0;
  return replacedHandler != nullptr ? replacedHandler(display, error) : 0;
}

}  // namespace

void watchForLateWindowErrors() {
  // A window id of a closed connection may come back on the next one.
  for (std::atomic<XID>& gone : goneWindows) gone.store(0);
  if (replacedHandler == nullptr) replacedHandler = XSetErrorHandler(onXError);
}

void windowGoes(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  goneWindows[nextPlace.fetch_add(1) % kPlaces].store(info.info.x11.window);
}

}  // namespace platform
