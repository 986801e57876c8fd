// The launcher's options as both mains fill them: the page's address gives
// the same options the command line does, and the command line wins over the
// settings file, which a hand-back leaves unread.
#include "wiring/launcher_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "menu/options.h"
#include "tests/machine.h"

namespace {

using testing_machine::ScopedVariable;

TEST(LauncherStart, theAddressGivesTheSameOptionsAsTheCommandLine) {
  const struct {
    std::map<std::string, std::string> address;
    std::vector<const char*> commandLine;
  } cases[] = {
      {{}, {"fractions"}},
      {{{"paper", "a4"}}, {"fractions", "--paper", "a4"}},
      // A paper the lessons do not know is the default, not a page that stops.
      {{{"paper", "A5"}}, {"fractions"}},
      {{{"mute", ""}, {"slow-speech", ""}}, {"fractions", "--mute", "--slow-speech"}},
      {{{"fast-speech", ""}}, {"fractions", "--fast-speech"}},
      {{{"speech", "1"}, {"paper", "a4"}}, {"fractions", "--speech", "--paper", "a4"}},
  };
  for (const auto& c : cases) {
    const wiring::LauncherStart fromAddress =
        wiring::launcherFromAddress([&](const char* name) -> std::optional<std::string> {
          const auto found = c.address.find(name);
          if (found == c.address.end()) return std::nullopt;
          return found->second;
        });
    const wiring::LauncherStart fromCommandLine = wiring::launcherFromCommandLine(
        static_cast<int>(c.commandLine.size()), c.commandLine.data(), false, {});
    ASSERT_EQ(fromAddress.error, "");
    ASSERT_EQ(fromCommandLine.error, "");
    const kit::Settings page = wiring::startSettings(fromAddress.options);
    const kit::Settings desktop = wiring::startSettings(fromCommandLine.options);
    EXPECT_EQ(page.paper, desktop.paper) << c.commandLine.size();
    EXPECT_EQ(page.soundOff, desktop.soundOff);
    EXPECT_EQ(page.speech, desktop.speech);
    EXPECT_EQ(page.slowSpeech, desktop.slowSpeech);
    EXPECT_EQ(page.fastSpeech, desktop.fastSpeech);
  }
}

TEST(LauncherStart, theCommandLineWinsOverTheSettingsFileWhichAHandBackLeavesUnread) {
  testing_machine::TempFolder folder;
  const std::filesystem::path settings = folder.path() / "settings";
  std::ofstream(settings) << "paper = a4\nprinter = Room-12\nwhat = ever\n";
  const std::vector<const char*> args = {"fractions", "--paper", "letter"};

  const wiring::LauncherStart fresh = wiring::launcherFromCommandLine(
      static_cast<int>(args.size()), args.data(), false, {settings});
  EXPECT_EQ(fresh.options.paper, "letter");
  EXPECT_EQ(fresh.options.printer, "Room-12");
  ASSERT_EQ(fresh.warnings.size(), 1u);
  EXPECT_NE(fresh.warnings[0].find("line 3"), std::string::npos) << fresh.warnings[0];
  // A file other than the user's own is the room's: the technician has the
  // details, the pupil one line that cannot be mended at their desk.
  EXPECT_EQ(fresh.roomNotes, std::vector<std::string>{"Room settings: " + settings.string() +
                                                      ": line 3: no setting is called \"what\""});
  EXPECT_EQ(wiring::screenNotes(fresh), std::vector<std::string>{wiring::kRoomFaultLine});

  const std::vector<const char*> none = {"fractions"};
  const wiring::LauncherStart back =
      wiring::launcherFromCommandLine(static_cast<int>(none.size()), none.data(), true, {settings});
  EXPECT_EQ(back.options.paper, "letter");
  EXPECT_EQ(back.options.printer, "");
  EXPECT_TRUE(back.warnings.empty());
  EXPECT_TRUE(back.notes.empty());

  const std::vector<const char*> bad = {"fractions", "--colour"};
  EXPECT_NE(
      wiring::launcherFromCommandLine(static_cast<int>(bad.size()), bad.data(), false, {settings})
          .error,
      "");
}

// Files are passed weakest first, and a later one replaces only the settings it names. So paper =
// a4 lasts from the first file read, although two more files and the command line follow it.
TEST(LauncherStart, theRoomsFilesThenTheUsersThenTheCommandLineEachWinSettingBySetting) {
  testing_machine::TempFolder folder;
  const std::filesystem::path later = folder.path() / "site" / "settings";
  const std::filesystem::path first = folder.path() / "room" / "settings";
  const std::filesystem::path missing = folder.path() / "nowhere" / "settings";
  const std::filesystem::path own = folder.path() / "pat" / "settings";
  // An ofstream does not create folders, and its failure would pass in silence. The folder of the
  // missing file is left out on purpose.
  for (const auto& file : {later, first, own})
    std::filesystem::create_directories(file.parent_path());
  std::ofstream(later) << "paper = a4\nprinter = Far-Away\ndata = /srv/old\n";
  std::ofstream(first) << "data = class7\nprinter = Room-12\n";
  std::ofstream(own) << "printer-raw = Old-Dots\n";
  const std::vector<const char*> args = {"fractions", "--mute"};

  const wiring::LauncherStart start = wiring::launcherFromCommandLine(
      static_cast<int>(args.size()), args.data(), false, {later, first, missing, own});
  EXPECT_EQ(start.error, "");
  EXPECT_TRUE(start.warnings.empty());
  EXPECT_EQ(start.options.paper, "a4");
  // A relative data folder counts from the folder of the settings file that names it, here room,
  // and not from the working directory. It also replaces /srv/old from the weaker file.
  EXPECT_EQ(start.options.dataFolder, folder.path() / "room" / "class7");
  // printer and printer-raw fill the same option: Far-Away gives way to Room-12, and that to
  // Old-Dots, with printerRaw telling which of the two keys won.
  EXPECT_EQ(start.options.printer, "Old-Dots");
  EXPECT_TRUE(start.options.printerRaw);
  // Stays false although a printer is set, since it came from a file and the command line holds
  // only --mute.
  EXPECT_FALSE(start.options.printerGiven);
  EXPECT_TRUE(start.options.sound.soundOff);
  // A file that does not exist is passed over without a warning and is not listed as read.
  const std::vector<std::filesystem::path> read = {later, first, own};
  EXPECT_EQ(start.settingsRead, read);
}

// A quiet classroom is set up once: the room's file and the user's set the
// sound as the switches do, and the room may lock it off.
TEST(LauncherStart, theSettingsFilesSetTheSoundAndMayLockItOff) {
  struct Case {
    const char* room;
    const char* own;
    bool soundOff, speech, slowSpeech, locked;
    const char* note;  // "" for none
    bool fastSpeech = false;
  };
  const Case cases[] = {
      {"mute = yes\nsound-locked = yes\n", "", true, false, false, true, ""},
      {"speech = yes\n", "speech = no\n", false, false, false, false, ""},
      {"slow-speech = yes\n", "", false, true, true, false, ""},
      {"fast-speech = yes\n", "", false, true, false, false, "", true},
      // The later file's pace ends the earlier's.
      {"slow-speech = yes\n", "fast-speech = yes\n", false, true, false, false, "", true},
      {"mute = yes\n", "mute = no\n", false, false, false, false, ""},
      {"mute = loud\n", "", false, false, false, false, "line 1: mute takes yes or no, not loud"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    testing_machine::TempFolder folder;
    const std::filesystem::path room = folder.path() / "room";
    const std::filesystem::path own = folder.path() / "own";
    std::ofstream(room) << c.room;
    std::ofstream(own) << c.own;
    const std::vector<const char*> args = {"fractions"};
    const wiring::LauncherStart start = wiring::launcherFromCommandLine(
        static_cast<int>(args.size()), args.data(), false, {room, own});
    const kit::Settings settings = wiring::startSettings(start.options);
    EXPECT_EQ(settings.soundOff, c.soundOff);
    EXPECT_EQ(settings.speech, c.speech);
    EXPECT_EQ(settings.slowSpeech, c.slowSpeech);
    EXPECT_EQ(settings.fastSpeech, c.fastSpeech);
    EXPECT_EQ(settings.soundLocked, c.locked);
    EXPECT_EQ(start.roomNotes,
              *c.note == '\0'
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{"Room settings: " + room.string() + ": " + c.note});
  }
}

// What the room's file locks holds against the user's own file and the
// command line, and each setting held is told to the technician alone.
TEST(LauncherStart, whatTheRoomLocksHoldsAgainstTheUsersFileAndTheCommandLine) {
  struct Case {
    const char* room;
    const char* own;
    std::vector<const char*> args;
    bool soundOff, soundLocked;
    const char* printer;
    std::vector<std::string> held;  // "mute: own" or "printer: command line"
    bool fault;
  };
  const Case cases[] = {
      // The room's quiet: neither the user's file nor a switch brings sound back.
      {"mute = yes\nsound-locked = yes\n",
       "mute = no\nsound-locked = no\n",
       {"fractions"},
       true,
       true,
       "",
       {"mute: own", "sound-locked: own"},
       false},
      {"mute = yes\nlocked = mute\n", "", {"fractions"}, true, false, "", {}, false},
      // A lock the user's file sets would be the user's: refused.
      {"mute = yes\n", "locked = mute\nmute = no\n", {"fractions"}, false, false, "", {}, true},
      // A printer the room locks is neither overridden nor remembered.
      {"printer = Room-12\nlocked = printer\n",
       "printer = none\n",
       {"fractions", "--printer-raw", "Lab-3"},
       false,
       false,
       "Room-12",
       {"printer: own", "printer: command line"},
       false},
      {"printer = Room-12\n", "", {"fractions", "--printer", "none"}, false, false, "", {}, false},
      // Either pace's name locks the pace: the slower one stays.
      {"slow-speech = yes\nlocked = fast-speech\n",
       "fast-speech = yes\n",
       {"fractions", "--fast-speech"},
       false,
       false,
       "",
       {"fast-speech: own", "fast-speech: command line"},
       false},
      {"locked = volume\n", "", {"fractions"}, false, false, "", {}, true},
  };
  testing_machine::TempFolder folder;
  const std::filesystem::path config = folder.path() / "config";
  const std::filesystem::path room = folder.path() / "room" / "settings";
  const std::filesystem::path own = config / "fractions" / "settings";
  std::filesystem::create_directories(room.parent_path());
  std::filesystem::create_directories(own.parent_path());
  ScopedVariable home("XDG_CONFIG_HOME", config.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.room) + "|" + c.own);
    std::ofstream(room) << c.room;
    std::ofstream(own) << c.own;
    const wiring::LauncherStart start = wiring::launcherFromCommandLine(
        static_cast<int>(c.args.size()), c.args.data(), false, {room, own});
    ASSERT_EQ(start.error, "");
    EXPECT_EQ(start.options.sound.soundOff, c.soundOff);
    EXPECT_EQ(start.options.sound.soundLocked, c.soundLocked);
    EXPECT_EQ(start.options.printer, c.printer);
    if (std::string(c.room).find("locked = fast-speech") != std::string::npos) {
      EXPECT_TRUE(start.options.sound.slowSpeech);
      EXPECT_FALSE(start.options.sound.fastSpeech);
    }
    if (std::string(c.room).find("locked = printer") != std::string::npos) {
      EXPECT_FALSE(start.options.printerRaw);
      EXPECT_FALSE(start.options.printerGiven);
    }
    std::vector<std::string> held;
    for (const std::string& note : start.roomNotes) {
      const std::size_t locked = note.find(" is locked");
      if (locked == std::string::npos) continue;
      held.push_back(note.substr(15, locked - 15) +
                     (note.find(own.string()) != std::string::npos ? ": own" : ": command line"));
    }
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(start.roomFaulty || !start.notes.empty(), c.fault);
    // Nothing of the locks reaches the pupil's screen.
    for (const std::string& note : wiring::screenNotes(start))
      EXPECT_EQ(note.find("locked,"), std::string::npos) << note;
  }
}

