// The benchmark behind `make bench`: one table, measured in one run, each
// figure the median of several runs, beside its target.
//
//   - CPU used while a program waits 10 s for a key and while it pauses 10 s,
//     as a fraction of one core, beside a naive loop that polls without
//     sleeping (idle_probe and naive_poller: behaviour held still on purpose);
//   - start of a program to its first painted frame (the real programs; the
//     drill and the worksheet printer started with a hand-over);
//   - a key in one program to the first frame of the program it hands over to;
//   - a key to the frame that shows its effect (typing at the launcher);
//   - peak resident memory of each program, just before it hands over;
//   - a 27-problem worksheet generated, laid out and kept as .prn and .pdf;
//   - how far a 2-second pause misses its length;
//   - how far the voice lags behind the screen through a demonstration, and
//     how soon each key wait's question is heard, at the usual and the slow
//     pace.
// Times come from the programs' own trace lines (kTraceFramesVariable), on the
// monotonic clock this process shares with them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kit/shared_block.h"
#include "menu/content.h"
#include "platform/data_folder.h"
#include "platform/desktop/handover_channel.h"
#include "platform/desktop/sdl_device.h"
#include "tests/e2e/harness.h"
#include "tests/lesson_menu.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 3;            // for the 10-second CPU figures
constexpr int kStartRuns = 5;       // starts, sheet visits, 2-second pauses
constexpr int kDrillVisits = 3;     // each visit works a short test first
constexpr int kKeyEffectRuns = 20;  // pairs of a letter and Backspace

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleepSeconds(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// CPU seconds the process has used, all its threads together: the
// scheduler's nanosecond counts where the kernel keeps them, else the clock
// ticks of /proc/<pid>/stat.
double cpuSeconds(pid_t pid) {
  const fs::path folder = "/proc/" + std::to_string(pid);
  double nanoseconds = 0;
  bool counted = false;
  std::error_code code;
  for (const auto& thread : fs::directory_iterator(folder / "task", code)) {
    std::ifstream schedstat(thread.path() / "schedstat");
    double threadNanoseconds = 0;
    if (schedstat >> threadNanoseconds) {
      nanoseconds += threadNanoseconds;
      counted = true;
    }
  }
  if (counted) return nanoseconds / 1e9;
  std::ifstream stat(folder / "stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && (fields >> field); ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double coreFractionOver(pid_t pid, double seconds) {
  const double cpuBefore = cpuSeconds(pid);
  const double start = now();
  sleepSeconds(seconds);
  return (cpuSeconds(pid) - cpuBefore) / (now() - start);
}

// The peak resident memory of the program the process runs now, in MB of
// 10^6 bytes. A hand-over replaces the process's memory, and with it this
// high-water mark, so the figure belongs to `program` alone.
// The launcher waits while a lesson runs in a child of its own: the
// process is whichever of them runs `program`.
double peakMegabytes(pid_t pid, const std::string& program) {
  std::string folder;
  std::string comm;
  for (const pid_t each : e2e::processAndDescendants(pid)) {
    folder = "/proc/" + std::to_string(each);
    std::ifstream commFile(folder + "/comm");
    std::getline(commFile, comm);
    if (comm == program) break;
  }
  if (comm != program) {
    throw std::runtime_error("process runs " + comm + ", not " + program);
  }
  std::ifstream status(folder + "/status");
  std::string line;
  while (std::getline(status, line)) {
    double kilobytes = 0;
    if (std::sscanf(line.c_str(), "VmHWM: %lf kB", &kilobytes) == 1) {
      return kilobytes * 1024 / 1e6;
    }
  }
  throw std::runtime_error("no VmHWM for " + program);
}

struct Trace {
  std::string event;
  std::string title;
  double at = 0;
};

// A running program and the trace lines read from it so far.
class Traced {
 public:
  Traced(const fs::path& executable, const std::vector<std::string>& arguments,
         const fs::path& folder, std::vector<std::pair<std::string, std::string>> environment = {})
      : started(now()), run(executable, arguments, folder, withTrace(std::move(environment))) {}

  const double started;
  e2e::RunningProgram run;

  // The next `event` of `title` after the ones already taken.
  Trace next(const std::string& event, const std::string& title, double seconds = 20) {
    const double giveUp = now() + seconds;
    for (;;) {
      const std::vector<Trace> traces = all();
      for (; index_ < traces.size(); ++index_) {
        if (traces[index_].event == event && traces[index_].title == title) {
          return traces[index_++];
        }
      }
      if (now() >= giveUp) break;
      sleepSeconds(0.002);
    }
    throw std::runtime_error("no trace " + event + " of " + title + "; output:\n" +
                             run.errorOutput());
  }

  // Forgets what came so far, so that next() sees only what follows.
  void skipAll() { index_ = all().size(); }

  // Presses `key` until the program reports it, since a window that has just
  // opened may not take keys yet; returns when it arrived.
  double press(const std::string& window, const std::string& key, const std::string& title) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      skipAll();
      run.pressKeys(window, {key});
      try {
        return next("key", title, 2).at;
      } catch (const std::runtime_error&) {
      }
    }
    throw std::runtime_error("the window of " + title + " takes no key " + key);
  }

 private:
  static std::vector<std::pair<std::string, std::string>> withTrace(
      std::vector<std::pair<std::string, std::string>> environment) {
    environment.emplace_back(platform::kTraceFramesVariable, "1");
    return environment;
  }

  std::vector<Trace> all() const {
    std::vector<Trace> traces;
    std::istringstream lines(run.errorOutput());
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::string tag;
      Trace trace;
      if ((words >> tag >> trace.event >> trace.title >> trace.at) && tag == "fractions-trace") {
        traces.push_back(trace);
      }
    }
    return traces;
  }

  std::size_t index_ = 0;
};

