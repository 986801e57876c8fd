/*
 * Keeps a table of the settings a room can lock and uses it to put the room's values over another
 * set of options. A `locked` line is first split into names, which are checked against the table
 * and gathered in `Options::locked`. Later those names, with the ones a sound lock implies, select
 * the table rows whose functions compare and copy the values. The caller gets back readable
 * problems from the first step and the names of the settings that were changed from the second.
 */
#include "classfiles/room_locks.h"

#include <algorithm>

#include "kit/shared_block.h"

namespace classfiles {

namespace {

// One setting: whether two options differ in it, and how to take the room's.
struct Lockable {
  std::string_view name;
  bool (*differs)(const Options& a, const Options& b);
  void (*takeRoom)(const Options& room, Options& options);
};

// The two paces are one choice: a room that locks either keeps its own.
bool paceDiffers(const Options& a, const Options& b) {
  return a.sound.slowSpeech != b.sound.slowSpeech || a.sound.fastSpeech != b.sound.fastSpeech;
}
// Copies both paces whichever was locked. With both names locked, the first copy leaves nothing
// differing, so only the first is reported as held.
void takeRoomPace(const Options& room, Options& options) {
  options.sound.slowSpeech = room.sound.slowSpeech;
  options.sound.fastSpeech = room.sound.fastSpeech;
}

// Each row's `differs` must compare just the fields its `takeRoom` copies, or a change would go
// unreported or be reported again. Lookup stops at the first match, so names must be unique.
constexpr Lockable kLockables[] = {
    {"data", [](const Options& a, const Options& b) { return a.dataFolder != b.dataFolder; },
     [](const Options& room, Options& options) { options.dataFolder = room.dataFolder; }},
    {"paper", [](const Options& a, const Options& b) { return a.paper != b.paper; },
     [](const Options& room, Options& options) { options.paper = room.paper; }},
    // printer-raw is the same choice, locked with it.
    {"printer",
     [](const Options& a, const Options& b) {
       return a.printer != b.printer || a.printerRaw != b.printerRaw;
     },
     [](const Options& room, Options& options) {
       options.printer = room.printer;
       options.printerRaw = room.printerRaw;
     }},
    // server-ca is the same choice: whose certificate the server's must be.
    {"server",
     [](const Options& a, const Options& b) {
       return a.server != b.server || a.serverCa != b.serverCa;
     },
     [](const Options& room, Options& options) {
       options.server = room.server;
       options.serverCa = room.serverCa;
     }},
    {"class", [](const Options& a, const Options& b) { return a.classCode != b.classCode; },
     [](const Options& room, Options& options) { options.classCode = room.classCode; }},
    {"mute",
     [](const Options& a, const Options& b) { return a.sound.soundOff != b.sound.soundOff; },
     [](const Options& room, Options& options) { options.sound.soundOff = room.sound.soundOff; }},
    {"speech", [](const Options& a, const Options& b) { return a.sound.speech != b.sound.speech; },
     [](const Options& room, Options& options) { options.sound.speech = room.sound.speech; }},
    {"slow-speech", paceDiffers, takeRoomPace},
    {"fast-speech", paceDiffers, takeRoomPace},
    {"sound-locked",
     [](const Options& a, const Options& b) { return a.sound.soundLocked != b.sound.soundLocked; },
     [](const Options& room, Options& options) {
       options.sound.soundLocked = room.sound.soundLocked;
     }},
};

const Lockable* lockableNamed(std::string_view name) {
  for (const Lockable& lockable : kLockables)
    if (lockable.name == name) return &lockable;
  return nullptr;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // The last search cannot fail here, since a non-blank was found. " paper " gives first 1, last 5
  // and so length 5.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<std::string_view> lockableSettings() {
  std::vector<std::string_view> names;
  for (const Lockable& lockable : kLockables) names.push_back(lockable.name);
  return names;
}

// Adds to the names already in `options.locked`, so several lines accumulate; an unknown name is
// reported and the rest are still taken.
std::vector<std::string> takeLockedLine(std::string_view value, Options& options) {
  std::vector<std::string> problems;
  while (!value.empty()) {
    const std::size_t comma = std::min(value.find(','), value.size());
    const std::string_view name = trimmed(value.substr(0, comma));
    // Clipped because the last name has no comma after it: "data, paper" drops 5 characters, then
    // the remaining 6 rather than 7.
    value.remove_prefix(std::min(comma + 1, value.size()));
    if (name.empty()) continue;
    // printer-raw is the printer's other spelling, server-ca the server's.
    const std::string_view known = name == "printer-raw" ? "printer"
                                   : name == "server-ca" ? "server"
                                                         : name;
    if (lockableNamed(known) == nullptr) {
      problems.push_back("locked: no setting is called \"" + kit::shownText(name) + "\"");
      continue;
    }
    // Compared after the spelling is settled, so "printer, printer-raw" stores one "printer".
    if (std::find(options.locked.begin(), options.locked.end(), known) == options.locked.end())
      options.locked.emplace_back(known);
  }
  return problems;
}

std::vector<std::string> lockedSettings(const Options& room) {
  std::vector<std::string> locked = room.locked;
  if (room.sound.soundLocked)
    for (const char* sound : {"mute", "sound-locked"})
      if (std::find(locked.begin(), locked.end(), sound) == locked.end()) locked.push_back(sound);
  return locked;
}

std::vector<std::string> holdRoomSettings(const Options& room, Options& options) {
  std::vector<std::string> held;
  for (const std::string& name : lockedSettings(room)) {
    const Lockable* lockable = lockableNamed(name);
    if (lockable == nullptr) continue;
    // Copied before the comparison, so it follows the room even when the printers are equal and
    // nothing is reported.
    if (name == "printer") options.printerGiven = room.printerGiven;
    if (!lockable->differs(room, options)) continue;
    lockable->takeRoom(room, options);
    held.push_back(name);
  }
  // Replaces the options' own list. The names a sound lock implies need not be stored:
  // `soundLocked` was copied above, and `lockedSettings` derives them from it again.
  options.locked = room.locked;
  return held;
}

}  // namespace classfiles
