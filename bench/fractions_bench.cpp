// Figures for the real window, read off the probe programs:
//   - CPU used while a program waits 10 s for a key, and while it pauses 10 s
//     (fraction of one core; the aim is under 0.5 %);
//   - time from starting a program to its first painted frame;
//   - time from a key in one program to the first frame of the program it
//     hands over to.
// Times come from the programs' own trace lines (kTraceFramesVariable), on the
// monotonic clock this process shares with them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/sdl_device.h"
#include "tests/e2e/harness.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds the process has used: the scheduler's nanosecond count where
// the kernel keeps it, else the clock ticks of /proc/<pid>/stat.
double cpuSeconds(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  double nanoseconds = 0;
  if (schedstat >> nanoseconds) return nanoseconds / 1e9;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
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
  double cpuBefore = cpuSeconds(pid);
  double start = now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return (cpuSeconds(pid) - cpuBefore) / (now() - start);
}

struct Trace {
  std::string event;
  std::string title;
  double at = 0;
};

std::vector<Trace> tracesOf(const e2e::RunningProgram& run) {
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

// Waits for the `index`th trace overall to be `event` of `title`.
Trace waitTrace(const e2e::RunningProgram& run, std::size_t& index, const std::string& event,
                const std::string& title) {
  double giveUp = now() + 15;
  while (now() < giveUp) {
    std::vector<Trace> traces = tracesOf(run);
    for (; index < traces.size(); ++index) {
      if (traces[index].event == event && traces[index].title == title) return traces[index++];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  throw std::runtime_error("no trace " + event + " of " + title + "; output:\n" +
                           run.errorOutput());
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string milliseconds(const std::vector<double>& values) {
  char text[80];
  std::snprintf(text, sizeof text, "median %6.1f ms  (min %.1f, max %.1f, n=%zu)",
                median(values) * 1000, *std::min_element(values.begin(), values.end()) * 1000,
                *std::max_element(values.begin(), values.end()) * 1000, values.size());
  return text;
}

}  // namespace

int main() {
  const std::filesystem::path probes = FRACTIONS_PROBE_FOLDER;
  const std::vector<std::pair<std::string, std::string>> trace{
      {platform::kTraceFramesVariable, "1"}};
  constexpr int kRounds = 5;
  try {
    std::vector<double> startUps;
    for (int i = 0; i < kRounds; ++i) {
      e2e::TempFolder data;
      double started = now();
      e2e::RunningProgram run(probes / "probe_launcher", {}, data.path(), trace);
      std::size_t index = 0;
      startUps.push_back(waitTrace(run, index, "first-frame", "probe-menu").at - started);
    }

    e2e::TempFolder data;
    e2e::RunningProgram run(probes / "probe_launcher", {}, data.path(), trace);
    std::size_t index = 0;
    waitTrace(run, index, "first-frame", "probe-menu");
    std::string window = run.waitForWindow("probe-menu");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double waiting = coreFractionOver(run.pid(), 10);

    std::vector<double> handOvers;
    double pausing = 0;
    for (int i = 0; i < kRounds; ++i) {
      run.pressKeys(window, {"g"});
      double key = waitTrace(run, index, "key", "probe-menu").at;
      handOvers.push_back(waitTrace(run, index, "first-frame", "PROBE").at - key);
      window = run.waitForWindow("PROBE");
      if (i == 0) {
        run.pressKeys(window, {"p"});
        waitTrace(run, index, "key", "PROBE");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pausing = coreFractionOver(run.pid(), 9.5);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
      }
      run.pressKeys(window, {"7"});
      key = waitTrace(run, index, "key", "PROBE").at;
      handOvers.push_back(waitTrace(run, index, "first-frame", "probe-menu").at - key);
      window = run.waitForWindow("probe-menu");
    }
    run.pressKeys(window, {"q"});
    run.waitExit(10);

    std::printf("%-44s %s\n", "what", "figure");
    std::printf("%-44s %5.2f %% of one core  (aim: under 0.5 %%)\n",
                "CPU while waiting 10 s for a key", waiting * 100);
    std::printf("%-44s %5.2f %% of one core  (aim: under 0.5 %%)\n", "CPU while pausing 10 s",
                pausing * 100);
    std::printf("%-44s %s\n", "start to first painted frame", milliseconds(startUps).c_str());
    std::printf("%-44s %s\n", "key to next program's first frame (hand-over)",
                milliseconds(handOvers).c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench: %s\n", error.what());
    return 1;
  }
}