// The window titled `title` once its screen shows `text` on some row: the
// program has drawn everything up to its next key wait.
std::string windowShowing(Traced& program, const fs::path& data, const std::string& title,
                          const std::string& text) {
  const double giveUp = now() + 30;
  while (now() < giveUp) {
    try {
      const std::string window = program.run.waitForWindow(title);
      const e2e::Screen screen = program.run.screenshot(window, data, 2);
      for (int row = 1; row <= 25; ++row) {
        if (testing_machine::rowText(screen, row).find(text) != std::string::npos) return window;
      }
    } catch (const std::runtime_error&) {
    }
    sleepSeconds(0.05);
  }
  throw std::runtime_error("window \"" + title + "\" never showed \"" + text +
                           "\"; output: " + program.run.errorOutput());
}

// The block as the launcher hands it over for a signed-in student.
kit::HandOver launcherHandOver() {
  kit::HandOver handOver;
  menu::fillLauncherEntries(handOver.block);
  handOver.block.studentNames[1] = "Sam";
  handOver.block.studentKeys[1] = "7";
  handOver.block.recordFileNames[1] = platform::kRecordFileName;
  return handOver;
}

// Seconds from starting `program` with a hand-over to its first frame.
double handedOverStart(const std::string& program, const std::string& title) {
  std::string error;
  const int descriptor =
      platform::writeHandOverFile(kit::encodeHandOver(launcherHandOver()), error);
  if (descriptor < 0) throw std::runtime_error("no hand-over: " + error);
  e2e::TempFolder data;
  Traced started(e2e::programFolder() / program, {}, data.path(),
                 {{platform::kHandOverVariable, std::to_string(descriptor)}});
  ::close(descriptor);
  return started.next("first-frame", title).at - started.started;
}

struct Figures {
  std::vector<double> waitingCpu, pausingCpu, naiveWaitingCpu, naivePausingCpu;
  std::vector<double> menuStart, drillStart, sheetStart;
  std::vector<double> menuToDrill, drillToMenu, menuToSheet, sheetToMenu;
  std::vector<double> keyEffect;
  std::vector<double> menuPeak, drillPeak, sheetPeak;
  std::vector<double> worksheet, pdfAlone;
  std::vector<double> pauseMiss;
  std::vector<double> afterReadingCpu;
  struct Voice {
    std::vector<double> lag;
    std::vector<double> questionLag;  // at each key wait, its text (the question first) heard
    int neverHeard = 0;
  };
  Voice voice, slowVoice;
};

