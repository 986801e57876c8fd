// A Drill on the headless machine, on a temporary class folder of its own
// (where it writes "user.dat" and its record file), with small pictures whose
// pixels tell the tests what was drawn where.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kit/font.h"
#include "kit/program_run.h"
#include "kit/shared_block.h"
#include "mixdrill/drill.h"
#include "platform/class_folder.h"
#include "tests/machine.h"

namespace drill_test {

// A picture from rows of colour digits '0'..'3', all rows as wide as the first.
template <std::size_t N>
void putPictureRows(std::array<kit::Words, N>& entry, const std::vector<std::string>& rows) {
  entry.fill(0);
  const std::size_t width = rows.at(0).size();
  const std::size_t bytesPerRow = (2 * width + 7) / 8;
  entry[0] = static_cast<kit::Words>(2 * width);
  entry[1] = static_cast<kit::Words>(rows.size());
  std::vector<std::uint8_t> bytes(bytesPerRow * rows.size() + 1, 0);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      const int colour = rows[y][x] - '0';
      bytes[y * bytesPerRow + x / 4] |= static_cast<std::uint8_t>(colour << (6 - 2 * (x % 4)));
    }
  }
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    entry[2 + i / 2] = static_cast<kit::Words>(bytes[i] | (bytes[i + 1] << 8));
  }
}

// Digit d: a 16 x 14 picture whose top row has d + 1 pixels of colour 1 from
// the left and whose bottom-right pixel is colour 2, so that digitAt can read
// both the digit and where the picture stands.
inline void putDigitPictures(kit::SharedBlock& block) {
  for (std::size_t d = 0; d < 10; ++d) {
    std::vector<std::string> rows(14, std::string(16, '0'));
    for (std::size_t x = 0; x <= d; ++x) rows[0][x] = '1';
    rows[13][15] = '2';
    putPictureRows(block.digitPictures[d], rows);
  }
}

inline void fillFixtureBlock(kit::SharedBlock& block) {
  putDigitPictures(block);
  putPictureRows(block.drillBackdrop, std::vector<std::string>(4, std::string(8, '1')));
  putPictureRows(block.continuePicture, std::vector<std::string>(8, std::string(24, '2')));
  putPictureRows(block.leavingPicture, std::vector<std::string>(8, std::string(16, '1')));
  putPictureRows(block.backdropPicture, std::vector<std::string>(2, std::string(8, '3')));
  block.optionTitles = {"", "Show me", "Help me", "Test me", ""};
  block.nextActionTitles = {"", "More", "Menu", "Next student", "Stop"};
  for (std::size_t i = 0; i < block.itemLabels.size(); ++i) block.itemLabels[i] = std::to_string(i);
  block.praisePhrases = {"", "Good", "Fine", "Right", "Super", "Great", "Yes"};
  block.studentNames = {"", "Sam"};
  block.studentKeys = {"", "K42"};
  block.recordFileNames = {"", "records.dat"};
}

class DrillTest : public ::testing::Test {
 protected:
  DrillTest() : drill(device, handOver.block) { device.folder = &classFolder; }

  void SetUp() override {
    fillFixtureBlock(handOver.block);
    drill.setStartUpValues();
  }

  // Runs the whole program from its start until it hands over, ends, or the
  // script of keys runs out. Returns the program handed to ("" otherwise).
  std::string run() {
    try {
      return kit::runToEnd(drill, handOver, [this] { drill.startDrill(); });
    } catch (testing_machine::ScriptEnded&) {
      scriptEnded = true;
      return "";
    }
  }
  // Runs one routine until it returns or the script runs out.
  template <typename Routine>
  void runRoutine(Routine routine) {
    try {
      routine();
    } catch (testing_machine::ScriptEnded&) {
      scriptEnded = true;
    }
  }

  // The digit whose fixture picture has its top-left corner at (x, y), or -1.
  int digitAt(int x, int y) const {
    if (pixel(x + 15, y + 13) != 2) return -1;
    int lit = 0;
    while (lit < 16 && pixel(x + lit, y) == 1) ++lit;
    return lit - 1;
  }
  int pixel(int x, int y) const { return testing_machine::pixelAt(drill, x, y); }
  std::string row(int r) const { return testing_machine::rowText(drill, r); }
  std::string cells(int r, int c, std::size_t n) const {
    return row(r).substr(static_cast<std::size_t>(c - 1), n);
  }
  std::string screen() const { return testing_machine::screenText(drill); }
  std::string fileBytes(const std::string& name) const {
    std::ifstream in(folder / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  // Every pixel of the rectangle (corners included) has `colour`.
  bool boxIs(int x1, int y1, int x2, int y2, int colour) const {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x)
        if (pixel(x, y) != colour) return false;
    return true;
  }
  // Sets the next problem: D, R then W, as makeProblem draws them.
  void scriptProblem(int d, int r, int w) {
    drill.scriptedRandom.push_back((static_cast<float>(d - 2) + 0.5f) / 7.0f);
    drill.scriptedRandom.push_back((static_cast<float>(r - 1) + 0.5f) / 7.0f);
    drill.scriptedRandom.push_back((static_cast<float>(w - 1) + 0.5f) / 6.0f);
  }
  // The next draw of a part symbol (1..6) or a praise phrase (1..6).
  void scriptSixth(int i) {
    drill.scriptedRandom.push_back((static_cast<float>(i - 1) + 0.5f) / 6.0f);
  }

  // Types `keys` one at a time, each when the program next waits for a key,
  // and keeps the screen text as it stood at each of those waits.
  void answerWith(std::vector<std::string> keys) {
    auto pending = std::make_shared<std::deque<std::string>>(keys.begin(), keys.end());
    device.onIdle = [this, pending](testing_machine::HeadlessDevice& d) {
      shownAtWait.push_back(screen());
      if (pending->empty()) return;
      d.typeKey(pending->front());
      pending->pop_front();
    };
  }
  // The top seven pixel rows of a cell show character `code` (the bottom row
  // may carry a line drawn under it).
  bool cellShows(int r, int c, unsigned char code) const {
    const auto& glyph = kit::font8x8()[code];
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool on = (glyph[static_cast<std::size_t>(y)] >> (7 - x)) & 1;
        if (pixel((c - 1) * 8 + x, (r - 1) * 8 + y) != (on ? 3 : 0)) return false;
      }
    return true;
  }

  std::vector<std::string> shownAtWait;
  // Made afresh for each test and removed with all in it after.
  testing_machine::TempFolder temporaryFolder;
  const std::filesystem::path folder = temporaryFolder.path();
  platform::ClassFolder classFolder = *platform::ClassFolder::open(folder);
  testing_machine::HeadlessDevice device;
  kit::HandOver handOver;
  mixdrill::Drill drill;
  bool scriptEnded = false;
};

}  // namespace drill_test
