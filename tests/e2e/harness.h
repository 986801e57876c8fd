// Drives the real programs through a real window: start a program in the
// background, find its window, type into it, read its screen back through a
// Print Screen screenshot, and wait for it to end. Needs a display (make test
// provides one) and xdotool.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/machine.h"

namespace e2e {

// The folder of the three programs (the build tree's root) and of the probes.
std::filesystem::path programFolder();
std::filesystem::path probeFolder();

using TempFolder = testing_machine::TempFolder;

// The programs' window titles, which the tests find the windows by.
inline constexpr const char* kLauncherWindow = "Fraction lessons";
inline constexpr const char* kDrillWindow = "Fraction lessons: MIXDRILL";
inline constexpr const char* kSheetWindow = "Fraction lessons: SHEETGEN";

// 320 x 200 colour numbers; 255 marks a pixel of no palette colour.
using Screen = std::array<std::uint8_t, 320 * 200>;
inline int screenPixel(const Screen& screen, int x, int y) {
  return screen[static_cast<std::size_t>(y * 320 + x)];
}
// Reads a screenshot file back; nothing (with `error`) if it is not a 320 x 200 PNG.
std::optional<Screen> readScreenPng(const std::filesystem::path& file, std::string& error);

// Runs a command to its end; its exit status, standard output and error output.
struct CommandResult {
  int status = -1;
  std::string output;
  std::string errors;
};
CommandResult runCommand(const std::vector<std::string>& arguments);
// Runs xdotool with `arguments`, again while the display refuses it a
// connection (then it did nothing, so nothing happens twice).
CommandResult runXdotool(const std::vector<std::string>& arguments);

// What a process is doing and which windows it has, for a test that did not
// find what it waited for.
std::string describeProcessAndWindows(pid_t pid);

// The process and every process under it, `pid` first.
std::vector<pid_t> processAndDescendants(pid_t pid);

// One program started in the background. Hand-overs replace the process's
// program but keep its id, and the launcher waits for each lesson it starts
// in a child of its own, so one RunningProgram follows the whole chain.
class RunningProgram {
 public:
  // Starts `executable` with `arguments`, handed `dataFolder` as the class
  // folder (FRACTIONS_DATA_FOLDER, as the launcher hands it to its lessons;
  // none when empty), in the test's own folder: a program finds its files by
  // the folder it is handed or named, never by where it starts. Its standard
  // output and error go to a file kept for errorOutput. `environment`
  // replaces inherited variables of the same names; XDG_CONFIG_HOME and
  // XDG_CONFIG_DIRS are an empty folder unless given, so no settings file of
  // this machine applies.
  RunningProgram(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                 const std::filesystem::path& dataFolder,
                 const std::vector<std::pair<std::string, std::string>>& environment = {});
  ~RunningProgram();  // kills it if it still runs
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }

  // The id of this process's window titled exactly `title`; throws
  // std::runtime_error when none shows up in time.
  std::string waitForWindow(const std::string& title, double seconds = 10);
  // Presses keys by their X names ("g", "Return", "Escape", "Up", "F1").
  void pressKeys(const std::string& window, const std::vector<std::string>& keys);
  // Types text character by character, `delayMilliseconds` apart.
  void typeText(const std::string& window, const std::string& text, int delayMilliseconds = 20);
  // Sends Print Screen (or `key`, by its X name) and reads back the
  // screenshot it saves in `dataFolder`/screenshots; throws
  // std::runtime_error when none comes.
  Screen screenshot(const std::string& window, const std::filesystem::path& dataFolder,
                    double seconds = 10, const std::string& key = "Print");

  // The exit status once the program ended, or nothing after `seconds`.
  std::optional<int> waitExit(double seconds);
  std::string errorOutput() const;

 private:
  // Runs xdotool to focus `window` and then give it `input` ("key" ...).
  CommandResult intoWindow(const std::string& window, const std::vector<std::string>& input);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  TempFolder logs_;
};

// The id of `run`'s window titled `title` once its screen shows `text` at
// (row, column). A window that has just opened may not take keys yet, so this
// looks again until the program shows that it is there and waiting; the wait
// is long because a sanitized program on a busy machine can take many seconds
// to open a window. The screenshot that matched goes to `shown` if given.
std::string windowShowing(RunningProgram& run, const std::filesystem::path& data,
                          const std::string& title, int row, int column, const std::string& text,
                          Screen* shown = nullptr);
// The same once `shows` is true of its screen; `looked` says, when none came,
// what it looked for and what it saw last.
std::string windowShowing(RunningProgram& run, const std::filesystem::path& data,
                          const std::string& title, const std::function<bool(const Screen&)>& shows,
                          const std::function<std::string()>& looked, Screen* shown = nullptr);

// Signs `name` with `key` in at the launcher `run` has just started, from its
// title screen (past the notes of what went wrong at the start, if any), and
// returns its window once the lesson menu greets the student.
std::string signIn(RunningProgram& run, const std::filesystem::path& data, const std::string& name,
                   const std::string& key);

// A whole file's bytes ("" when it cannot be read); writing makes the
// folders it needs.
std::string readWhole(const std::filesystem::path& file);
void writeWhole(const std::filesystem::path& file, const std::string& text);

}  // namespace e2e