void measureStarts(Figures& figures) {
  for (int i = 0; i < kStartRuns; ++i) {
    e2e::TempFolder data;
    Traced menu(e2e::programFolder() / "menu", {"--data", data.path().string()}, data.path());
    figures.menuStart.push_back(menu.next("first-frame", "menu").at - menu.started);
  }
  for (int i = 0; i < kStartRuns; ++i) {
    figures.drillStart.push_back(handedOverStart("mixdrill", "MIXDRILL"));
    figures.sheetStart.push_back(handedOverStart("sheetgen", "SHEETGEN"));
  }
}

// One session at the real launcher: typing at the sign-in, then visits to the
// worksheet printer (printing a full sheet each time) and to the drill
// (working a short test each time), timing each hand-over both ways.
void measureSession(Figures& figures) {
  e2e::TempFolder data;
  Traced session(e2e::programFolder() / "menu", {"--data", data.path().string()}, data.path());
  std::string window = windowShowing(session, data.path(), e2e::kLauncherWindow, "Welcome");
  session.press(window, "space", "menu");
  window = windowShowing(session, data.path(), e2e::kLauncherWindow, "Sign in");
  for (int i = 0; i < kKeyEffectRuns; ++i) {
    for (const char* key : {"a", "BackSpace"}) {
      const double typed = session.press(window, key, "menu");
      figures.keyEffect.push_back(session.next("frame", "menu").at - typed);
    }
  }
  session.run.typeText(window, "Sam");
  session.run.pressKeys(window, {"Return"});
  session.run.typeText(window, "7");
  session.run.pressKeys(window, {"Return"});

  auto leaveMenu = [&](const std::string& choice, const std::string& title,
                       std::vector<double>& handOvers) {
    window = windowShowing(session, data.path(), e2e::kLauncherWindow, lesson_menu::prompt());
    figures.menuPeak.push_back(peakMegabytes(session.run.pid(), "menu"));
    const double key = session.press(window, choice, "menu");
    handOvers.push_back(session.next("first-frame", title).at - key);
  };
  auto backToMenu = [&](const std::string& title, const std::string& key,
                        std::vector<double>& handOvers) {
    const double typed = session.press(window, key, title);
    handOvers.push_back(session.next("first-frame", "menu").at - typed);
  };

  for (int visit = 0; visit < kStartRuns; ++visit) {
    leaveMenu(lesson_menu::keyFor("Reducing fractions worksheets"), "SHEETGEN",
              figures.menuToSheet);
    window = windowShowing(session, data.path(), e2e::kSheetWindow, "This program makes Reducing");
    session.run.pressKeys(window, {"space", "2", "7", "y"});
    window =
        windowShowing(session, data.path(), e2e::kSheetWindow, "Working on Fraction Worksheet");
    session.run.pressKeys(window, {"space"});
    window = windowShowing(session, data.path(), e2e::kSheetWindow, "This program makes Reducing");
    figures.sheetPeak.push_back(peakMegabytes(session.run.pid(), "sheetgen"));
    backToMenu("SHEETGEN", "Escape", figures.sheetToMenu);
  }
  for (int visit = 0; visit < kDrillVisits; ++visit) {
    leaveMenu(lesson_menu::keyFor("Improper fractions drill"), "MIXDRILL", figures.menuToDrill);
    window = windowShowing(session, data.path(), e2e::kDrillWindow, "Which option do you want:");
    // A test of two, both answers wrong, no demonstration, Esc after one.
    session.run.pressKeys(window, {"3", "2", "0", "9", "n", "Escape"});
    window = windowShowing(session, data.path(), e2e::kDrillWindow, "Your choice? (1-4)");
    figures.drillPeak.push_back(peakMegabytes(session.run.pid(), "mixdrill"));
    backToMenu("MIXDRILL", "2", figures.drillToMenu);
  }
  window = windowShowing(session, data.path(), e2e::kLauncherWindow, lesson_menu::prompt());
  figures.menuPeak.push_back(peakMegabytes(session.run.pid(), "menu"));
  session.press(window, lesson_menu::keyFor("Quit"), "menu");
  if (session.run.waitExit(10) != 0) {
    throw std::runtime_error("the launcher did not end well: " + session.run.errorOutput());
  }
}

