/*
 * Makes and removes a test's temporary folder, lists files by extension, builds key texts and
 * turns screen pixels back into text. Reading goes cell by cell through the 8x8 font: the
 * console's rowText passes its pixels to the other overload, and screenText calls it for each row.
 */
#include "tests/machine.h"

#include <stdlib.h>

#include <stdexcept>

#include "kit/font.h"

namespace testing_machine {

TempFolder::TempFolder() {
  // mkdtemp writes the folder's real name over the six X's, so the pattern has to be a string of
  // our own that it can change.
  std::string pattern = (std::filesystem::temp_directory_path() / "fractions-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  if (kept_) return;
  // The overload that takes an error code does not throw on a failed removal, which a destructor
  // must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::filesystem::path> filesWithExtension(const std::filesystem::path& folder,
                                                      const std::string& extension) {
  std::vector<std::filesystem::path> found;
  if (!std::filesystem::is_directory(folder)) return found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == extension) found.push_back(entry.path());
  }
  return found;
}

std::string scanKey(unsigned char scanCode) {
  // Built byte by byte: as a C string, a text that starts with a zero byte would come out empty.
  std::string key(1, '\0');
  key.push_back(static_cast<char>(scanCode));
  return key;
}

int pixelAt(const kit::Console& console, int x, int y) { return console.pixel(x, y); }

std::string rowText(const kit::Console& console, int row) { return rowText(console.pixels(), row); }

std::string rowText(const platform::Pixels& pixels, int row) {
  auto pixelOf = [&pixels](int x, int y) {
    return pixels[static_cast<std::size_t>(y * platform::kScreenWidth + x)];
  };
  const auto& font = kit::font8x8();
  std::string text;
  for (int column = 1; column <= kit::kTextColumns; ++column) {
    kit::Glyph cell{};
    bool onlyGlyphColours = true;
    for (int y = 0; y < 8; ++y) {
      std::uint8_t bits = 0;
      for (int x = 0; x < 8; ++x) {
        int p = pixelOf((column - 1) * 8 + x, (row - 1) * 8 + y);
        if (p != 0 && p != 3) onlyGlyphColours = false;
        // The leftmost pixel ends up in the highest bit: ink at x = 0 alone gives 0x80.
        bits = static_cast<std::uint8_t>((bits << 1) | (p == 3 ? 1 : 0));
      }
      cell[static_cast<std::size_t>(y)] = bits;
    }
    char found = '?';
    if (onlyGlyphColours) {
      if (cell == kit::Glyph{}) {
        found = ' ';
      } else {
        // Where two codes share a glyph, the lower one is reported. Blank cells were settled
        // above.
        for (int code = 1; code < 256; ++code) {
          if (code == 32) continue;
          if (font[static_cast<std::size_t>(code)] == cell) {
            found = static_cast<char>(code);
            break;
          }
        }
      }
    }
    text.push_back(found);
  }
  return text;
}

std::string screenText(const kit::Console& console) {
  std::string all;
  for (int row = 1; row <= kit::kTextRows; ++row) {
    std::string line = rowText(console, row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    all += line;
    all += '\n';
  }
  return all;
}

}  // namespace testing_machine
