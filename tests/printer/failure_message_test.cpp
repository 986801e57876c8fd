// The message a student sees when a print job cannot be kept: on the bottom
// rows, over a band cleared of the continue picture, broken at blanks,
// naming the folder, and saying that a key goes on.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/console.h"
#include "platform/print_spool.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;
using testing_machine::HeadlessDevice;
using testing_machine::rowText;

std::string padded(std::string text) {
  text.resize(kit::kTextColumns, ' ');
  return text;
}

// Rows 22 to 25 as they are while the message waits for its key.
using Band = std::array<std::string, 4>;

Band bandWhileWaiting(HeadlessDevice& device, kit::Console& console,
                      const std::function<void()>& show) {
  Band band;
  // The first wait is the message's; a key goes on from each wait.
  device.onIdle = [&](HeadlessDevice& machine) {
    if (band[0].empty()) {
      for (int row = 22; row <= 25; ++row)
        band[static_cast<std::size_t>(row - 22)] = rowText(console, row);
    }
    machine.type("k");
  };
  show();
  device.onIdle = nullptr;
  return band;
}

TEST(PrinterFailureMessage, printoutsThatCannotBeKeptAreNamedOverACleanBandAndTheScreenComesBack) {
  struct Case {
    const char* what;
    bool link;
    std::string upper;
    std::string lower;
  };
  const Case cases[] = {
      {"printouts is a file", false, "Printout not kept: printouts is not a",
       "folder. Press a key to go on."},
      {"printouts is a link", true, "Printout not kept: printouts is a link,",
       "not a folder. Press a key to go on."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_machine::TempFolder data;
    const fs::path printouts = data.path() / "printouts";
    if (c.link) {
      fs::create_directory(data.path() / "elsewhere");
      fs::create_symlink(data.path() / "elsewhere", printouts);
    } else {
      std::ofstream(printouts) << "a teacher's notes";
    }
    HeadlessDevice device;
    device.spool = std::make_unique<platform::PrintSpool>(printouts, platform::Paper::Letter);
    kit::Console console(device);
    // The worksheet printer's screen as it prints: its last line of text, and
    // the continue picture from y 177 down over rows 23 and 24.
    console.moveCursor(21, 3);
    console.showText("Working on Fraction Worksheet");
    console.fillBox(40, 177, 279, 190, 1);
    console.drawBox(40, 177, 279, 190, 3);
    const platform::Pixels before = console.pixels();

    console.printLine("a worksheet");
    const Band band = bandWhileWaiting(device, console, [&] { console.waitKey(); });

    EXPECT_EQ(band, (Band{padded(""), padded(""), padded(c.upper), padded(c.lower)}));
    EXPECT_EQ(console.pixels(), before) << "the screen comes back after the key";
    EXPECT_EQ(device.lastPresented, before);
    if (c.link) {
      EXPECT_TRUE(fs::is_empty(data.path() / "elsewhere"));
    }
  }
}

TEST(PrinterFailureMessage, messagesTakeTheBottomRowsTheyNeedAndNeverLoseTheKeyPrompt) {
  struct Case {
    const char* what;
    std::string message;
    Band band;
  };
  const std::string prompt = "Press a key to go on.";
  const Case cases[] = {
      {"a short message has the prompt on a row of its own",
       "PRINTER NOT READY",
       {"", "", "PRINTER NOT READY", prompt}},
      {"a longer one goes on over the second row, broken at blanks",
       "Cannot start menu: there is no program called menu here",
       {"", "", "Cannot start menu: there is no program", "called menu here " + prompt}},
      {"one too long for two rows goes up into the band, whole",
       "Printout not kept in printouts: Too many levels of symbolic links in the way.",
       {"", "Printout not kept in printouts: Too", "many levels of symbolic links in the",
        "way. " + prompt}},
      {"a folder's name longer than a row loses its middle, never its ends",
       "Cannot start menu: /tmp/fractions-test-sdGJjv/programs/for-the-lessons/menu cannot be "
       "run",
       {"", "Cannot start menu:", "/tmp/fractions-tes...r-the-lessons/menu",
        "cannot be run " + prompt}},
      {"a bell character is shown as a blank", "Beep\aBeep", {"", "", "Beep Beep", prompt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessDevice device;
    kit::Console console(device);
    const Band band =
        bandWhileWaiting(device, console, [&] { console.showFaultAndWait(c.message); });
    Band expected;
    for (std::size_t row = 0; row < expected.size(); ++row) expected[row] = padded(c.band[row]);
    EXPECT_EQ(band, expected);
    EXPECT_EQ(device.beeps.size(), 1u) << "one beep, the message's own";
  }
}

TEST(DeviceNotice, isShownOnTheBottomRowsAtTheWaitAndTheKeyThatTakesItAwayIsNotTheProgramsKey) {
  HeadlessDevice device;
  kit::Console console(device);
  console.moveCursor(12, 4);
  console.showText("This program makes Reducing");
  const platform::Pixels before = console.pixels();
  // Two at once, as from two presses of Print Screen on a full disk: one
  // after the other, each with its own key.
  device.notices = {"Screenshot lost: no room left in screenshots.", "No voice for reading aloud."};
  std::vector<Band> shown;
  std::vector<platform::Pixels> presented;
  device.onIdle = [&](HeadlessDevice& machine) {
    Band band;
    for (int row = 22; row <= 25; ++row)
      band[static_cast<std::size_t>(row - 22)] = rowText(console, row);
    shown.push_back(band);
    presented.push_back(machine.lastPresented);
    machine.type(std::to_string(shown.size()));
  };
  EXPECT_EQ(console.waitKey(), "3");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0][2], padded("Screenshot lost: no room left in"));
  EXPECT_EQ(shown[0][3], padded("screenshots. Press a key to go on."));
  EXPECT_EQ(shown[1][2], padded("No voice for reading aloud."));
  EXPECT_EQ(shown[1][3], padded("Press a key to go on."));
  // The program's own wait has its screen back, on the window too.
  EXPECT_EQ(presented[2], before);
  EXPECT_EQ(console.pixels(), before);
  EXPECT_EQ(device.beeps.size(), 2u);
}

}  // namespace
