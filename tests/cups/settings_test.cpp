// The printer choice on the command line and in the settings file, where it
// is remembered, and what the worksheet program and the report say of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "menu/options.h"
#include "menu/printouts_note.h"
#include "menu/settings_file.h"
#include "platform/desktop/cups_printer.h"
#include "sheetgen/sheet.h"
#include "tests/cups/private_cups.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;

using cups_test::readWhole;

using cups_test::writeWhole;

TEST(PrinterOptions, choosePrinterByNameDefaultOrNoneAndRefuseNamesNoQueueCanHave) {
  const struct {
    std::vector<const char*> args;
    bool ok;
    std::string printer;
    bool raw;
  } cases[] = {
      {{"menu", "--printer", "Room-12"}, true, "Room-12", false},
      {{"menu", "--printer", "default"}, true, "default", false},
      {{"menu", "--printer", "none"}, true, "", false},
      {{"menu", "--printer-raw", "Old-Dots"}, true, "Old-Dots", true},
      {{"menu", "--printer-raw", "Old-Dots", "--printer", "Room-12"}, true, "Room-12", false},
      {{"menu", "--printer-raw", ""}, false, "", false},
      {{"menu", "--printer", "Room 12"}, false, "", false},
      {{"menu", "--printer", "lab/one"}, false, "", false},
      {{"menu", "--printer"}, false, "", false},
  };
  for (const auto& c : cases) {
    menu::Options options;
    std::string error;
    const bool ok =
        menu::parseOptions(static_cast<int>(c.args.size()), c.args.data(), options, error);
    EXPECT_EQ(ok, c.ok) << c.args.back() << ": " << error;
    if (!ok) continue;
    EXPECT_TRUE(options.printerGiven);
    EXPECT_EQ(options.printer, c.printer);
    EXPECT_EQ(options.printerRaw, c.raw);
  }
}

TEST(SettingsFile, eachLineSetsOneSettingAndBadLinesAreSkippedWithTheirNumber) {
  ::setenv("HOME", "/home/teacher", 1);
  menu::Options options;
  const std::vector<std::string> problems = menu::applySettings(
      "# lab settings\n"
      "\n"
      "  paper =  a4  \r\n"
      "data = ~/lessons\n"
      "printer-raw = Old-Dots\n"
      "paper = b5\n"
      "printer = Room 12\n"
      "colour = blue\n"
      "just words\n",
      "/etc/xdg/fractions", options);
  EXPECT_EQ(options.paper, "a4");
  EXPECT_EQ(options.dataFolder, "/home/teacher/lessons");
  EXPECT_EQ(options.printer, "Old-Dots") << "a bad printer line leaves the choice as it was";
  EXPECT_TRUE(options.printerRaw);
  EXPECT_FALSE(options.printerGiven) << "only the command line is remembered";
  const std::vector<std::string> expected = {
      "line 6: paper takes a4 or letter, not b5",
      "line 7: printer takes the name of a printer, not \"Room 12\"",
      "line 8: no setting is called \"colour\"",
      "line 9: not \"name = value\"",
  };
  EXPECT_EQ(problems, expected);

  // The later printer line wins, and "none" is a choice too.
  menu::Options later;
  EXPECT_TRUE(
      menu::applySettings("printer-raw = Old-Dots\nprinter = none\n", "/etc", later).empty());
  EXPECT_EQ(later.printer, "");
  EXPECT_FALSE(later.printerRaw);
}

TEST(SettingsFile, theCommandLineWinsOverTheFile) {
  testing_machine::TempFolder config;
  const fs::path file = config.path() / "fractions" / "settings";
  writeWhole(file, "paper = a4\nprinter = Room-12\ndata = /srv/lessons\n");
  menu::Options options;
  EXPECT_TRUE(menu::applySettingsFile(file, options).problems.empty());
  const char* args[] = {"menu", "--paper", "letter", "--printer", "none"};
  std::string error;
  ASSERT_TRUE(menu::parseOptions(5, args, options, error)) << error;
  EXPECT_EQ(options.paper, "letter");
  EXPECT_EQ(options.printer, "");
  EXPECT_EQ(options.dataFolder, "/srv/lessons");

  menu::Options none;
  EXPECT_TRUE(menu::applySettingsFile(config.path() / "missing", none).problems.empty());
  EXPECT_EQ(none.paper, "letter");
}

