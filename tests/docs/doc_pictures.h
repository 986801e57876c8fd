// The pictures of the programs' screens in docs/: how each is reached on the
// headless machine, drawing them, and reading a picture file back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/device.h"

namespace doc_pictures {

struct DocPicture {
  std::string name;  // the file in docs/, without ".png"
  // Typed into the launcher from its start, and on into the program it hands
  // over to; the picture is the screen when the keys have run out.
  std::string keys;
  // The first random numbers in [0, 1) the lesson started from the launcher
  // draws, before its own generator's: a problem chosen for the picture
  // stays when a change to the launcher's pauses moves the clock that seeds
  // the generator.
  std::vector<float> lessonDraws = {};
};

// Every picture the documentation shows, in the order of docs/screenshots.md.
const std::vector<DocPicture>& docPictures();

// Runs the real programs from a fresh launcher, in a private data folder with
// one student's record in it, until `picture`'s keys run out, and returns
// what the window shows then. The headless machine's clock is virtual, so
// every run gives the same pixels, random problems included. Throws
// std::runtime_error when the programs end before the keys do.
platform::Pixels drawPicture(const DocPicture& picture);

}  // namespace doc_pictures
