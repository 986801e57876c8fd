/*
 * Runs programs and command-line tools as child processes and works their windows through xdotool,
 * as a person at the keyboard would. RunningProgram spawns a program with its output going to a
 * log, and waitForWindow yields the window id that pressKeys, typeText and screenshot then need.
 * Those go through runXdotool to runCommand, which runs one tool to its end. Windows, new
 * screenshot files and the exit status are polled against a deadline; a wait that runs out throws
 * std::runtime_error, except that waitExit returns nothing. windowShowing turns such errors into
 * another look, and signIn is built on it.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "platform/data_folder.h"
#include "platform/screen_png.h"
#include "tests/machine.h"

extern char** environ;

namespace e2e {

namespace {

// Seconds on the steady clock, so setting the machine's time cannot stretch or cut a deadline.
// Only differences between two calls mean anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Builds the null-terminated array that the spawn calls take. The pointers borrow the characters
// of `texts`, so that vector must outlive the array and stay unchanged until the spawn returns.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// The error code keeps a folder that does not exist from throwing: it counts as holding no
// screenshots, which lets a caller look before the first one is saved. Names that begin with a dot
// are left out.
std::set<std::filesystem::path> screenshotsIn(const std::filesystem::path& folder) {
  std::set<std::filesystem::path> found;
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
    const std::filesystem::path& file = entry.path();
    if (file.extension() == ".png" && file.filename().string()[0] != '.') found.insert(file);
  }
  return found;
}

// Gives "" for a file that cannot be opened, so an entry of /proc that vanishes with its process
// does no harm.
std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Gathers its facts from /proc and xdotool for an error message. The process may end meanwhile, so
// the /proc reads leave a part empty rather than throw.
std::string describeProcessAndWindows(pid_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::string said = "process " + std::to_string(pid);
  std::error_code code;
  said += " runs " + std::filesystem::read_symlink(proc / "exe", code).filename().string();
  std::string stat = fileText(proc / "stat");
  // The program's name stands in parentheses and may hold spaces or a ')' itself, so the last ')'
  // is the one that ends it. In "12 (menu) S 1" it is at index 8, and the state letter S is two
  // further on, at 10.
  std::size_t afterName = stat.rfind(')');
  if (afterName != std::string::npos && afterName + 2 < stat.size()) {
    said += ", state " + stat.substr(afterName + 2, 1);
  }
  // wchan names the kernel function the process sleeps in, which helps to tell a wait for input
  // from some other wait.
  said += ", waiting in " + fileText(proc / "wchan");
  std::string all;
  for (const pid_t each : processAndDescendants(pid))
    all += runXdotool({"search", "--all", "--pid", std::to_string(each), "--name", "."}).output;
  said += "; its windows:";
  std::istringstream ids(all);
  for (std::string id; ids >> id;) {
    said += " " + id + " \"" + runXdotool({"getwindowname", id}).output;
    // xdotool ends the name with a newline, which would otherwise stand before the closing quote.
    if (!said.empty() && said.back() == '\n') said.pop_back();
    said += "\"";
  }
  CommandResult focus = runXdotool({"getwindowfocus"});
  said += "; focus " + (focus.status == 0 ? focus.output : std::string("none"));
  return said;
}

std::filesystem::path programFolder() { return FRACTIONS_PROGRAM_FOLDER; }
std::filesystem::path probeFolder() { return FRACTIONS_PROBE_FOLDER; }

std::optional<Screen> readScreenPng(const std::filesystem::path& file, std::string& error) {
  return platform::readScreenPng(file, error);
}

// Standard output is read to its end before waitpid: a command that fills the pipe would wait for
// a reader for ever if this waited for its exit first.
CommandResult runCommand(const std::vector<std::string>& arguments) {
  int outputEnds[2];
  // Close-on-exec keeps both original ends out of the child. The copies that adddup2 makes as 1
  // and 2 do not carry the flag, so they stay open there.
  if (::pipe2(outputEnds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  // Error output goes to a file, so that a command that says much there
  // cannot block on a pipe nobody reads yet.
  std::FILE* errors = std::tmpfile();
  if (errors == nullptr) {
    ::close(outputEnds[0]);
    ::close(outputEnds[1]);
    throw std::runtime_error("cannot make a temporary file");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outputEnds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, ::fileno(errors), 2);
  std::vector<std::string> copy = arguments;
  std::vector<char*> argv = pointers(copy);
  pid_t pid = -1;
  // Looks the command up in PATH and returns an error number instead of setting errno; 0 means
  // that it started.
  int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outputEnds[1]);
  CommandResult result;
  if (failed != 0) {
    ::close(outputEnds[0]);
    std::fclose(errors);
    throw std::runtime_error("cannot run " + arguments[0]);
  }
  char buffer[4096];
  ssize_t n;
  // The read returns 0 only once no write end is open any more, which is why the parent closed its
  // own copy above. Without that close this loop would never end.
  while ((n = ::read(outputEnds[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(outputEnds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal becomes -1 here, unlike in RunningProgram::waitExit, which gives 128 plus
  // the signal's number.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The child wrote through a copy of this descriptor and so moved the shared file position to the
  // end; reading has to start again from the front.
  std::rewind(errors);
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, errors)) {
    result.errors.append(buffer, got);
  }
  std::fclose(errors);
  return result;
}

CommandResult runXdotool(const std::vector<std::string>& arguments) {
  // A --sync that waits for an event that never comes must fail the test,
  // not hang it.
  std::vector<std::string> command{"timeout", "60", "xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // A busy display refuses new clients for a moment now and then. xdotool
  // then sends nothing at all, so going again cannot press a key twice.
  const double giveUp = now() + 30;
  for (;;) {
    CommandResult result = runCommand(command);
    // Only these two messages lead to another try. Any other failure goes back to the caller at
    // once, such as a search that found no window or a run that `timeout` cut off.
    const bool refused =
        result.status != 0 &&
        (result.errors.find("Failed creating new xdo instance") != std::string::npos ||
         result.errors.find("Can't open display") != std::string::npos);
    if (!refused || now() >= giveUp) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Builds the argument and environment lists, then spawns. The first argument is the file name
// alone, as a program's argv[0].
RunningProgram::RunningProgram(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments,
    const std::filesystem::path& dataFolder,
    const std::vector<std::pair<std::string, std::string>>& environment) {
  std::vector<std::string> argumentTexts{executable.filename().string()};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  // The given variables replace inherited ones. A teacher's or a room's
  // settings file on this machine must not choose a printer for a test:
  // unless the test says otherwise, the programs find empty configuration
  // folders.
  std::vector<std::pair<std::string, std::string>> given = environment;
  // Looks into `given` by reference, so it also sees the variables added below. Those must all be
  // added before the inherited ones are filtered, or a variable would be in the list twice.
  const auto named = [&](const std::string& name) {
    for (const auto& entry : given)
      if (entry.first == name) return true;
    return false;
  };
  if (!dataFolder.empty() && !named(platform::kDataFolderVariable))
    given.emplace_back(platform::kDataFolderVariable, dataFolder.string());
  if (!named("XDG_CONFIG_HOME")) given.emplace_back("XDG_CONFIG_HOME", logs_.path().string());
  if (!named("XDG_CONFIG_DIRS")) given.emplace_back("XDG_CONFIG_DIRS", logs_.path().string());
  std::vector<std::string> environmentTexts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Compares the part before '=': "HOME=/root" is dropped when `given` has a HOME, and copied
    // otherwise.
    if (!named(text.substr(0, text.find('=')))) environmentTexts.push_back(text);
  }
  for (const auto& [name, value] : given) environmentTexts.push_back(name + "=" + value);

  std::string log = (logs_.path() / "output.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams share one open file, so their text stands in the order it was written, and
  // errorOutput can read it while the program still runs.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv = pointers(argumentTexts);
  std::vector<char*> envp = pointers(environmentTexts);
  // Unlike posix_spawnp in runCommand, this does not search PATH, so `executable` must be a path
  // and not a bare command name.
  int failed = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + executable.string());
}

// Once waitExit has reaped the process, its id may belong to another one, so `reaped_` must be
// checked before the kill. The waitpid after the kill leaves no zombie behind.
RunningProgram::~RunningProgram() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Goes breadth first: the list grows while it is walked, so it is walked by index, as push_back
// may move the elements. The kernel lists children for each thread, hence the loop over the tasks.
// A process that has ended adds nothing.
std::vector<pid_t> processAndDescendants(pid_t pid) {
  std::vector<pid_t> found{pid};
  for (std::size_t next = 0; next < found.size(); ++next) {
    std::error_code code;
    const std::filesystem::path tasks = "/proc/" + std::to_string(found[next]) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, code)) {
      std::istringstream children(fileText(task.path() / "children"));
      for (pid_t child = 0; children >> child;) found.push_back(child);
    }
  }
  return found;
}

// Looks at least once, even with `seconds` at 0. xdotool reads the title as a regular expression;
// the anchors keep "Fraction lessons" from also matching "Fraction lessons: SHEETGEN".
std::string RunningProgram::waitForWindow(const std::string& title, double seconds) {
  double giveUp = now() + seconds;
  do {
    // The launcher waits while a lesson runs in a child of its own: the
    // window may be any of theirs. Viewable ones only: a window is named
    // before it is mapped, and X refuses the focus to one not yet on the screen.
    for (const pid_t pid : processAndDescendants(pid_)) {
      CommandResult found = runXdotool({"search", "--all", "--onlyvisible", "--pid",
                                        std::to_string(pid), "--name", "^" + title + "$"});
      std::istringstream ids(found.output);
      std::string id;
      if (found.status == 0 && (ids >> id)) return id;
    }
    // Serves as the pause between two looks as well, and ends the wait early when the program is
    // gone. The status stays stored for a later waitExit.
    if (const std::optional<int> status = waitExit(0.05)) {
      throw std::runtime_error("the program ended (exit status " + std::to_string(*status) +
                               ") before window \"" + title + "\" showed: " + errorOutput());
    }
  } while (now() < giveUp);
  throw std::runtime_error("no window \"" + title + "\" showed up (" +
                           describeProcessAndWindows(pid_) + "); output: " + errorOutput());
}

CommandResult RunningProgram::intoWindow(const std::string& window,
                                         const std::vector<std::string>& input) {
  std::vector<std::string> command{"windowfocus", "--sync", window};
  command.insert(command.end(), input.begin(), input.end());
  // X refuses the focus with BadMatch while the window is not viewable (for a
  // moment as a window manager maps it again); xdotool stops there, before
  // any key, so going again types nothing twice. A window that stays hidden
  // still fails.
  const double giveUp = now() + 10;
  for (;;) {
    CommandResult result = runXdotool(command);
    const bool focusRefused = result.status != 0 &&
                              result.errors.find("BadMatch") != std::string::npos &&
                              result.errors.find("X_SetInputFocus") != std::string::npos;
    if (!focusRefused || now() >= giveUp) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// All the keys go in one xdotool call, after the focus, so they arrive in order at the same
// window. --clearmodifiers lifts modifier keys that are held down, which would change their
// meaning.
void RunningProgram::pressKeys(const std::string& window, const std::vector<std::string>& keys) {
  std::vector<std::string> input{"key", "--clearmodifiers"};
  input.insert(input.end(), keys.begin(), keys.end());
  const CommandResult pressed = intoWindow(window, input);
  if (pressed.status != 0) {
    throw std::runtime_error("xdotool could not press keys: " + pressed.errors);
  }
}

void RunningProgram::typeText(const std::string& window, const std::string& text,
                              int delayMilliseconds) {
  const CommandResult typed =
      intoWindow(window, {"type", "--delay", std::to_string(delayMilliseconds), text});
  if (typed.status != 0) throw std::runtime_error("xdotool could not type: " + typed.errors);
}

Screen RunningProgram::screenshot(const std::string& window,
                                  const std::filesystem::path& dataFolder, double seconds,
                                  const std::string& key) {
  std::filesystem::path folder = dataFolder / "screenshots";
  // Must be taken before the key is pressed: the new screenshot is known only by its absence from
  // this set.
  std::set<std::filesystem::path> before = screenshotsIn(folder);
  pressKeys(window, {key});
  double giveUp = now() + seconds;
  while (now() < giveUp) {
    for (const std::filesystem::path& file : screenshotsIn(folder)) {
      if (before.count(file) != 0) continue;
      std::string error;
      if (std::optional<Screen> screen = readScreenPng(file, error)) return *screen;
      // A new file that cannot be read fails at once, with no second look, so the program has to
      // give a screenshot its final name only when it is whole.
      throw std::runtime_error("unreadable screenshot " + file.string() + ": " + error);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("no screenshot was saved; output: " + errorOutput());
}

// Asks before it checks the time, so 0 seconds still makes one check. A process can be reaped only
// once, so its status is kept and later calls return it at once.
std::optional<int> RunningProgram::waitExit(double seconds) {
  double giveUp = now() + seconds;
  for (;;) {
    if (reaped_) return status_;
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      // A shell's convention for death by a signal: SIGTERM, 15, gives 143.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (now() >= giveUp) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// What the program has written so far on both standard output and error output, so it may be
// called before the program ends.
std::string RunningProgram::errorOutput() const {
  std::ifstream in(logs_.path() / "output.txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every look sends Print Screen to the window, so the program must be in a state where that key
// does no harm. A std::runtime_error on the way, such as no window within 2 seconds, only counts
// as a failed look, and the last one is quoted if time runs out. `shown` is written on success
// alone.
std::string windowShowing(RunningProgram& run, const std::filesystem::path& data,
                          const std::string& title, const std::function<bool(const Screen&)>& shows,
                          const std::function<std::string()>& looked, Screen* shown) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(45);
  std::string lastFault;
  while (std::chrono::steady_clock::now() < giveUp) {
    try {
      const std::string window = run.waitForWindow(title, 2);
      const Screen screen = run.screenshot(window, data, 2);
      if (shows(screen)) {
        if (shown) *shown = screen;
        return window;
      }
    } catch (const std::runtime_error& fault) {
      lastFault = fault.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("window \"" + title + "\" never showed " + looked() + " (last fault \"" +
                           lastFault + "\"); output: " + run.errorOutput());
}

std::string windowShowing(RunningProgram& run, const std::filesystem::path& data,
                          const std::string& title, int row, int column, const std::string& text,
                          Screen* shown) {
  // Shared by the two functions below: the first stores the row it read, and the second quotes it
  // if the wait fails.
  std::string seen;
  return windowShowing(
      run, data, title,
      [&](const Screen& screen) {
        seen = testing_machine::rowText(screen, row);
        // Columns count from 1 and string positions from 0: signIn's column 4 compares from index
        // 3. Text further along the row does not matter.
        return seen.compare(static_cast<std::size_t>(column - 1), text.size(), text) == 0;
      },
      [&] {
        return "\"" + text + "\" on row " + std::to_string(row) + " (last seen \"" + seen + "\")";
      },
      shown);
}

// Waits for a known screen before it types, since keys sent too early could be lost or land on
// another screen.
std::string signIn(RunningProgram& run, const std::filesystem::path& data, const std::string& name,
                   const std::string& key) {
  Screen shown{};
  std::string window = windowShowing(run, data, kLauncherWindow, 12, 4, "Welcome", &shown);
  // What went wrong at the start is said on the bottom rows first, a key
  // for each note; a screenshot may still show a note already taken away.
  const auto noteOn = [](const Screen& screen) {
    const std::string rows =
        testing_machine::rowText(screen, 24) + testing_machine::rowText(screen, 25);
    // The whole text of both rows stands for the note, so that one note can be told from the next;
    // "" means there is none.
    return rows.find("Press a key to go on.") != std::string::npos ? rows : std::string();
  };
  // With notes A and B, a space is pressed at A, screenshots are taken until the rows differ from
  // A, a space is pressed at B, and the loop ends when the rows show no note. After 50 unchanged
  // screenshots it presses again, which also gets past two notes with the same text.
  for (std::string note = noteOn(shown); !note.empty();) {
    run.pressKeys(window, {"space"});
    std::string next = note;
    for (int attempt = 0; attempt < 50 && next == note; ++attempt)
      next = noteOn(run.screenshot(window, data));
    note = next;
  }
  // With the notes gone, this space leaves the title screen for the sign-in.
  run.pressKeys(window, {"space"});
  window = windowShowing(run, data, kLauncherWindow, 12, 4, "Sign in");
  run.typeText(window, name);
  run.pressKeys(window, {"Return"});
  run.typeText(window, key);
  run.pressKeys(window, {"Return"});
  return windowShowing(run, data, kLauncherWindow, 12, 4, "Hello, " + name + "!");
}

// Binary mode, here and in writeWhole, passes the bytes through unchanged, so what is compared is
// what is on the disk.
std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the text of a file that already exists. The temporary stream closes at the end of the
// statement, so the text is written out before the function returns.
void writeWhole(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace e2e
