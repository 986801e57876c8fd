// What the tests share besides the headless machine itself: private
// folders, key texts for keys without a character, and reading a screen back
// through the console's font.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/console.h"
#include "platform/headless/headless_device.h"

namespace testing_machine {

// A fresh private folder under the system's temporary folder, removed with
// everything in it at the end unless kept.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Left behind at the end, to be looked at.
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

// The files directly in `folder` whose names end in `extension` (".pdf"); none
// when the folder is missing.
std::vector<std::filesystem::path> filesWithExtension(const std::filesystem::path& folder,
                                                      const std::string& extension);

// Key texts for keys that have no character.
std::string scanKey(unsigned char scanCode);
inline std::string arrowUp() { return scanKey(72); }
inline std::string arrowDown() { return scanKey(80); }
inline std::string arrowLeft() { return scanKey(75); }
inline std::string arrowRight() { return scanKey(77); }
inline std::string functionKey(int n) {
  return scanKey(static_cast<unsigned char>(58 + n));
}  // F1..F10
inline const std::string kEsc = "\x1b";
inline const std::string kEnter = "\r";
inline const std::string kBackspace = "\b";
inline const std::string kTab = "\t";

// Reading the screen back.
int pixelAt(const kit::Console& console, int x, int y);
// The text of a row read back through the font (cells that match no glyph read '?';
// blank cells read ' '), all 40 columns.
std::string rowText(const kit::Console& console, int row);
// The same for a screen's pixels, such as a screenshot of the real window.
std::string rowText(const platform::Pixels& pixels, int row);
// The whole grid as 25 lines, trailing blanks removed: handy in failure output.
std::string screenText(const kit::Console& console);

// Sets (or, with nothing, unsets) an environment variable for one scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace testing_machine
