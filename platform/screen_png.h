// The screen as a picture file: what Print Screen saves on the desktop, and
// what the pictures in the documentation are made of.
#pragma once

#include <optional>
#include <string>

#include "platform/device.h"

namespace platform {

// Writes the screen as a 320 x 200 palette PNG in the default colours. The
// same pixels always give the same bytes: no time or text is written.
// Returns an error text, or nothing.
std::optional<std::string> writeScreenPng(const Pixels& pixels, const std::string& path);

}  // namespace platform