// The launcher reading its title screen aloud into SDL's disk audio device,
// then at rest with the device still open.
void measureAfterReading(Figures& figures) {
  e2e::TempFolder data;
  Traced launcher(
      e2e::programFolder() / "menu", {"--data", data.path().string(), "--speech"}, data.path(),
      {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (data.path() / "audio.raw").string()}});
  const std::string window = windowShowing(launcher, data.path(), e2e::kLauncherWindow, "Welcome");
  // The title screen takes a few seconds to read.
  sleepSeconds(10);
  for (int i = 0; i < kRuns; ++i)
    figures.afterReadingCpu.push_back(coreFractionOver(launcher.run.pid(), 10));
}

// The drill demonstrating three problems with reading aloud on, heard through
// SDL's disk audio device: for each text the voice is given (each prompt and
// pause), how long until the voice starts to say it.
void measureVoiceLag(Figures::Voice& figures, bool slow) {
  kit::HandOver handOver = launcherHandOver();
  handOver.settings.speech = true;
  handOver.settings.slowSpeech = slow;
  std::string error;
  const int descriptor = platform::writeHandOverFile(kit::encodeHandOver(handOver), error);
  if (descriptor < 0) throw std::runtime_error("no hand-over: " + error);
  e2e::TempFolder data;
  Traced drill(e2e::programFolder() / "mixdrill", {}, data.path(),
               {{platform::kHandOverVariable, std::to_string(descriptor)},
                {"SDL_AUDIODRIVER", "disk"},
                {"SDL_DISKAUDIOFILE", (data.path() / "audio.raw").string()}});
  ::close(descriptor);
  std::string window =
      windowShowing(drill, data.path(), e2e::kDrillWindow, "Which option do you want:");
  drill.run.pressKeys(window, {"1", "3"});
  for (int problem = 0; problem < 3; ++problem) {
    // The long division's remainder comes last, just before the continue prompt.
    window = windowShowing(drill, data.path(), e2e::kDrillWindow, "Rem.");
    // Long enough for the answer and the prompt to be heard, as a pupil would.
    sleepSeconds(4);
    drill.run.pressKeys(window, {"space"});
    sleepSeconds(1);  // the next problem clears the screen
  }
  window = windowShowing(drill, data.path(), e2e::kDrillWindow, "What do you want to do?");
  drill.run.pressKeys(window, {"4"});
  drill.run.waitExit(10);

  // Each text is heard after it was given and before the next one, or never.
  std::vector<std::pair<double, bool>> events;  // time, given (else heard)
  std::vector<double> keyWaits;
  std::istringstream lines(drill.run.errorOutput());
  std::string line;
  while (std::getline(lines, line)) {
    char event[32];
    char title[32];
    double at = 0;
    if (std::sscanf(line.c_str(), "fractions-trace %31s %31s %lf", event, title, &at) != 3)
      continue;
    if (std::string(event) == "speech-given") events.emplace_back(at, true);
    if (std::string(event) == "speech-heard") events.emplace_back(at, false);
    if (std::string(event) == "key-wait") keyWaits.push_back(at);
  }
  std::sort(events.begin(), events.end());
  // A key wait's text is given just before the wait sleeps; it asks its
  // question first when the rest is long, so its lag is the question's.
  for (double wait : keyWaits) {
    std::size_t given = events.size();
    for (std::size_t i = 0; i < events.size() && events[i].first <= wait; ++i)
      if (events[i].second) given = i;
    if (given == events.size() || wait - events[given].first > 0.1) continue;
    if (given + 1 < events.size() && !events[given + 1].second)
      figures.questionLag.push_back(events[given + 1].first - events[given].first);
  }
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (!events[i].second) continue;
    const bool heard = i + 1 < events.size() && !events[i + 1].second;
    if (heard) {
      figures.lag.push_back(events[i + 1].first - events[i].first);
    } else {
      ++figures.neverHeard;
    }
  }
  if (figures.lag.empty())
    throw std::runtime_error("the voice was never heard: " + drill.run.errorOutput());
}

