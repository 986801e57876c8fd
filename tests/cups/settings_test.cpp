// The printer choice on the command line and in the settings file, where it
// is remembered, and what the worksheet program and the report say of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "classfiles/printouts_note.h"
#include "classfiles/settings_file.h"
#include "menu/options.h"
#include "platform/desktop/cups_printer.h"
#include "sheetgen/sheet.h"
#include "tests/cups/private_cups.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;

using cups_test::readWhole;

using cups_test::writeWhole;

// Sets the time `file` was last changed to the local time `when`
// ("2026-12-20 09:20:00").
void changedAt(const fs::path& file, const char* when) {
  // strptime fills in just the fields its format names, so the struct starts zeroed instead of
  // holding whatever was on the stack.
  std::tm local{};
  ASSERT_NE(::strptime(when, "%Y-%m-%d %H:%M:%S", &local), nullptr) << when;
  // -1 lets mktime work out whether summer time holds on that date. The zero left by the
  // initializer would claim standard time and put a summer date an hour off.
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  // The first entry is the access time and the second the modification time, which is the one the
  // report looks at. Both get whole seconds.
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // A failed ASSERT returns from this helper alone: the calling test is marked as failed but goes
  // on.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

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
      // The words, in any case and for either option.
      {{"menu", "--printer", "NONE"}, true, "", false},
      {{"menu", "--printer", "Default"}, true, "default", false},
      {{"menu", "--printer-raw", "none"}, true, "", false},
      {{"menu", "--printer-raw", "DEFAULT"}, true, "default", true},
      // The next option is not a name.
      {{"menu", "--printer", "--mute"}, false, "", false},
      {{"menu", "--printer-raw", "--printer", "Room-12"}, false, "", false},
      // A name that reads as another: controls and characters that show nothing.
      {{"menu", "--printer", "Room-12\xe2\x80\x8b"}, false, "", false},  // zero-width space
      {{"menu", "--printer",
        "Room-\xc2\xad"
        "12"},
       false,
       "",
       false},                                                       // soft hyphen
      {{"menu", "--printer", "Room-12\xc2\x85"}, false, "", false},  // a C1 control
      {{"menu", "--printer", "Room-12\x7f"}, false, "", false},
      {{"menu", "--printer", "\xe2\x80\xaeRoom-12"}, false, "", false},  // right-to-left override
      {{"menu", "--printer", "Room\xe2\x80\x8f-12"}, false, "", false},  // right-to-left mark
      {{"menu", "--printer", "Room-12\xe2\x80\xa8"}, false, "", false},  // line separator
      {{"menu", "--printer", "Room\xe2\x81\xa0-12"}, false, "", false},  // word joiner
      {{"menu", "--printer", "\xef\xbb\xbfRoom-12"}, false, "", false},  // byte-order mark
      {{"menu", "--printer",
        "Room\xc2\xa0"
        "12"},
       false,
       "",
       false},                                                       // no-break space
      {{"menu", "--printer", "Room-12\xff"}, false, "", false},      // not UTF-8
      {{"menu", "--printer", "Room-12\xe2\x80"}, false, "", false},  // cut short
      {{"menu", "--printer-raw", "Sala-d\xc3\xa9-arte"}, true, "Sala-d\xc3\xa9-arte", true},
  };
  for (const auto& c : cases) {
    classfiles::Options options;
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

TEST(OptionErrors, sayWhatWasWrongWithOddCharactersWrittenOut) {
  const struct {
    std::vector<const char*> args;
    std::string error;
  } cases[] = {
      {{"menu", "--printer", "--mute"}, "--printer needs a value, not the option --mute"},
      {{"menu", "--printer-raw", "--csv"}, "--printer-raw needs a value, not the option --csv"},
      {{"menu", "--data", "--report"}, "--data needs a value, not the option --report"},
      {{"menu", "--paper", "--printer", "none"}, "--paper needs a value, not the option --printer"},
      {{"menu", "--printer", "Room-12\xe2\x80\x8b"},
       "--printer takes the name of a printer, not \"Room-12\\u200b\""},
      {{"menu", "--printer-raw", "Old\tDots\xc2\xad"},
       "--printer-raw takes the name of a printer, not \"Old\\u0009Dots\\u00ad\""},
      {{"menu", "--printer", "Room-12\xff"},
       "--printer takes the name of a printer, not \"Room-12\\xff\""},
      {{"menu", "--paper", "a4\xef\xbb\xbf"}, "--paper takes a4 or letter, not a4\\ufeff"},
      {{"menu", "--mute\xe2\x80\x8b"}, "unknown option --mute\\u200b"},
  };
  for (const auto& c : cases) {
    classfiles::Options options;
    std::string error;
    EXPECT_FALSE(
        menu::parseOptions(static_cast<int>(c.args.size()), c.args.data(), options, error));
    EXPECT_EQ(error, c.error);
  }
  // A folder that begins with dashes can still be given as a path.
  const char* args[] = {"menu", "--data", "./--lessons"};
  classfiles::Options options;
  std::string error;
  EXPECT_TRUE(menu::parseOptions(3, args, options, error)) << error;
}

TEST(SettingsFile, eachLineSetsOneSettingAndBadLinesAreSkippedWithTheirNumber) {
  ::setenv("HOME", "/home/teacher", 1);
  classfiles::Options options;
  const std::vector<std::string> problems = classfiles::applySettings(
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

  // A NUL would cut the folder's name short: the line is refused, the folder kept.
  classfiles::Options cut;
  cut.dataFolder = "/srv/class7";
  EXPECT_EQ(
      classfiles::applySettings(std::string("data = /srv/class7/notes\0/x\n", 28), "/etc", cut),
      std::vector<std::string>{"line 1: data holds a NUL character, which no folder name can"});
  EXPECT_EQ(cut.dataFolder, "/srv/class7");

  // The later printer line wins, and "none" is a choice too.
  classfiles::Options later;
  EXPECT_TRUE(
      classfiles::applySettings("printer-raw = Old-Dots\nprinter = none\n", "/etc", later).empty());
  EXPECT_EQ(later.printer, "");
  EXPECT_FALSE(later.printerRaw);
}

TEST(SettingsFile, takesNoneAndDefaultInAnyCaseSkipsAByteOrderMarkAndShowsOddCharacters) {
  const struct {
    std::string text;
    std::string printer;
    bool raw;
    std::string paper;
    std::vector<std::string> problems;
  } cases[] = {
      {"printer = Room-12\nprinter-raw = None\n", "", false, "letter", {}},
      {"printer-raw = DEFAULT\n", "default", true, "letter", {}},
      {"printer = Default\n", "default", false, "letter", {}},
      {"\xef\xbb\xbfpaper = a4\r\nprinter = Room-12\r\n", "Room-12", false, "a4", {}},
      {"printer = Room-12\xe2\x80\x8b\n",
       "",
       false,
       "letter",
       {"line 1: printer takes the name of a printer, not \"Room-12\\u200b\""}},
      {"pap\xc2\xad"
       "er = a4\n",
       "",
       false,
       "letter",
       {"line 1: no setting is called \"pap\\u00ader\""}},
  };
  for (const auto& c : cases) {
    classfiles::Options options;
    EXPECT_EQ(classfiles::applySettings(c.text, "/etc/xdg/fractions", options), c.problems)
        << c.text;
    EXPECT_EQ(options.printer, c.printer) << c.text;
    EXPECT_EQ(options.printerRaw, c.raw) << c.text;
    EXPECT_EQ(options.paper, c.paper) << c.text;
  }
}

TEST(SettingsFile, aRelativeDataFolderIsInTheFilesFolderButOnTheCommandLineInTheCurrentOne) {
  ::setenv("HOME", "/home/teacher", 1);
  const struct {
    std::string value;
    fs::path folder;
  } cases[] = {
      {"class7", "/etc/xdg/fractions/class7"},
      {"../lessons/class7", "/etc/xdg/fractions/../lessons/class7"},
      {"/srv/class7", "/srv/class7"},
      {"~/class7", "/home/teacher/class7"},
  };
  for (const auto& c : cases) {
    classfiles::Options options;
    EXPECT_TRUE(
        classfiles::applySettings("data = " + c.value, "/etc/xdg/fractions", options).empty());
    EXPECT_EQ(options.dataFolder, c.folder) << c.value;
  }

  // Read from its file, wherever the launcher starts.
  testing_machine::TempFolder config;
  testing_machine::TempFolder elsewhere;
  const fs::path file = config.path() / "fractions" / "settings";
  writeWhole(file, "data = class7\n");
  const fs::path started = fs::current_path();
  fs::current_path(elsewhere.path());
  classfiles::Options fromFile;
  const classfiles::SettingsFileRead read = classfiles::applySettingsFile(file, fromFile);
  EXPECT_TRUE(read.read);
  EXPECT_EQ(fromFile.dataFolder, config.path() / "fractions" / "class7");
  const char* args[] = {"menu", "--data", "class7"};
  std::string error;
  ASSERT_TRUE(menu::parseOptions(3, args, fromFile, error)) << error;
  EXPECT_EQ(fromFile.dataFolder, "class7") << "as a shell user expects";
  fs::current_path(started);
}

// Sets the variables that say where the settings are for one test, and puts
// back what was there.
class Environment {
 public:
  // A null value removes the variable and an empty string sets it to nothing, two cases the tests
  // tell apart. List a name once: a second entry would save the value the first had just set, and
  // that would be what is left at the end.
  explicit Environment(const std::vector<std::pair<const char*, const char*>>& values) {
    for (const auto& [name, value] : values) {
      const char* before = std::getenv(name);
      // The old value is copied before the variable is changed, because the pointer from getenv
      // may no longer be good after setenv. An empty optional records that the variable was not
      // set at all, which is not the same as being set to an empty text.
      saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
      if (value == nullptr)
        ::unsetenv(name);
      else
        ::setenv(name, value, 1);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
  }
  // A copy would put the saved values back a second time, perhaps over changes made in between.
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  // The names are kept as bare pointers, so the strings passed in must outlive the object;
  // literals do.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(SettingsFiles, theRoomsComeFirstTheFirstListedLastAndOnlyAbsoluteFoldersCount) {
  const struct {
    const char* dirs;
    const char* home;
    std::vector<std::string> files;
  } cases[] = {
      {nullptr, nullptr, {"/etc/xdg", "/home/pat/.config"}},
      {"", "", {"/etc/xdg", "/home/pat/.config"}},
      {"/srv/room:/etc/xdg", "/cfg", {"/etc/xdg", "/srv/room", "/cfg"}},
      // Relative folders name a different place in each folder the launcher starts in.
      {"room:/etc/xdg::./x", "cfg", {"/etc/xdg", "/home/pat/.config"}},
      {"lab", "./cfg", {"/home/pat/.config"}},
      {"/srv/room:/srv/room", "/srv/room", {"/srv/room"}},
  };
  for (const auto& c : cases) {
    const Environment environment(
        {{"XDG_CONFIG_DIRS", c.dirs}, {"XDG_CONFIG_HOME", c.home}, {"HOME", "/home/pat"}});
    std::vector<fs::path> expected;
    for (const std::string& folder : c.files)
      expected.push_back(fs::path(folder) / "fractions" / "settings");
    EXPECT_EQ(classfiles::settingsFilesToRead(), expected) << (c.dirs ? c.dirs : "(unset)");
    EXPECT_EQ(classfiles::settingsFilePath(), expected.back()) << (c.home ? c.home : "(unset)");
  }
}

TEST(SettingsFile, theCommandLineWinsOverTheFile) {
  testing_machine::TempFolder config;
  const fs::path file = config.path() / "fractions" / "settings";
  writeWhole(file, "paper = a4\nprinter = Room-12\ndata = /srv/lessons\n");
  classfiles::Options options;
  EXPECT_TRUE(classfiles::applySettingsFile(file, options).problems.empty());
  const char* args[] = {"menu", "--paper", "letter", "--printer", "none"};
  std::string error;
  ASSERT_TRUE(menu::parseOptions(5, args, options, error)) << error;
  EXPECT_EQ(options.paper, "letter");
  EXPECT_EQ(options.printer, "");
  EXPECT_EQ(options.dataFolder, "/srv/lessons");

  classfiles::Options none;
  EXPECT_TRUE(classfiles::applySettingsFile(config.path() / "missing", none).problems.empty());
  EXPECT_EQ(none.paper, "letter");
}

TEST(SettingsFile, rememberingThePrinterKeepsEveryOtherLineAndReplacesTheChoiceInPlace) {
  testing_machine::TempFolder config;
  const fs::path file = config.path() / "fractions" / "settings";
  classfiles::Options room;
  room.printer = "Room-12";
  ASSERT_TRUE(classfiles::rememberPrinter(file, room).ok());
  const std::string made = readWhole(file);
  EXPECT_TRUE(made.starts_with("# ")) << made;
  EXPECT_TRUE(made.ends_with("\nprinter = Room-12\n")) << made;

  writeWhole(file,
             "# lab\npaper = a4\nprinter = Room-12\ndata = /srv/lessons\nprinter-raw = Old\n");
  classfiles::Options raw;
  raw.printer = "Old-Dots";
  raw.printerRaw = true;
  ASSERT_TRUE(classfiles::rememberPrinter(file, raw).ok());
  EXPECT_EQ(readWhole(file), "# lab\npaper = a4\nprinter-raw = Old-Dots\ndata = /srv/lessons\n");

  classfiles::Options none;
  ASSERT_TRUE(classfiles::rememberPrinter(file, none).ok());
  classfiles::Options back;
  EXPECT_TRUE(classfiles::applySettingsFile(file, back).problems.empty());
  EXPECT_EQ(back.printer, "");
  EXPECT_EQ(back.paper, "a4");
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
      << "nothing is left beside it";
}

TEST(SettingsFile, rememberingThePrinterKeepsAByteOrderMarkAndTheFilesPermissions) {
  testing_machine::TempFolder config;
  const fs::path file = config.path() / "settings";
  writeWhole(file, "\xef\xbb\xbfprinter = Old\npaper = a4\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  classfiles::Options room;
  room.printer = "Room-12";
  ASSERT_TRUE(classfiles::rememberPrinter(file, room).ok());
  EXPECT_EQ(readWhole(file), "\xef\xbb\xbfprinter = Room-12\npaper = a4\n");
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// What may stand at the settings file's name and is no settings file to read
// or replace: each is said, waited on by nothing, and left as it was.
struct UnfitSettings {
  const char* what;
  // A plain function pointer, so the lambdas in the table can capture nothing and get the path as
  // their argument.
  void (*make)(const fs::path& file);
  // The text expected twice: alone as the problem when reading, and inside the message when the
  // printer is to be remembered.
  const char* reason;
};

TEST(SettingsFile, aFileThatCannotBeReadWholeIsSaidAndNeverReplaced) {
  const UnfitSettings cases[] = {
      {"a folder", [](const fs::path& file) { fs::create_directories(file / "inside"); },
       "it is a folder, not a plain file"},
      {"a named pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       "it is a named pipe, not a plain file"},
      {"a link to a device that never ends",
       [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
       "it is a device, not a plain file"},
      {"a plain file whose reads fail",
       [](const fs::path& file) { fs::create_symlink("/proc/self/mem", file); },
       "it cannot be read: Input/output error"},
      {"a file of 200 MB",
       [](const fs::path& file) {
         writeWhole(file, "data = /srv/class7\n");
         fs::resize_file(file, 200u << 20);
       },
       "it is 209715200 bytes long, and at most 65536 are read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_machine::TempFolder config;
    const fs::path file = config.path() / "settings";
    c.make(file);
    const auto before = fs::symlink_status(file);

    classfiles::Options options;
    const classfiles::SettingsFileRead read = classfiles::applySettingsFile(file, options);
    EXPECT_FALSE(read.read);
    EXPECT_EQ(read.problems, std::vector<std::string>{c.reason});
    EXPECT_TRUE(options.dataFolder.empty());

    options.printer = "Room-12";
    const platform::Result<void> remembered = classfiles::rememberPrinter(file, options);
    ASSERT_FALSE(remembered);
    EXPECT_EQ(remembered.reason(), file.string() + ": " + c.reason + "; it is left as it was");
    EXPECT_EQ(fs::symlink_status(file).type(), before.type());
    if (before.type() == fs::file_type::regular) {
      EXPECT_EQ(fs::file_size(file), 200u << 20);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(config.path()), fs::directory_iterator()), 1)
        << "nothing is left beside it";
  }
}

// GCC 12 at -O2 takes the strings of this table's aggregates for
// uninitialized (a known false positive of its -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(PrintNote, saysWhereEachWorksheetWentInTheRoomItHas) {
  const struct {
    int worksheet;
    platform::PrintOutcome outcome;
    std::vector<std::string> note;
  } cases[] = {
      {3, {true, "Room-12"}, {"Worksheet 3 sent to Room-12 printer"}},
      {3, {true, ""}, {"Worksheet 3 kept in printouts"}},
      {1, {false, "Room-12"}, {"Worksheet 1 sent to Room-12 printer"}},
      {12, {false, ""}, {"Worksheet 12 was not kept"}},
      {2, {true, "Sala-d\xc3\xa9-arte"}, {"Worksheet 2 sent to Sala-d\x82-arte"}},
      {5,
       {true,
        "K\xc3\xbc"
        "che-3"},
       {"Worksheet 5 sent to K\x81"
        "che-3 printer"}},
      {6, {true, "Sala-\xe2\x82\xac"}, {"Worksheet 6 sent to Sala-? printer"}},
      {1, {true, "Lab_3.old-laser"}, {"Worksheet 1 sent to Lab_3.old-laser"}},
      {12, {true, "Room-12-very-long-colour"}, {"Worksheet 12 sent to Room-1...colour"}},
      {4, {true, std::string(100, 'Q')}, {"Worksheet 4 sent to QQQQQQQ...QQQQQQ"}},
      {3, {true, "", true}, {"Worksheet 3 opened in", "the print dialog"}},
      {12, {false, "", true}, {"Worksheet 12 opened in", "the print dialog"}},
      // Held by a paused printer's queue: it prints when the printer goes on.
      {3,
       {true, "Room-12", false, true},
       {"Worksheet 3 waits in Room-12's", "queue: the printer is paused"}},
      {12,
       {true, "Room-12-very-long-colour", false, true},
       {"Worksheet 12 waits in Room-1...our's", "queue: the printer is paused"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sheetgen::printNoteFor(c.worksheet, c.outcome), c.note);
}
#pragma GCC diagnostic pop

// A worksheet is the signed-in pupil's as the record file keeps them: the
// name cut to 7 letters and the number to 15, in UTF-8 for the queue.
TEST(PrintOwner, isThePupilAsTheRecordFileKeepsThem) {
  const struct {
    const char* name;
    const char* key;
    std::string owner;
  } cases[] = {
      {"Zo\x89", "7A", "Zo\xc3\xab (7A)"},
      {"Christopher", "2026-7B-0001-extra", "Christo (2026-7B-0001-ex)"},
      {"Ann", "", "Ann"},
      {"Ann Lee", "7 ", "Ann Lee (7)"},
  };
  for (const auto& c : cases) {
    kit::SharedBlock block;
    block.studentNames[1] = c.name;
    block.studentKeys[1] = c.key;
    EXPECT_EQ(sheetgen::printOwnerOf(block), c.owner) << c.name;
  }
}

TEST(PrintNote, theStartScreenShowsItOnRowTwentyTwoOnceASheetIsPrinted) {
  testing_machine::HeadlessDevice device;
  kit::HandOver handOver;
  sheetgen::Sheet sheet{device, handOver.block};
  device.printerTaking = "Room-12";
  // The script is fixed in advance; when it runs out, the device throws ScriptEnded, which takes
  // the program out of its wait for keys.
  device.type(" 3y  3y ");
  try {
    sheet.startSheet();
  } catch (const testing_machine::ScriptEnded&) {
  }
  // The row has 40 columns: three blanks, the note's 35 characters and two blanks.
  EXPECT_EQ(testing_machine::rowText(sheet, 22), "   Worksheet 2 sent to Room-12 printer  ");
  EXPECT_EQ(testing_machine::rowText(sheet, 19).substr(0, 11), "   program.");
}

TEST(ReportFooter, countsTheKeptWorksheetsAndNamesTheLastPrinter) {
  testing_machine::TempFolder data;
  EXPECT_EQ(classfiles::printoutsFooter(data.path()),
            "Worksheets: none kept yet in " + (data.path() / "printouts").string() + "\n");

  const fs::path printouts = data.path() / "printouts";
  // The last is the newest .prn by its time on the disk, whatever its name;
  // the PDF, written after it, does not count.
  const struct {
    const char* name;
    const char* changed;
  } files[] = {
      {"2026-12-20_09-20-00.prn", "2026-12-20 09:20:00"},
      {"2026-12-20_09-14-03.prn", "2026-12-20 09:14:03"},
      {"2026-12-20_09-20-00.pdf", "2026-12-20 09:20:07"},
  };
  for (const auto& file : files) {
    writeWhole(printouts / file.name, "x");
    changedAt(printouts / file.name, file.changed);
  }
  writeWhole(printouts / platform::kSentLogName,
             "2026-12-20 09:14:03\tRoom-12\t5\ndamaged line\n2026-12-20 09:20:00\tLab\t6\n");
  EXPECT_EQ(classfiles::printoutsFooter(data.path()),
            "Worksheets: 2 kept in " + printouts.string() +
                ", the last on 2026-12-20 09:20:00\n"
                "Sent to a printer: 2, the last to Lab on 2026-12-20 09:20:00\n");
}

TEST(ReportFooter, inAStoreWithoutFileTimesTheLastIsTheLatestName) {
  const struct {
    const char* what;
    std::vector<std::string> names;
    std::string line;
  } cases[] = {
      {"nothing kept", {}, "Worksheets: none kept yet in this browser\n"},
      {"only what is no printout",
       {"sent.log", "2026-12-20_09-14-03.pdf"},
       "Worksheets: none kept yet in this browser\n"},
      {"the second job of a second is later than the first, whatever the order listed",
       {"2026-12-20_09-20-00_002.prn", "2026-12-21_08-00-00.pdf", "2026-12-20_09-14-03.prn",
        "2026-12-20_09-20-00.prn"},
       "Worksheets: 3 kept in this browser, the last on 2026-12-20 09:20:00\n"},
      {"a name of another form counts but tells no time",
       {"2026-12-20_09-14-03.prn", "9999-99-99.prn", "notes.prn"},
       "Worksheets: 3 kept in this browser, the last on 2026-12-20 09:14:03\n"},
      {"none tells a time", {"notes.prn"}, "Worksheets: 1 kept in this browser\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(classfiles::keptWorksheetsLine(c.names, "this browser"), c.line);
  }
}

}  // namespace
