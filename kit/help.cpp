/*
 * Builds the help as box lines and as sentences to read aloud, then lays it over the current
 * screen until a key is pressed. The keys of the current screen and the keys that work everywhere
 * go into both forms, so box and voice say the same. Console::showHelp saves pixels, reading model
 * and cursor before it draws, and puts them back on every way out, an exception included.
 */
#include "kit/help.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <vector>

#include "kit/console.h"

namespace kit {

namespace help {

std::string keyInRange(const std::string& low, const std::string& high) {
  // Equal ends name one key: "3" and "3" give "Press 3.", while "1" and "4" give "Press a key from
  // 1 to 4."
  if (low == high) return "Press " + low + ".";
  return "Press a key from " + low + " to " + high + ".";
}

namespace {

constexpr KeyMeaning kEverywhere[] = {
    {"F1", "this help"},
    {"F2", "read aloud, on or off"},
    {"F2 twice", "read aloud slowly"},
    {"F4", "read the screen again"},
    {"F3", "sound off or on"},
    {"Alt+Enter", "full screen"},
    {"Print Screen", "save a picture"},
};
constexpr const char* kGoBack = "Press a key to go back.";

const std::string& orAnyKey(const std::string& screenKeys) {
  // Static because the function returns a reference; a local string would be gone before the
  // caller read it.
  static const std::string anyKey = kAnyKey;
  return screenKeys.empty() ? anyKey : screenKeys;
}

}  // namespace

std::span<const KeyMeaning> everywhereKeys() { return kEverywhere; }

KeyList consoleKeys() {
  KeyList keys;
  for (const KeyMeaning& k : kEverywhere) {
    // Rows are chosen by their first letter, so "F2 twice" stays while "Alt+Enter" and "Print
    // Screen" drop out.
    if (std::string_view(k.key).starts_with("F")) keys.emplace_back(k.key, k.meaning);
  }
  return keys;
}

std::vector<std::string> lines(const std::string& screenKeys, int width,
                               const KeyList& everywhere) {
  std::vector<std::string> out;
  std::istringstream words(orAnyKey(screenKeys));
  std::string line;
  for (std::string word; words >> word;) {
    // The 1 is the space before the word. A word longer than the width is not split: it gets a
    // line to itself.
    if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
      out.push_back(line);
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) out.push_back(line);
  out.emplace_back();
  for (const auto& [key, meaning] : everywhere) out.push_back(key + "  " + meaning);
  out.emplace_back();
  out.emplace_back(kGoBack);
  return out;
}

std::string spoken(const std::string& screenKeys, const KeyList& everywhere) {
  std::string text = orAnyKey(screenKeys);
  for (const auto& [key, meaning] : everywhere) {
    text += " ";
    text += key;
    text += ": ";
    text += meaning;
    text += ".";
  }
  text += " ";
  text += kGoBack;
  return text;
}

}  // namespace help

void Console::showHelp() {
  helpWanted_ = false;
  // Everything the help draws goes away again: the pixels, the cursor and
  // what the reading model has not yet read.
  const platform::Pixels savedPixels = pixels_;
  const SpokenScreen savedSpoken = spoken_;
  const int row = cursorRow_;
  const int column = cursorColumn_;

  constexpr int kFirstColumn = 3;
  constexpr int kWidth = 34;
  const help::KeyList everywhere = device_.helpKeys(help::consoleKeys());
  const std::vector<std::string> text = help::lines(keysHelp, kWidth, everywhere);
  // Centres the box, but never above row 1. Text taller than the screen keeps its top, and the
  // loop below drops the rows past kTextRows.
  const int firstRow = std::max(1, (kTextRows - static_cast<int>(text.size())) / 2);
  fillBox((kFirstColumn - 2) * 8, (firstRow - 1) * 8 - 4, (kFirstColumn + kWidth) * 8 + 3,
          (firstRow + static_cast<int>(text.size())) * 8 + 3, 0);
  drawBox((kFirstColumn - 2) * 8 + 2, (firstRow - 1) * 8 - 2, (kFirstColumn + kWidth) * 8 + 1,
          (firstRow + static_cast<int>(text.size())) * 8 + 1, 1);
  for (std::size_t i = 0; i < text.size() && firstRow + static_cast<int>(i) <= kTextRows; ++i) {
    cursorRow_ = firstRow + static_cast<int>(i);
    cursorColumn_ = kFirstColumn;
    for (char c : text[i]) putCharacter(static_cast<unsigned char>(c));
  }
  presentIfChanged();
  if (sound.speech && !sound.soundOff) {
    stopSaying();
    say(help::spoken(keysHelp, everywhere));
  }

  auto putBack = [&] {
    pixels_ = savedPixels;
    spoken_ = savedSpoken;
    cursorRow_ = row;
    cursorColumn_ = column;
    // The box may already have been presented, so the restored pixels have to count as a change.
    screenChanged_ = true;
  };
  try {
    // The key that closes the help is the help's, whatever it is; F2 and F3
    // still do what they always do.
    for (;;) {
      std::optional<std::string> key = device_.waitKey(std::numeric_limits<double>::infinity());
      if (!key) continue;
      if (sound.speech) stopSaying();
      if (*key != std::string{'\0', 59}) takeControlKey(*key, false);
      // Cleared again after takeControlKey, so that no wish for help is left over when the box
      // closes.
      helpWanted_ = false;
      break;
    }
  } catch (...) {
    // waitKey or takeControlKey may throw; the caller must not find the box still in the pixels.
    putBack();
    throw;
  }
  putBack();
  screenAgainAfterOverlay();
}

}  // namespace kit