void measureIdle(Figures& figures) {
  e2e::TempFolder data;
  Traced probe(e2e::probeFolder() / "idle_probe", {}, data.path());
  probe.next("first-frame", "idle-probe");
  const std::string window = windowShowing(probe, data.path(), "idle-probe", "IDLE PROBE");
  sleepSeconds(0.2);
  for (int i = 0; i < kRuns; ++i)
    figures.waitingCpu.push_back(coreFractionOver(probe.run.pid(), 10));
  for (int i = 0; i < kRuns; ++i) {
    probe.press(window, "p", "idle-probe");
    const double start = probe.next("frame", "idle-probe").at;
    sleepSeconds(std::max(0.0, start + 0.2 - now()));
    figures.pausingCpu.push_back(coreFractionOver(probe.run.pid(), 9.5));
    probe.next("frame", "idle-probe");
  }
  for (int i = 0; i < kStartRuns; ++i) {
    probe.press(window, "t", "idle-probe");
    const double start = probe.next("frame", "idle-probe").at;
    const double end = probe.next("frame", "idle-probe").at;
    figures.pauseMiss.push_back(std::abs(end - start - 2.0));
  }
  probe.press(window, "q", "idle-probe");
  probe.run.waitExit(10);

  Traced naive(e2e::probeFolder() / "naive_poller", {}, data.path());
  naive.next("first-frame", "naive-poller");
  const std::string naiveWindow = naive.run.waitForWindow("naive-poller");
  sleepSeconds(0.2);
  for (int i = 0; i < kRuns; ++i) {
    figures.naiveWaitingCpu.push_back(coreFractionOver(naive.run.pid(), 10));
  }
  for (int i = 0; i < kRuns; ++i) {
    naive.press(naiveWindow, "p", "naive-poller");
    sleepSeconds(0.2);
    figures.naivePausingCpu.push_back(coreFractionOver(naive.run.pid(), 9.5));
    naive.next("frame", "naive-poller");
  }
  naive.press(naiveWindow, "q", "naive-poller");
  naive.run.waitExit(10);
}

// Runs a companion benchmark and reads the figure off its line "<tag> <value>".
double companionFigure(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& tag) {
  std::vector<std::string> command{(fs::path(FRACTIONS_BENCH_FOLDER) / program).string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const e2e::CommandResult result = e2e::runCommand(command);
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    double value = 0;
    if (line.starts_with(tag) && std::sscanf(line.c_str() + tag.size(), " %lf", &value) == 1) {
      return value;
    }
  }
  throw std::runtime_error(program + " gave no \"" + tag + "\" figure: " + result.output);
}

