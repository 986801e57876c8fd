// The pictures in docs/ show what the programs draw today: `make docs` draws
// them again after a screen changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/screen_png.h"
#include "tests/docs/doc_pictures.h"
#include "tests/machine.h"

namespace {

// The build defines this macro; it names the folder whose PNG files both tests below compare with
// the list of pictures.
const std::filesystem::path kDocs = FRACTIONS_DOCS_FOLDER;

// What a screen reads as, for the failure message: it tells which screen the
// keys reached.
std::string screenText(const platform::Pixels& pixels) {
  // Rows count from 1, as rowText takes them.
  std::string text;
  for (int row = 1; row <= 25; ++row) text += testing_machine::rowText(pixels, row) + "\n";
  return text;
}

TEST(DocPictures, eachShowsWhatTheProgramsDrawNow) {
  for (const doc_pictures::DocPicture& picture : doc_pictures::docPictures()) {
    const std::filesystem::path file = kDocs / (picture.name + ".png");
    std::string error;
    const std::optional<platform::Pixels> shown = platform::readScreenPng(file, error);
    if (!shown) {
      ADD_FAILURE() << "docs/" << picture.name << ".png cannot be read (" << error
                    << "); make docs draws it";
      // A picture that cannot be read fails the test but not the loop, so one run names each
      // picture that needs drawing again.
      continue;
    }
    const platform::Pixels drawn = doc_pictures::drawPicture(picture);
    long differing = 0;
    // Each comparison adds 0 or 1, so the sum is the number of pixels that differ, and 0 means the
    // same picture.
    for (std::size_t i = 0; i < drawn.size(); ++i) differing += (*shown)[i] != drawn[i];
    EXPECT_EQ(differing, 0) << "docs/" << picture.name << ".png: " << differing
                            << " pixels differ from what the programs draw; make docs draws it "
                               "again. The screen now:\n"
                            << screenText(drawn);
  }
}

// The test above goes from the list to the files; this one goes from the files back to the list,
// and so finds a PNG left behind when its entry was renamed or removed.
TEST(DocPictures, noPictureIsLeftThatNothingDraws) {
  std::set<std::string> made;
  for (const doc_pictures::DocPicture& picture : doc_pictures::docPictures())
    made.insert(picture.name + ".png");
  for (const std::filesystem::path& file : testing_machine::filesWithExtension(kDocs, ".png")) {
    EXPECT_TRUE(made.count(file.filename().string()))
        << "docs/" << file.filename().string()
        << " is drawn by nothing: add it to tests/docs/doc_pictures.cpp or remove it";
  }
}

}  // namespace