// The room's class server, its class and its CA travel on to the drills;
// locked, the pupil's own file and the command line cannot send the class's
// results elsewhere; an address that is no server's is skipped and said.
TEST(LauncherStart, theRoomsClassServerTravelsOnAndItsLockHoldsAgainstThePupil) {
  testing_machine::TempFolder folder;
  const std::filesystem::path config = folder.path() / "config";
  const std::filesystem::path room = folder.path() / "room" / "settings";
  const std::filesystem::path own = config / "fractions" / "settings";
  std::filesystem::create_directories(room.parent_path());
  std::filesystem::create_directories(own.parent_path());
  ScopedVariable home("XDG_CONFIG_HOME", config.string());
  ScopedVariable data("XDG_DATA_HOME", (folder.path() / "data").string());
  std::ofstream(room) << "server = https://lessons.school.example/\nclass = 7B\n"
                         "server-ca = school-ca.pem\nlocked = server, class\n";
  std::ofstream(own) << "server = https://elsewhere.example/\n";
  const std::vector<const char*> args = {"fractions", "--class", "8C"};
  const wiring::LauncherStart start = wiring::launcherFromCommandLine(
      static_cast<int>(args.size()), args.data(), false, {room, own});
  ASSERT_EQ(start.error, "");
  const kit::Settings settings = wiring::startSettings(start.options);
  EXPECT_EQ(settings.server, "https://lessons.school.example/");
  EXPECT_EQ(settings.classCode, "7B");
  EXPECT_EQ(settings.serverCa, (folder.path() / "room" / "school-ca.pem").string());
  EXPECT_EQ(start.roomNotes.size(), 2u);
  // The pupil's own folder, apart from the records a lab without a server keeps.
  EXPECT_EQ(menu::dataFolderFor(start.options, false),
            folder.path() / "data" / "fractions" / menu::kClassServerFolder);

  // Unlocked, the command line wins as for any setting.
  std::ofstream(room) << "server = https://lessons.school.example/\n";
  const std::vector<const char*> elsewhere = {"fractions", "--server", "http://127.0.0.1:8640/"};
  EXPECT_EQ(
      wiring::startSettings(wiring::launcherFromCommandLine(static_cast<int>(elsewhere.size()),
                                                            elsewhere.data(), false, {room, own})
                                .options)
          .server,
      "http://127.0.0.1:8640/");

  const struct {
    const char* line;
    const char* problem;
  } bad[] = {
      {"server = ftp://lessons.school.example/", "starts with https://"},
      {"server = https://teacher:secret@lessons.school.example/", "user or a password"},
      {"server = https://lessons.school.example/?class=7B", "query"},
      {"class = 7B/../8C", "class takes a class's code"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.line);
    std::ofstream(room) << c.line << "\n";
    std::ofstream(own) << "";
    const std::vector<const char*> none = {"fractions"};
    const wiring::LauncherStart refused = wiring::launcherFromCommandLine(
        static_cast<int>(none.size()), none.data(), false, {room, own});
    EXPECT_EQ(wiring::startSettings(refused.options).server, "");
    ASSERT_EQ(refused.roomNotes.size(), 1u);
    EXPECT_NE(refused.roomNotes[0].find(c.problem), std::string::npos) << refused.roomNotes[0];
  }
}

}  // namespace
