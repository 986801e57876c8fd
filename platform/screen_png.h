// The screen as a picture file: what Print Screen saves on the desktop, and
// what the pictures in the documentation are made of.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/device.h"

namespace platform {

// Writes the screen as a 320 x 200 palette PNG in the default colours. The
// same pixels always give the same bytes: no time or text is written.
// Returns an error text, or nothing.
std::optional<std::string> writeScreenPng(const Pixels& pixels, const std::string& path);

// Reads a 320 x 200 PNG back into colour numbers by the default palette; a
// pixel of any other colour reads 255. Nothing, with `error` set, for a file
// that is not such a picture.
std::optional<Pixels> readScreenPng(const std::filesystem::path& file, std::string& error);

}  // namespace platform
