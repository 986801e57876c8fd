// The voice in the real window: SDL's disk audio driver writes what the audio
// device plays to a file, in real time from the moment the device opens, so
// the file's samples tell when sound came and when it stopped.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/lesson_menu.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRate = 22050;
// Far above the quantisation noise, far below any voiced sound.
constexpr int kLoud = 300;

std::vector<std::int16_t> samples(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                       (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return out;
}

std::optional<std::size_t> firstLoud(const std::vector<std::int16_t>& s, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (std::abs(s[i]) > kLoud) return i;
  return std::nullopt;
}

std::optional<std::size_t> lastLoud(const std::vector<std::int16_t>& s) {
  for (std::size_t i = s.size(); i > 0; --i)
    if (std::abs(s[i - 1]) > kLoud) return i - 1;
  return std::nullopt;
}

// User and system CPU seconds of a process so far.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The title screen with the reason there is no voice on its bottom rows; the
// lessons go on, silent: a key takes the message away, and Esc at the title
// screen ends them.
void titleSaysNoVoiceAndGoesOn(e2e::RunningProgram& run, const fs::path& data,
                               const std::string& why) {
  const std::string window =
      e2e::windowShowing(run, data, e2e::kLauncherWindow, 24, 1, "No voice for reading aloud:");
  const e2e::Screen screen = run.screenshot(window, data);
  const auto trimmed = [&](int row) {
    std::string text = testing_machine::rowText(screen, row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(trimmed(12), "   Welcome to the fraction lessons!");
  EXPECT_EQ(trimmed(24) + " " + trimmed(25),
            "No voice for reading aloud: " + why + " Press a key to go on.");
  run.pressKeys(window, {"space", "Escape"});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
}

struct SpeakingLauncher {
  explicit SpeakingLauncher(const std::vector<std::string>& sound)
      : audio(data.path() / "audio.raw"),
        run(e2e::programFolder() / "menu", arguments(sound), data.path(),
            {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", audio.string()}}) {}

  std::vector<std::string> arguments(const std::vector<std::string>& sound) const {
    std::vector<std::string> all{"--data", data.path().string()};
    all.insert(all.end(), sound.begin(), sound.end());
    return all;
  }
  // The title screen's first line: the launcher waits for a key under it.
  std::string window() {
    return e2e::windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Welcome");
  }

  e2e::TempFolder data;
  fs::path audio;
  e2e::RunningProgram run;
};

TEST(SpeechThroughRealWindow, aWaitIsHeardAtOnceAndTheProgramRestsWhenTheReadingEnds) {
  SpeakingLauncher launcher({"--speech"});
  launcher.window();
  // The device opens at the first reading, at the wait: the file starts there.
  std::vector<std::int16_t> heard;
  for (int i = 0; i < 100 && !firstLoud(heard); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    heard = samples(launcher.audio);
  }
  const std::optional<std::size_t> first = firstLoud(heard);
  ASSERT_TRUE(first.has_value()) << "no sound in " << static_cast<double>(heard.size()) / kRate
                                 << " s";
  EXPECT_LT(static_cast<double>(*first) / kRate, 0.3);

  // The title is read to its end; then a second of quiet.
  for (int i = 0; i < 600; ++i) {
    heard = samples(launcher.audio);
    const std::optional<std::size_t> last = lastLoud(heard);
    if (last && static_cast<double>(heard.size() - *last) / kRate > 1.0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // At rest again: nothing spins once the reading is over. The figure
  // itself (under half a percent of a core) is the benchmark's; a test on a
  // busy machine can only tell resting from running.
  const double before = cpuSeconds(launcher.run.pid());
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const double share = (cpuSeconds(launcher.run.pid()) - before) / 10.0;
  EXPECT_LT(share, 0.05) << "of a core, waiting for a key after the reading";
}

TEST(SpeechThroughRealWindow, F3SilencesTheReadingAndNothingIsHeardAfterIt) {
  SpeakingLauncher launcher({"--speech"});
  const std::string window = launcher.window();
  std::vector<std::int16_t> heard;
  for (int i = 0; i < 100 && !firstLoud(heard); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    heard = samples(launcher.audio);
  }
  ASSERT_TRUE(firstLoud(heard).has_value()) << "the reading never started";
  launcher.run.pressKeys(window, {"F3"});
  const std::size_t atF3 = samples(launcher.audio).size();
  // Speech asked for again, twice, and the help read: all silent now.
  launcher.run.pressKeys(window, {"F2"});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  launcher.run.pressKeys(window, {"F2", "F1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  launcher.run.pressKeys(window, {"Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  heard = samples(launcher.audio);
  // What the device had taken in before F3 may still come out for a moment.
  const auto afterward = atF3 + static_cast<std::size_t>(0.3 * kRate);
  ASSERT_GT(heard.size(), afterward + static_cast<std::size_t>(2 * kRate));
  const std::optional<std::size_t> loud = firstLoud(heard, afterward);
  EXPECT_FALSE(loud.has_value()) << "sound " << static_cast<double>(*loud - atF3) / kRate
                                 << " s after F3";
}

TEST(SpeechThroughRealWindow, withoutAVoiceTheBottomRowsSaySoAndTheLessonsGoOn) {
  // The voice's library, as the program would load it, is hidden from the
  // launcher alone: an empty file over it, in a mount table of its own.
  void* library = ::dlopen("libespeak-ng.so.1", RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  link_map* loaded = nullptr;
  ASSERT_EQ(::dlinfo(library, RTLD_DI_LINKMAP, &loaded), 0);
  const std::string voice = loaded->l_name;
  if (e2e::runCommand({"unshare", "--mount", "mount", "--bind", "/dev/null", voice}).status != 0)
    GTEST_SKIP() << "no mount table of its own for the launcher (that takes root)";

  e2e::TempFolder data;
  e2e::RunningProgram run(
      "/usr/bin/unshare",
      {"--mount", "/bin/sh", "-c", "mount --bind /dev/null \"$0\" && exec \"$@\"", voice,
       (e2e::programFolder() / "menu").string(), "--data", data.path().string(), "--speech"},
      data.path(),
      {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (data.path() / "audio.raw").string()}});
  titleSaysNoVoiceAndGoesOn(run, data.path(), "espeak-ng is not installed.");
  EXPECT_NE(run.errorOutput().find("no voice for reading aloud"), std::string::npos)
      << run.errorOutput();
}

// The trace's events of the drill's window, in order: when, and which.
std::vector<std::pair<double, std::string>> drillTrace(const std::string& errors) {
  std::vector<std::pair<double, std::string>> events;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string mark, event, title;
    double at = 0;
    // The drill's title is two words: "Fraction lessons: MIXDRILL".
    if (!(fields >> mark >> event) || mark != "fractions-trace") continue;
    std::string rest;
    std::getline(fields, rest);
    if (rest.find("MIXDRILL") == std::string::npos) continue;
    at = std::stod(rest.substr(rest.find_last_of(' ') + 1));
    events.emplace_back(at, event);
  }
  return events;
}

// In the scored test, through the real window and its voice: the question
// of the wait is heard at the wait, before D, and after D the rows
// are the only text the voice is given: the question drawn again is not
// read over them.
TEST(SpeechThroughRealWindow, theTestsQuestionIsHeardBeforeDAndDLeavesTheRowsWhole) {
  e2e::TempFolder data;
  e2e::RunningProgram run(e2e::programFolder() / "menu",
                          {"--data", data.path().string(), "--speech"}, data.path(),
                          {{"SDL_AUDIODRIVER", "disk"},
                           {"SDL_DISKAUDIOFILE", (data.path() / "audio.raw").string()},
                           {"FRACTIONS_TRACE_FRAMES", "1"}});
  std::string window = e2e::signIn(run, data.path(), "Sam", "7");
  run.pressKeys(window, {lesson_menu::keyFor("Improper fractions drill")});
  window =
      e2e::windowShowing(run, data.path(), e2e::kDrillWindow, 13, 5, "Which option do you want:");
  run.pressKeys(window, {"3", "2"});
  window =
      e2e::windowShowing(run, data.path(), e2e::kDrillWindow, 21, 1, "What is the whole number?");
  // D is pressed once the question has been heard at its wait (the last key
  // wait so far), however busy the machine: how soon it is heard is the
  // benchmark's figure (fractions_bench voice).
  const auto questionHeard = [&] {
    const auto events = drillTrace(run.errorOutput());
    std::size_t at = events.size();
    while (at > 0 && events[at - 1].second != "key-wait") --at;
    for (; at > 0 && at < events.size(); ++at)
      if (events[at].second == "speech-heard") return true;
    return false;
  };
  for (int tries = 0; tries < 300 && !questionHeard(); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run.pressKeys(window, {"d"});
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const std::vector<std::pair<double, std::string>> events = drillTrace(run.errorOutput());

  std::size_t d = 0;
  for (int keys = 0; d < events.size(); ++d)
    if (events[d].second == "key" && ++keys == 3) break;
  ASSERT_LT(d, events.size()) << run.errorOutput();
  // The whole number's wait: the last key wait before the third key, D.
  std::size_t wait = d;
  while (wait > 0 && events[wait].second != "key-wait") --wait;
  std::size_t heard = wait;
  while (heard < d && events[heard].second != "speech-heard") ++heard;
  ASSERT_LT(heard, d) << "the question was never heard\n" << run.errorOutput();

  // After D, up to the next key: one text given, the rows.
  std::size_t next = d + 1;
  while (next < events.size() && events[next].second != "key") ++next;
  const auto given = std::count_if(events.begin() + static_cast<std::ptrdiff_t>(d) + 1,
                                   events.begin() + static_cast<std::ptrdiff_t>(next),
                                   [](const auto& e) { return e.second == "speech-given"; });
  EXPECT_EQ(given, 1) << run.errorOutput();
}

// No sound device at all (here: no audio driver SDL knows): reading aloud
// asked for at the start says so at the title, as damaged voice files do.
TEST(SpeechThroughRealWindow, withoutASoundDeviceTheTitleSaysSoAndTheLessonsGoOn) {
  e2e::TempFolder data;
  e2e::RunningProgram run(e2e::programFolder() / "menu",
                          {"--data", data.path().string(), "--speech"}, data.path(),
                          {{"SDL_AUDIODRIVER", "no-such-driver"}});
  titleSaysNoVoiceAndGoesOn(run, data.path(), "there is no sound device.");
}

// Damaged voice files crash the voice's library as it reads them: the
// lessons go on without a voice, and say why.
TEST(SpeechThroughRealWindow, damagedVoiceFilesLeaveTheLessonsRunningAndSaySo) {
  void* library = ::dlopen("libespeak-ng.so.1", RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  link_map* loaded = nullptr;
  ASSERT_EQ(::dlinfo(library, RTLD_DI_LINKMAP, &loaded), 0);
  const fs::path system = fs::path(loaded->l_name).parent_path() / "espeak-ng-data";
  ASSERT_TRUE(fs::is_directory(system)) << system;

  // The voice files as they are, but for the phoneme data, cut short.
  e2e::TempFolder voiceFiles;
  const fs::path copy = voiceFiles.path() / "espeak-ng-data";
  fs::create_directory(copy);
  for (const fs::directory_entry& entry : fs::directory_iterator(system)) {
    if (entry.path().filename() != "phondata")
      fs::create_symlink(entry.path(), copy / entry.path().filename());
  }
  fs::copy_file(system / "phondata", copy / "phondata");
  fs::resize_file(copy / "phondata", 20000);

  e2e::TempFolder data;
  e2e::RunningProgram run(e2e::programFolder() / "menu",
                          {"--data", data.path().string(), "--speech"}, data.path(),
                          {{"SDL_AUDIODRIVER", "disk"},
                           {"SDL_DISKAUDIOFILE", (data.path() / "audio.raw").string()},
                           {"ESPEAK_DATA_PATH", voiceFiles.path().string()}});
  titleSaysNoVoiceAndGoesOn(run, data.path(), "its files are damaged.");
}

}  // namespace