void measureWorksheet(Figures& figures) {
  for (int i = 0; i < kStartRuns; ++i) {
    figures.worksheet.push_back(companionFigure("sheet_bench", {"40"}, "median-ms") / 1000);
    figures.pdfAlone.push_back(companionFigure("printer_bench", {"40"}, "median-ms") / 1000);
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One row: what, the median with its spread, the naive loop's figure where
// there is one, the target and whether it was met.
void printRow(const std::string& what, const std::vector<double>& values, double scale,
              const char* unit, double target, const std::vector<double>& naive = {}) {
  char measured[96];
  const double mid = median(values) * scale;
  const int places = std::string(unit) == "%" ? 3 : 2;
  std::snprintf(measured, sizeof measured, "%8.*f %-3s (%.*f-%.*f, n=%zu)", places, mid, unit,
                places, *std::min_element(values.begin(), values.end()) * scale, places,
                *std::max_element(values.begin(), values.end()) * scale, values.size());
  char naiveText[32] = "";
  if (!naive.empty())
    std::snprintf(naiveText, sizeof naiveText, "%6.1f %s", median(naive) * scale, unit);
  char targetText[32] = "";
  if (target > 0) std::snprintf(targetText, sizeof targetText, "<= %g %s", target, unit);
  const char* verdict = target <= 0 ? "" : mid <= target ? "met" : "missed";
  std::printf("%-44s %-34s %-11s %-12s %s\n", what.c_str(), measured, naiveText, targetText,
              verdict);
}

void printVoiceRows(const Figures& f);

void printTable(const Figures& f) {
  std::printf("\nFractions benchmark: %ld cores online; medians (min-max, n runs)\n\n",
              ::sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-44s %-34s %-11s %-12s %s\n", "figure", "ours", "naive loop", "target", "");
  printRow("CPU while waiting 10 s for a key", f.waitingCpu, 100, "%", 0.5, f.naiveWaitingCpu);
  printRow("CPU while pausing 10 s", f.pausingCpu, 100, "%", 0.5, f.naivePausingCpu);
  printRow("CPU at rest 10 s after reading aloud", f.afterReadingCpu, 100, "%", 0.5);
  printRow("start to first frame: menu", f.menuStart, 1000, "ms", 100);
  printRow("start to first frame: MIXDRILL (handed)", f.drillStart, 1000, "ms", 100);
  printRow("start to first frame: SHEETGEN (handed)", f.sheetStart, 1000, "ms", 100);
  printRow("hand-over key to first frame: menu>MIXDRILL", f.menuToDrill, 1000, "ms", 250);
  printRow("hand-over key to first frame: MIXDRILL>menu", f.drillToMenu, 1000, "ms", 250);
  printRow("hand-over key to first frame: menu>SHEETGEN", f.menuToSheet, 1000, "ms", 250);
  printRow("hand-over key to first frame: SHEETGEN>menu", f.sheetToMenu, 1000, "ms", 250);
  printRow("key to the frame showing it (menu sign-in)", f.keyEffect, 1000, "ms", 5);
  printRow("peak resident memory: menu", f.menuPeak, 1, "MB", 25);
  printRow("peak resident memory: MIXDRILL", f.drillPeak, 1, "MB", 25);
  printRow("peak resident memory: SHEETGEN", f.sheetPeak, 1, "MB", 25);
  printRow("27-problem worksheet, .prn and .pdf kept", f.worksheet, 1000, "ms", 50);
  printRow("  of which drawing its PDF", f.pdfAlone, 1000, "ms", 0);
  printRow("2 s pause: how far it misses 2 s", f.pauseMiss, 1000, "ms", 5);
  printVoiceRows(f);
}

void printVoiceRows(const Figures& f) {
  struct Rows {
    const Figures::Voice* voice;
    const char *given, *question;
  };
  for (const Rows& rows : {Rows{&f.voice, "voice: text given to heard, demonstration",
                                "voice: a key wait's question given to heard"},
                           Rows{&f.slowVoice, "voice, slow: text given to heard",
                                "voice, slow: a key wait's question heard"}}) {
    const Figures::Voice& voice = *rows.voice;
    if (voice.lag.empty()) continue;
    printRow(rows.given, voice.lag, 1000, "ms", 1000);
    printRow("  the slowest of them", {*std::max_element(voice.lag.begin(), voice.lag.end())}, 1000,
             "ms", 1000);
    std::printf("  texts given and never heard: %d of %zu\n", voice.neverHeard,
                voice.lag.size() + static_cast<std::size_t>(voice.neverHeard));
    if (voice.questionLag.empty()) continue;
    printRow(rows.question, voice.questionLag, 1000, "ms", 1000);
    printRow("  the slowest of them",
             {*std::max_element(voice.questionLag.begin(), voice.questionLag.end())}, 1000, "ms",
             1000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Figures figures;
  // "voice": the voice's figures alone, for a change to the reading aloud.
  if (argc == 2 && std::string(argv[1]) == "voice") {
    try {
      measureVoiceLag(figures.voice, false);
      measureVoiceLag(figures.slowVoice, true);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "bench: %s\n", error.what());
      return 1;
    }
    printVoiceRows(figures);
    return 0;
  }
  try {
    std::fprintf(stderr, "bench: starts...\n");
    measureStarts(figures);
    std::fprintf(stderr, "bench: a session at the launcher...\n");
    measureSession(figures);
    std::fprintf(stderr, "bench: worksheets...\n");
    measureWorksheet(figures);
    std::fprintf(stderr, "bench: idle CPU and pauses (about two minutes)...\n");
    measureIdle(figures);
    std::fprintf(stderr, "bench: at rest after reading aloud (about 40 seconds)...\n");
    measureAfterReading(figures);
    std::fprintf(stderr,
                 "bench: the voice through a demonstration, at each pace (about two minutes)...\n");
    measureVoiceLag(figures.voice, false);
    measureVoiceLag(figures.slowVoice, true);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench: %s\n", error.what());
    return 1;
  }
  printTable(figures);
  return 0;
}
