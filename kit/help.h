// The help that F1 shows over any screen: the keys the program waits for now,
// in plain words, and the keys that work everywhere.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kit::help {

// What the key routines wait for, said to a pupil.
inline constexpr const char* kAnyKey = "Press any key to go on.";
inline constexpr const char* kYesOrNo = "Press Y for yes or N for no.";
inline constexpr const char* kSpaceOrEsc = "Press the space bar to go on, or Esc to stop.";
inline constexpr const char* kDigit = "Type your answer with a number key, 0 to 9.";
std::string keyInRange(const std::string& low, const std::string& high);

// A key that works whatever the question, and what it does, in the help
// box's words.
struct KeyMeaning {
  const char* key;
  const char* meaning;
};
// Those keys, as the help box lists them; the launcher's --help and its
// manual page list them too.
std::span<const KeyMeaning> everywhereKeys();

// The lines of the help box, at most `width` characters each: `screenKeys`
// (kAnyKey when empty) wrapped, then the keys that work everywhere.
// `everywhere` lists those keys as the device names them.
using KeyList = std::vector<std::pair<std::string, std::string>>;
std::vector<std::string> lines(const std::string& screenKeys, int width, const KeyList& everywhere);
// The same as sentences to read aloud.
std::string spoken(const std::string& screenKeys, const KeyList& everywhere);
// The console's own keys of those, for the device to name with its own.
KeyList consoleKeys();

}  // namespace kit::help
