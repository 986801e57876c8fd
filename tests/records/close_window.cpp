// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with
// GoogleTest's names.
#include "tests/records/close_window.h"

#include <X11/Xlib.h>

#include <stdexcept>

namespace records_test {

// Opens a short-lived X connection of its own and posts a WM_DELETE_WINDOW message, so the program
// runs its own closing code instead of being cut off.
void askWindowToClose(const std::string& window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) throw std::runtime_error("no display to send the close to");
  const auto id = static_cast<Window>(std::stoul(window));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the X server delivers the event to the client that created the
  // window.
  const Status sent = XSendEvent(display, id, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  // Tested only after the display is closed, so this throw leaves no connection open.
  if (sent == 0) throw std::runtime_error("the close could not be sent to window " + window);
}

}  // namespace records_test
