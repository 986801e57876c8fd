#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "classfiles/records.h"
#include "kit/font.h"
#include "menu/content.h"
#include "tests/e2e/harness.h"
#include "tests/lesson_menu.h"

namespace {

using namespace std::chrono_literals;

// Whether `text` stands on the screenshot from (row, column), as the console
// draws it: glyph pixels in colour 3, the rest of each cell black.
bool showsText(const e2e::Screen& screen, int row, int column, const std::string& text) {
  const auto& font = kit::font8x8();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const kit::Glyph& glyph = font[static_cast<unsigned char>(text[i])];
    const int left = 8 * (column - 1 + static_cast<int>(i));
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool ink = (glyph[static_cast<std::size_t>(y)] >> (7 - x)) & 1;
        if (e2e::screenPixel(screen, left + x, 8 * (row - 1) + y) != (ink ? 3 : 0)) return false;
      }
    }
  }
  return true;
}

// Keys and Print Screen reach the window together, so a screenshot may show
// the screen from before the keys were taken: look again until the text shows.
bool comesToShow(e2e::RunningProgram& run, const std::string& window,
                 const std::filesystem::path& data, int row, int column, const std::string& text) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (showsText(run.screenshot(window, data), row, column, text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(LauncherThroughRealWindow, signInDrillWorksheetsProgressAndQuit) {
  e2e::TempFolder data;
  e2e::RunningProgram run(e2e::programFolder() / "menu", {"--data", data.path().string()},
                          data.path());

  std::string window = run.waitForWindow(e2e::kLauncherWindow);
  run.pressKeys(window, {"space"});
  run.typeText(window, "Sam");
  run.pressKeys(window, {"Return"});
  run.typeText(window, "7B");
  run.pressKeys(window, {"Return"});
  EXPECT_TRUE(comesToShow(run, window, data.path(), 12, 4, "Hello, Sam!"));

  // The test with two problems; both answers wrong (no problem has 0 wholes
  // or 9 extra parts), no demonstration, and Esc ends the set after one.
  run.pressKeys(window, {lesson_menu::keyFor("Improper fractions drill")});
  window = run.waitForWindow(e2e::kDrillWindow);
  run.pressKeys(window, {"3", "2", "0", "9", "n", "Escape"});
  run.pressKeys(window, {"2"});  // next action: back to the menu

  window = run.waitForWindow(e2e::kLauncherWindow);
  run.pressKeys(window, {lesson_menu::keyFor("Reducing fractions worksheets")});
  window = run.waitForWindow(e2e::kSheetWindow);
  run.pressKeys(window, {"Escape"});

  window = run.waitForWindow(e2e::kLauncherWindow);
  run.pressKeys(window, {lesson_menu::keyFor("My progress")});
  EXPECT_TRUE(comesToShow(run, window, data.path(), 10, 2, "Progress of Sam"));
  EXPECT_TRUE(comesToShow(run, window, data.path(), 13, 4, "0 right in 1 try: 0%."));

  run.pressKeys(window, {"space", lesson_menu::keyFor("Quit")});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();

  std::ifstream file(data.path() / "students.rec", std::ios::binary);
  const std::string records((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  ASSERT_EQ(records.size(), 54u);
  EXPECT_EQ(records.substr(0, 22), "7B             Sam    ");
  EXPECT_EQ(records.substr(38, 4), "0100");
}

// What xprop reads of `window`'s `property`, after the " = " ("" when the
// window has none); `format` as xprop's -f takes it, for a list of numbers.
std::string windowProperty(const std::string& window, const std::string& property,
                           const std::string& format = "") {
  std::vector<std::string> arguments{"xprop", "-id", window};
  if (!format.empty()) arguments.insert(arguments.end(), {"-f", property, format});
  arguments.push_back(property);
  const e2e::CommandResult read = e2e::runCommand(arguments);
  const std::size_t equals = read.output.find(" = ");
  if (read.status != 0 || equals == std::string::npos) return "";
  std::string value = read.output.substr(equals + 3);
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// A taskbar shows a window by its title, groups it with the desktop entry by
// its class (the entry's StartupWMClass) and draws its icon: each program's
// window says all three, the icon being the package's own.
void expectShownAsTheLessons(const std::string& window, const std::string& title) {
  SCOPED_TRACE(title);
  EXPECT_EQ(windowProperty(window, "_NET_WM_NAME"), "\"" + title + "\"");
  EXPECT_EQ(windowProperty(window, "WM_CLASS"), "\"fractions\", \"fractions\"");

  constexpr int kSize = 64;
  std::string expected = std::to_string(kSize) + ", " + std::to_string(kSize);
  const std::vector<std::uint8_t> rgba = menu::iconPixels(kSize);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const std::uint32_t argb = std::uint32_t{rgba[i + 3]} << 24 | std::uint32_t{rgba[i]} << 16 |
                               std::uint32_t{rgba[i + 1]} << 8 | rgba[i + 2];
    expected += ", " + std::to_string(argb);
  }
  EXPECT_EQ(windowProperty(window, "_NET_WM_ICON", "32c"), expected);
}

TEST(LauncherThroughRealWindow, everyWindowIsTitledClassedAndDrawnAsTheLessons) {
  std::ifstream entry(FRACTIONS_DESKTOP_ENTRY);
  const std::string entryText((std::istreambuf_iterator<char>(entry)),
                              std::istreambuf_iterator<char>());
  EXPECT_NE(entryText.find("\nStartupWMClass=fractions\n"), std::string::npos) << entryText;

  e2e::TempFolder data;
  e2e::RunningProgram run(e2e::programFolder() / "menu", {"--data", data.path().string()},
                          data.path());
  std::string window = e2e::signIn(run, data.path(), "Sam", "7");
  expectShownAsTheLessons(window, "Fraction lessons");
  run.pressKeys(window, {lesson_menu::keyFor("Improper fractions drill")});
  window =
      e2e::windowShowing(run, data.path(), e2e::kDrillWindow, 13, 5, "Which option do you want:");
  expectShownAsTheLessons(window, "Fraction lessons: MIXDRILL");
  // A test of two, both answers wrong, Esc after one; back to the menu.
  run.pressKeys(window, {"3", "2", "0", "9", "n", "Escape", "2"});
  window = e2e::windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Hello, Sam!");
  run.pressKeys(window, {lesson_menu::keyFor("Reducing fractions worksheets")});
  window =
      e2e::windowShowing(run, data.path(), e2e::kSheetWindow, 12, 4, "This program makes Reducing");
  expectShownAsTheLessons(window, "Fraction lessons: SHEETGEN");
  run.pressKeys(window, {"Escape"});
  window = e2e::windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Hello, Sam!");
  run.pressKeys(window, {lesson_menu::keyFor("Quit")});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
}

// Where the window manager keeps Print Screen for a screenshot tool of its
// own, Ctrl+P takes the picture; no question sees it as a key.
TEST(LauncherThroughRealWindow, ctrlPSavesTheScreenAsPrintScreenDoes) {
  e2e::TempFolder data;
  e2e::RunningProgram run(e2e::programFolder() / "menu", {"--data", data.path().string()},
                          data.path());
  std::string window = e2e::windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Welcome");
  run.pressKeys(window, {"space"});
  window = e2e::windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Sign in");
  const e2e::Screen byCtrlP = run.screenshot(window, data.path(), 10, "ctrl+p");
  EXPECT_TRUE(showsText(byCtrlP, 12, 4, "Sign in, please."));
  // The name field takes any letter it is given: it is still empty.
  EXPECT_TRUE(showsText(run.screenshot(window, data.path()), 15, 6, "_       "));
  run.pressKeys(window, {"Escape", "Escape"});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
}

// A lesson hands back to the launcher by its file's name; the launcher still
// names itself by the command the user ran.
TEST(LauncherThroughRealWindow, namesItselfByItsCommandAfterALessonHandsBack) {
  e2e::TempFolder data;
  const std::filesystem::path link = data.path() / "bin" / "fractions";
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_symlink(e2e::programFolder() / "menu", link);
  e2e::RunningProgram run(link, {"--data", data.path().string()}, data.path());
  std::string window = e2e::signIn(run, data.path(), "Sam", "7");
  run.pressKeys(window, {lesson_menu::keyFor("Reducing fractions worksheets")});
  window =
      e2e::windowShowing(run, data.path(), e2e::kSheetWindow, 12, 4, "This program makes Reducing");
  run.pressKeys(window, {"Escape"});
  window = e2e::windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Hello, Sam!");

  // A screenshot that cannot be saved is one thing the launcher says.
  std::filesystem::remove_all(data.path() / "screenshots");
  std::ofstream(data.path() / "screenshots") << "not a folder";
  run.pressKeys(window, {"Print"});
  const std::string said = "fractions: screenshot not saved: screenshots is not a folder";
  for (int wait = 0; wait < 100 && run.errorOutput().find(said) == std::string::npos; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(run.errorOutput().find(said), std::string::npos) << run.errorOutput();
  // The window says it too, until a key: it goes before the menu takes one.
  std::filesystem::remove(data.path() / "screenshots");
  window = e2e::windowShowing(run, data.path(), e2e::kLauncherWindow, 24, 1, "Screenshot lost:");
  run.pressKeys(window, {"space"});
  window = e2e::windowShowing(
      run, data.path(), e2e::kLauncherWindow,
      [](const e2e::Screen& screen) {
        return testing_machine::rowText(screen, 24).find("Screenshot") == std::string::npos;
      },
      [] { return std::string("the menu without the lost screenshot's message"); });
  run.pressKeys(window, {lesson_menu::keyFor("Quit")});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
}

TEST(LauncherThroughRealWindow, startedWithoutAHandOverItKeepsItsDataInItsOwnFolder) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> environment;  // {} stands for the folder
    std::filesystem::path data;                                    // under the case's folder
  };
  e2e::TempFolder top;
  const std::filesystem::path xdg = top.path() / "xdg";
  const std::filesystem::path home = top.path() / "home";
  const std::vector<Case> cases = {
      {"a stray hand-over variable",
       {{"FRACTIONS_HANDOVER_FD", "250"}, {"XDG_DATA_HOME", xdg.string()}},
       xdg / "fractions"},
      {"a relative XDG_DATA_HOME",
       {{"XDG_DATA_HOME", "xdg"}, {"HOME", home.string()}},
       home / ".local" / "share" / "fractions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(xdg);
    std::filesystem::remove_all(home);
    // The folder it is started in, which must stay empty.
    const std::filesystem::path started = top.path() / "started";
    std::filesystem::remove_all(started);
    std::filesystem::create_directories(started);
    // What is tested is the folder it starts in: it alone is started in
    // one of its own (by env, before it is the launcher), and handed none.
    e2e::RunningProgram run(
        "/usr/bin/env",
        {"--chdir=" + started.string(), "--", (e2e::programFolder() / "menu").string()}, {},
        c.environment);
    try {
      // Print Screen saves into the data folder, so the screen is read back
      // from there only if the launcher chose it.
      const std::string window =
          e2e::windowShowing(run, c.data, e2e::kLauncherWindow, 12, 4, "Welcome");
      run.pressKeys(window, {"Escape"});
      EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
    } catch (const std::runtime_error& error) {
      ADD_FAILURE() << error.what();
    }
    EXPECT_TRUE(std::filesystem::is_empty(started));
  }
}

TEST(LauncherThroughRealWindow, atStartItClearsWhatARunKilledMidwayLeftAside) {
  e2e::TempFolder data;
  // A process that has ended, and this one, which runs on.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  const std::string gone = std::to_string(ended);
  const std::string running = std::to_string(::getpid());
  const std::filesystem::path stale[] = {
      data.path() / (".user.dat.fractions-" + gone + "-1.part"),
      data.path() / "printouts" / (".2026-12-20_09-14-03.prn.fractions-" + gone + "-1.part"),
      data.path() / "screenshots" / (".2026-12-20_09-14-03.png.fractions-" + gone + "-2.part"),
      // The settings file, killed while being written.
      data.path() / "config" / "fractions" / (".settings.fractions-" + gone + "-1.part")};
  const std::filesystem::path kept[] = {
      data.path() / (".user.dat.fractions-" + running + "-1.part"),
      data.path() / "printouts" / "notes.txt"};
  for (const std::filesystem::path& file :
       {stale[0], stale[1], stale[2], stale[3], kept[0], kept[1]}) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "part";
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - 1h);
  }

  e2e::RunningProgram run(e2e::programFolder() / "menu", {"--data", data.path().string()},
                          data.path(), {{"XDG_CONFIG_HOME", (data.path() / "config").string()}});
  const std::string window =
      e2e::windowShowing(run, data.path(), e2e::kLauncherWindow, 12, 4, "Welcome");
  run.pressKeys(window, {"Escape"});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
  for (const std::filesystem::path& file : stale)
    EXPECT_FALSE(std::filesystem::exists(file)) << file;
  for (const std::filesystem::path& file : kept) EXPECT_TRUE(std::filesystem::exists(file)) << file;
}

}  // namespace

// A machine whose sound is not set up: ALSA's complaints at the first beep
// reach the error output only with --verbose.
TEST(LauncherThroughRealWindow, saysNothingOfAMachineWithoutSoundUnlessAskedFor) {
  std::size_t verboseLines = 0;
  for (const bool verbose : {true, false}) {
    SCOPED_TRACE(verbose ? "--verbose" : "quiet");
    e2e::TempFolder data;
    std::vector<std::string> arguments = {"--data", data.path().string()};
    if (verbose) arguments.push_back("--verbose");
    e2e::RunningProgram run(e2e::programFolder() / "menu", arguments, data.path(),
                            {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CARD", "99"}});
    const std::string window = run.waitForWindow(e2e::kLauncherWindow);
    // A digit in the name beeps, which opens the audio device.
    run.pressKeys(window, {"space", "1"});
    EXPECT_TRUE(comesToShow(run, window, data.path(), 14, 4, "Your name:"));
    std::this_thread::sleep_for(500ms);
    run.pressKeys(window, {"Escape", "Escape"});
    EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = run.errorOutput().find("ALSA lib", at)) != std::string::npos;
         ++at)
      ++lines;
    if (verbose) {
      verboseLines = lines;
      if (lines == 0) GTEST_SKIP() << "ALSA has nothing to say on this machine";
    } else {
      EXPECT_EQ(lines, 0u) << run.errorOutput();
    }
  }
  EXPECT_GT(verboseLines, 0u);
}

// The report for a desktop without a terminal: in the lessons' window, and
// saved as CSV and PDF in the home folder.
TEST(LauncherThroughRealWindow, showsTheReportInAWindowAndSavesItsCsvAndPdf) {
  e2e::TempFolder data;
  e2e::TempFolder home;
  std::string records;
  for (const auto& [key, name, test] :
       {std::tuple{"7A", "Ann", "1008"}, std::tuple{"7B", "Ben", "0000"}}) {
    std::string record = key;
    record.resize(15, ' ');
    std::string stored = name;
    stored.resize(7, ' ');
    records += record + stored + std::string(16, '0') + test + std::string(12, '0');
  }
  e2e::writeWhole(data.path() / "students.rec", records);
  e2e::RunningProgram run(e2e::programFolder() / "menu",
                          {"--data", data.path().string(), "--report-window"}, data.path(),
                          {{"HOME", home.path().string()}});
  const std::string window = run.waitForWindow(e2e::kLauncherWindow);
  EXPECT_TRUE(
      comesToShow(run, window, data.path(), 3, 1, "Name    Number         Tries Right   %"));
  EXPECT_TRUE(comesToShow(run, window, data.path(), 4, 1, "Ann     7A               10   8  80%"));
  EXPECT_TRUE(comesToShow(run, window, data.path(), 5, 1, "Ben     7B                0   0    -"));
  run.pressKeys(window, {"space"});
  EXPECT_EQ(run.waitExit(20), 0) << run.errorOutput();

  std::vector<std::filesystem::path> csv, pdf;
  for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
    if (entry.path().extension() == ".csv") csv.push_back(entry.path());
    if (entry.path().extension() == ".pdf") pdf.push_back(entry.path());
  }
  ASSERT_EQ(csv.size(), 1u);
  ASSERT_EQ(pdf.size(), 1u);
  EXPECT_TRUE(csv[0].filename().string().starts_with("fractions-report-"));
  EXPECT_EQ(e2e::readWhole(csv[0]), classfiles::reportCsv(classfiles::parseRecordFile(records)));
  const e2e::CommandResult text = e2e::runCommand({"pdftotext", "-layout", pdf[0].string(), "-"});
  EXPECT_NE(text.output.find("Ann"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Worksheets: none kept yet"), std::string::npos) << text.output;
}
