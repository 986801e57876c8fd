// Closing a real window from outside, as a window manager's close button does.
#pragma once

#include <string>

namespace records_test {

// Sends the window (an X window id, as xdotool gives it) its own request to
// be closed, which the program takes as the student closing it. Throws
// std::runtime_error when it cannot be sent.
void askWindowToClose(const std::string& window);

}  // namespace records_test