TEST(SettingsFile, rememberingThePrinterKeepsEveryOtherLineAndReplacesTheChoiceInPlace) {
  testing_machine::TempFolder config;
  const fs::path file = config.path() / "fractions" / "settings";
  menu::Options room;
  room.printer = "Room-12";
  ASSERT_EQ(menu::rememberPrinter(file, room), std::nullopt);
  const std::string made = readWhole(file);
  EXPECT_TRUE(made.starts_with("# ")) << made;
  EXPECT_TRUE(made.ends_with("\nprinter = Room-12\n")) << made;

  writeWhole(file,
             "# lab\npaper = a4\nprinter = Room-12\ndata = /srv/lessons\nprinter-raw = Old\n");
  menu::Options raw;
  raw.printer = "Old-Dots";
  raw.printerRaw = true;
  ASSERT_EQ(menu::rememberPrinter(file, raw), std::nullopt);
  EXPECT_EQ(readWhole(file), "# lab\npaper = a4\nprinter-raw = Old-Dots\ndata = /srv/lessons\n");

  menu::Options none;
  ASSERT_EQ(menu::rememberPrinter(file, none), std::nullopt);
  menu::Options back;
  EXPECT_TRUE(menu::applySettingsFile(file, back).problems.empty());
  EXPECT_EQ(back.printer, "");
  EXPECT_EQ(back.paper, "a4");
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
      << "nothing is left beside it";
}

// GCC 12 at -O2 takes the strings of this table's aggregates for
// uninitialized (a known false positive of its -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(PrintNote, saysWhereEachWorksheetWentInTheRoomItHas) {
  const struct {
    int worksheet;
    platform::PrintOutcome outcome;
    std::string note;
  } cases[] = {
      {3, {true, "Room-12"}, "Worksheet 3 sent to Room-12 printer"},
      {3, {true, ""}, "Worksheet 3 kept in printouts"},
      {1, {false, "Room-12"}, "Worksheet 1 sent to Room-12 printer"},
      {12, {false, ""}, "Worksheet 12 was not kept"},
      {2,
       {true, "Sala-d\xc3\xa9-arte"},
       "Worksheet 2 sent to Sala-d?"
       "?-arte pr"},
      {4, {true, std::string(100, 'Q')}, "Worksheet 4 sent to " + std::string(16, 'Q')},
  };
  for (const auto& c : cases) EXPECT_EQ(sheetgen::printNoteFor(c.worksheet, c.outcome), c.note);
}
#pragma GCC diagnostic pop

TEST(PrintNote, theStartScreenShowsItOnRowTwentyTwoOnceASheetIsPrinted) {
  testing_machine::HeadlessDevice device;
  kit::HandOver handOver;
  sheetgen::Sheet sheet{device, handOver.block};
  device.printerTaking = "Room-12";
  device.type(" 3y  3y ");
  try {
    sheet.startSheet();
  } catch (const testing_machine::ScriptEnded&) {
  }
  EXPECT_EQ(testing_machine::rowText(sheet, 22), "   Worksheet 2 sent to Room-12 printer  ");
  EXPECT_EQ(testing_machine::rowText(sheet, 19).substr(0, 11), "   program.");
}

TEST(ReportFooter, countsTheKeptWorksheetsAndNamesTheLastPrinter) {
  testing_machine::TempFolder data;
  EXPECT_EQ(menu::printoutsFooter(data.path()),
            "Worksheets: none kept yet in " + (data.path() / "printouts").string() + "\n");

  const fs::path printouts = data.path() / "printouts";
  writeWhole(printouts / "2026-12-20_09-14-03.prn", "x");
  writeWhole(printouts / "2026-12-20_09-14-03.pdf", "x");
  writeWhole(printouts / "2026-12-20_09-20-00.prn", "x");
  writeWhole(printouts / platform::kSentLogName,
             "2026-12-20 09:14:03\tRoom-12\t5\ndamaged line\n2026-12-20 09:20:00\tLab\t6\n");
  const std::string footer = menu::printoutsFooter(data.path());
  EXPECT_TRUE(footer.starts_with("Worksheets: 2 kept in " + printouts.string() + ", the last on "))
      << footer;
  EXPECT_TRUE(footer.ends_with("\nSent to a printer: 2, the last to Lab on 2026-12-20 09:20:00\n"))
      << footer;
}

}  // namespace
