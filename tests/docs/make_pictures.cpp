// Draws every picture of docs/ on the headless machine and writes it into the
// folder given, as Print Screen writes a screen: `make docs` runs it.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/screen_png.h"
#include "tests/docs/doc_pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  // The programs run in folders of their own: the folder given is made
  // absolute before they change the current one.
  const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
  try {
    for (const doc_pictures::DocPicture& picture : doc_pictures::docPictures()) {
      const std::filesystem::path file = folder / (picture.name + ".png");
      if (std::optional<std::string> failed =
              platform::writeScreenPng(doc_pictures::drawPicture(picture), file.string())) {
        std::fprintf(stderr, "%s\n", failed->c_str());
        return 1;
      }
      std::printf("%s\n", file.c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
