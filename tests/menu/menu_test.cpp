#include "menu/menu.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "classfiles/records.h"
#include "menu/content.h"
#include "menu/pixel_art.h"
#include "platform/data_folder.h"
#include "tests/lesson_menu.h"
#include "tests/machine.h"
#include "tests/menu/menu_fixture.h"

namespace {

using lesson_menu::keyFor;
using menu_testing::MenuRun;
using testing_machine::kBackspace;
using testing_machine::kEnter;
using testing_machine::kEsc;

class TextField : public MenuRun {
 protected:
  // Plays `keys` into a fresh field; returns what it holds afterwards.
  std::string typeInto(classfiles::FieldKind kind, int limit, const std::string& keys) {
    device.script.clear();
    device.beeps.clear();
    for (char c : keys) device.typeKey(std::string(1, c));
    launcher.fieldText.clear();
    launcher.fieldKind = kind;
    launcher.fieldLimit = limit;
    launcher.fieldRow = 15;
    launcher.fieldColumn = 6;
    launcher.fieldAccepted = false;
    try {
      launcher.readField();
    } catch (testing_machine::ScriptEnded&) {
    }
    return launcher.fieldText;
  }
};

TEST_F(TextField, editsAndRefusesByKind) {
  using classfiles::FieldKind;
  struct Case {
    const char* what;
    FieldKind kind;
    int limit;
    std::string keys;
    std::string text;
    std::size_t beeps;
  };
  const Case cases[] = {
      {"backspace rubs out", FieldKind::Name, 20, "Sax" + kBackspace + "m\r", "Sam", 0},
      {"backspace on empty beeps", FieldKind::Name, 20, kBackspace + "Al\r", "Al", 1},
      {"name limit", FieldKind::Name, 20, std::string(22, 'a') + "\r", std::string(20, 'a'), 2},
      {"name takes blank, hyphen, apostrophe", FieldKind::Name, 20, "Mary-Ann O'Neil\r",
       "Mary-Ann O'Neil", 0},
      {"name refuses digits and signs", FieldKind::Name, 20, "S4m!\r", "Sm", 2},
      {"name takes code page letters", FieldKind::Name, 20, "Ren\x82\r", "Ren\x82", 0},
      {"name takes full stops", FieldKind::Name, 20, "J.R.\r", "J.R.", 0},
      {"name refuses code page signs", FieldKind::Name, 20, "Al\x9c\xdb\r", "Al", 2},
      {"leading blank refused, trailing dropped", FieldKind::Name, 20, " Bo  \r", "Bo", 1},
      {"empty name not taken", FieldKind::Name, 20, "\rX\r", "X", 1},
      {"key takes digits and signs", FieldKind::Key, 15, "7B-4/!\r", "7B-4/!", 0},
      {"key limit", FieldKind::Key, 15, std::string(16, '9') + "\r", std::string(15, '9'), 1},
      {"empty key taken", FieldKind::Key, 15, "\r", "", 0},
      {"arrow-like control keys refused", FieldKind::Key, 15, "\t1\r", "1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(typeInto(c.kind, c.limit, c.keys), c.text);
    EXPECT_TRUE(launcher.fieldAccepted);
    EXPECT_EQ(device.beeps.size(), c.beeps);
  }
}

TEST_F(TextField, showsTheTextAsTypedAndEscLeaves) {
  typeInto(classfiles::FieldKind::Name, 20, "Sam");
  EXPECT_EQ(row(15).substr(5, 5), "Sam_ ");
  typeInto(classfiles::FieldKind::Name, 20, "Jo" + kEsc);
  EXPECT_FALSE(launcher.fieldAccepted);
  EXPECT_EQ(launcher.fieldText, "Jo");
}

TEST_F(TextField, scanCodeKeysBeep) {
  device.script.clear();
  device.typeKey(testing_machine::arrowLeft());
  device.type("A\r");
  launcher.fieldText.clear();
  // No ScriptEnded is caught here: the Enter must end the field before the keys run out, or the
  // test fails. Kind, limit and place are the launcher's own defaults.
  launcher.readField();
  EXPECT_EQ(launcher.fieldText, "A");
  EXPECT_EQ(device.beeps.size(), 1u);
}

TEST_F(MenuRun, signInThenDrillHandsOverTheStudentAndTheirProgress) {
  writeFile(platform::kRecordFileName,
            menu_testing::record("7B", "Sam", menu_testing::drillDigits(10, 8)));
  device.type(" Sam\r");
  run();
  // The key asked for is the student's own, not one a class shares.
  EXPECT_EQ(row(17).substr(3, 20), "Your student number:");
  EXPECT_EQ(row(19).substr(5, 33), "Your own: no one else may use it.");
  // Each run starts the launcher afresh, so the script types from the start.
  device.type(" Sam\r7B\r");
  run();
  EXPECT_NE(row(12).find("Hello, Sam!"), std::string::npos) << screen();
  device.type(keyFor("Improper fractions drill"));
  run();
  ASSERT_TRUE(finished);
  EXPECT_EQ(handedTo, "mixdrill");
  const auto sent = handedOver();
  ASSERT_TRUE(sent.ok()) << sent.reason();
  const kit::SharedBlock& block = sent->block;
  EXPECT_EQ(block.studentNames[1], "Sam");
  EXPECT_EQ(block.studentKeys[1], "7B");
  EXPECT_EQ(block.recordFileNames[1], platform::kRecordFileName);
  EXPECT_EQ(block.progress(3, 1, 1), 10);
  EXPECT_EQ(block.progress(3, 1, 2), 8);
  EXPECT_EQ(block.progress(3, 1, 5), 1);
  EXPECT_EQ(block.progress(1, 1, 5), 3);
  kit::SharedBlock expected;
  menu::fillLauncherEntries(expected);
  EXPECT_EQ(block.digitPictures, expected.digitPictures);
  EXPECT_EQ(block.praisePhrases, expected.praisePhrases);
}

TEST_F(MenuRun, escGoesBackOneStep) {
  // Esc at the key goes back to the name, both kept as typed; Esc there to
  // the title, and Esc at the title ends the launcher. Each run starts the
  // launcher afresh, so each script types from the start.
  const std::string toTheKey = " Sam\r7B" + kEsc;
  device.type(toTheKey);
  run();
  // The name field is on row 15 and the number field on row 18; the cursor after the text shows
  // which of them is being typed in.
  EXPECT_EQ(row(15).substr(5, 4), "Sam_");
  device.type(toTheKey + "\r");
  run();
  EXPECT_EQ(row(18).substr(5, 3), "7B_");
  device.type(toTheKey + kEsc);
  run();
  EXPECT_NE(screen().find("Welcome"), std::string::npos) << screen();
  EXPECT_FALSE(finished);
  device.type(toTheKey + kEsc + kEsc);
  run();
  EXPECT_TRUE(finished);
  // An empty handedTo together with `finished` means the program ended; a lesson's name there
  // would mean it handed over.
  EXPECT_EQ(handedTo, "");
}

TEST_F(MenuRun, aHandedBackStudentSeesTheLessonMenu) {
  handOver.block.studentNames[1] = "Ann";
  handOver.block.studentKeys[1] = "4";
  device.type(keyFor("Reducing fractions worksheets"));
  run();
  EXPECT_EQ(handedTo, "sheetgen");
  EXPECT_EQ(handedOver()->block.studentNames[1], "Ann");
}

TEST_F(MenuRun, lessonMenuBeepsAtOtherKeysAndQuits) {
  handOver.block.studentNames[1] = "Ann";
  const std::string pastTheLast = std::to_string(std::stoi(lesson_menu::lastKey()) + 1);
  device.type("0 " + pastTheLast + "a");
  run();
  EXPECT_EQ(device.beeps.size(), 4u);
  EXPECT_NE(screen().find(lesson_menu::prompt()), std::string::npos) << screen();
  device.type(keyFor("Quit"));
  run();
  EXPECT_TRUE(finished);
  EXPECT_EQ(handedTo, "");
}

// However many lessons the table holds, each line of the menu has a row of
// its own and the question stays on the screen, so that Quit is always
// there; lessons past what the screen holds are left out, never the
// launcher's own lines. (The build refuses such a table anyway.)
class LessonMenuLayout : public menu_testing::InDataFolder {};

TEST_F(LessonMenuLayout, givesEachLineARowAndKeepsTheQuestionOnTheScreen) {
  struct Case {
    std::size_t lessons;
    std::size_t shown;  // lessons on the menu
    int questionRow;
  };
  const Case cases[] = {{1, 1, 21}, {2, 2, 22}, {4, 4, 24}, {5, 5, 24}, {7, 5, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lessons) + " lessons");
    std::vector<kit::Lesson> lessons;
    for (std::size_t i = 1; i <= c.lessons; ++i)
      lessons.push_back({"lesson" + std::to_string(i), "Lesson " + std::to_string(i)});
    const std::size_t lines = c.shown + 3;
    const std::string last = std::to_string(lines);
    // The last lesson's key, then (in a launcher of its own) Quit's.
    for (const std::string& key : {std::to_string(c.shown), last}) {
      testing_machine::HeadlessDevice device;
      kit::HandOver handOver;
      handOver.block.studentNames[1] = "Ann";
      menu::Menu launcher{device, handOver.block, lessons};
      device.type(key);
      const std::string handedTo = kit::runToEnd(launcher, handOver, [&] { launcher.run(); });
      EXPECT_EQ(handedTo, key == last ? "" : "lesson" + key);
      if (key != last) continue;
      const auto row = [&](int r) { return testing_machine::rowText(launcher, r); };
      const std::string own[] = {"My progress", "A new student", "Quit"};
      for (std::size_t i = 0; i < lines; ++i) {
        const std::string label =
            i < c.shown ? "Lesson " + std::to_string(i + 1) : own[i - c.shown];
        EXPECT_EQ(row(16 + static_cast<int>(i)).substr(7),
                  std::to_string(i + 1) + ". " + label + std::string(30 - label.size(), ' '));
      }
      const std::string answered = "Your choice? (1-" + last + ") " + last;
      EXPECT_EQ(row(c.questionRow).substr(3, answered.size()), answered);
      for (int r = 16 + static_cast<int>(lines); r < c.questionRow; ++r)
        EXPECT_EQ(row(r), std::string(40, ' '));
      EXPECT_EQ(launcher.offScreen.scrolls, 0);
    }
  }
}

TEST_F(MenuRun, newStudentGoesToSignInWithTheOldOneForgotten) {
  handOver.block.studentNames[1] = "Ann";
  handOver.block.studentKeys[1] = "4";
  device.type(keyFor("A new student") + " Bob\r9\r");
  run();
  EXPECT_NE(row(12).find("Hello, Bob!"), std::string::npos) << screen();
  EXPECT_EQ(handOver.block.studentKeys[1], "9");
}

TEST_F(MenuRun, progressTellsTheStudentWhatTheirOwnRecordHolds) {
  using menu_testing::drillDigits;
  using menu_testing::record;
  const std::string damagedDigits = std::string(31, '0') + "x";
  // Slot 1.1 holds 10 of 12 and slot 4.2 5 of 6; the drill's test 1 of 1.
  const std::string otherGroups =
      "1210"
      "0000"
      "0000"
      "0000"
      "0101"
      "0000"
      "0000"
      "0605";
  struct Case {
    const char* what;
    std::string records;
    std::vector<std::string> shown;
    std::vector<std::string> notShown;
  };
  const Case cases[] = {
      {"a test, with what its mark means",
       record("1", "Zed", drillDigits(3, 3)) + record("4", "Ann", drillDigits(10, 7)),
       {"7 right in 10 tries: 70%.", "Status 2"},
       {"Other results", "Slot", "damaged"}},
      {"one problem is one try",
       record("4", "Ann", drillDigits(1, 0)),
       {"0 right in 1 try: 0%."},
       {"1 tries"}},
      {"no record", record("1", "Zed", drillDigits(3, 3)), {"No test yet.", "Status 3"}, {}},
      {"other groups only where they hold counts, apart",
       record("4", "Ann", otherGroups),
       {"1 right in 1 try: 100%.",
        "Other results (right / tries):", "Slot 1.1: 10 / 12  Slot 4.2: 5 / 6"},
       {"Slot 1.2", "Slot 3.2"}},
      {"someone else's record damaged",
       record("1", "Zed", damagedDigits) + record("4", "Ann", drillDigits(5, 4)),
       {"4 right in 5 tries: 80%.", "Status 1"},
       {"damaged", "teacher"}},
      {"their own record damaged, a sound one after it",
       record("4", "Ann", damagedDigits) + record("4", "Ann", drillDigits(5, 4)),
       {"Your record in the file is damaged,", "your teacher. The next test you take"},
       {"No test yet", "right in", "Status"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(platform::kRecordFileName, c.records);
    device.script.clear();
    handOver.block.studentNames[1] = "Ann";
    handOver.block.studentKeys[1] = "4";
    device.type(keyFor("My progress"));
    run();
    const std::string text = screen();
    for (const std::string& part : c.shown) EXPECT_NE(text.find(part), std::string::npos) << text;
    for (const std::string& part : c.notShown)
      EXPECT_EQ(text.find(part), std::string::npos) << part << "\n" << text;
    // Space, then Esc, each go back to the lesson menu.
    device.type(keyFor("My progress") + " " + keyFor("My progress") + kEsc);
    run();
    EXPECT_NE(screen().find("What would you like to do?"), std::string::npos) << screen();
  }
}

TEST_F(MenuRun, progressAndTheLessonReadTheRecordFileAsTheDeviceKeepsIt) {
  using menu_testing::drillDigits;
  using menu_testing::record;
  // What another program wrote since is kept by the device, not yet in the file here.
  writeFile(platform::kRecordFileName, record("4", "Ann", drillDigits(10, 7)));
  device.store.kept[platform::kRecordFileName] = record("4", "Ann", drillDigits(5, 4));
  handOver.block.studentNames[1] = "Ann";
  handOver.block.studentKeys[1] = "4";
  device.type(keyFor("My progress"));
  run();
  EXPECT_NE(screen().find("4 right in 5 tries: 80%."), std::string::npos) << screen();
  device.type(keyFor("My progress") + " " + keyFor("Improper fractions drill"));
  run();
  EXPECT_EQ(handedOver()->block.progress(3, 1, 1), 5);
  EXPECT_EQ(device.store.calls, std::vector<std::string>(3, "read students.rec"));

  device.store.failing["read"] = "the browser refused its storage";
  device.type(keyFor("My progress"));
  run();
  EXPECT_NE(screen().find("The record file cannot be read, so"), std::string::npos) << screen();
}

// F1 on each of the launcher's screens names the keys that screen takes, and
// each key it names does what it says. The page runs the same launcher, so
// its help is this help too.
class ScreenHelp : public menu_testing::InDataFolder {};

TEST_F(ScreenHelp, namesTheKeysEachScreenTakes) {
  const std::string kF1 = testing_machine::functionKey(1);
  struct Case {
    const char* screen;
    bool signedIn;
    std::vector<std::string> reach;  // a key at each wait to get there
    std::vector<std::string> named;  // in the help
    std::vector<std::string> notNamed;
    std::string key;      // one of the keys named, pressed after the help
    std::string leadsTo;  // shown once that key is taken
  };
  const std::vector<Case> cases = {
      {"title", false, {}, {"space bar", "Esc"}, {"any key"}, " ", "Sign in, please."},
      {"sign-in, name",
       false,
       {" "},
       {"Enter", "Backspace", "Esc"},
       {"any key"},
       kEsc,
       "Welcome to the fraction lessons!"},
      {"sign-in, name typed",
       false,
       {" ", "S", "a", "m"},
       {"Enter"},
       {"any key"},
       "\r",
       "Your student number:"},
      {"sign-in, number",
       false,
       {" ", "S", "a", "m", "\r"},
       {"Enter", "Backspace", "Esc", "your name"},
       {"any key"},
       kEsc,
       "Sign in, please."},
      {"lesson menu",
       true,
       {},
       {"from 1 to " + lesson_menu::lastKey()},
       {"any key"},
       keyFor("My progress"),
       "Status"},
      {"progress",
       true,
       {keyFor("My progress")},
       {"space bar", "Esc", "go back"},
       {"stop", "any key"},
       kEsc,
       lesson_menu::prompt()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    testing_machine::HeadlessDevice device;
    kit::HandOver handOver;
    if (c.signedIn) handOver.block.studentNames[1] = "Ann";
    menu::Menu launcher{device, handOver.block, wiring::lessons()};
    std::deque<std::string> keys(c.reach.begin(), c.reach.end());
    keys.insert(keys.end(), {kF1, c.key, c.key});  // help, the key that closes it, the key
    std::vector<std::string> screens;
    device.onIdle = [&](testing_machine::HeadlessDevice& d) {
      screens.push_back(testing_machine::screenText(launcher));
      if (keys.empty()) return;
      d.typeKey(keys.front());
      keys.pop_front();
    };
    try {
      kit::runToEnd(launcher, handOver, [&] { launcher.run(); });
    } catch (testing_machine::ScriptEnded&) {
    }
    const auto help = std::find_if(screens.begin(), screens.end(), [](const std::string& s) {
      return s.find("F1  this help") != std::string::npos;
    });
    ASSERT_NE(help, screens.end());
    // The help box's own lines (columns 3 to 36), joined: the screen's keys come first.
    const std::string helpText = help->substr(0, help->find("F1  this help"));
    std::string joined;
    std::istringstream rows(helpText);
    for (std::string line; std::getline(rows, line);) {
      std::string inside = line.size() > 2 ? line.substr(2, 34) : "";
      inside.erase(inside.find_last_not_of(' ') + 1);
      inside.erase(0, inside.find_first_not_of(' ') == std::string::npos
                          ? inside.size()
                          : inside.find_first_not_of(' '));
      if (!inside.empty()) joined += (joined.empty() ? "" : " ") + inside;
    }
    for (const std::string& word : c.named)
      EXPECT_NE(joined.find(word), std::string::npos) << word << " in: " << joined;
    for (const std::string& word : c.notNamed)
      EXPECT_EQ(joined.find(word), std::string::npos) << word;
    EXPECT_NE(screens.back().find(c.leadsTo), std::string::npos) << screens.back();
  }
}

// Read aloud, the sign-in asks for the field being typed in last, and asks
// again for the student number once the name is taken.
// The field asked for is heard first, then the rest of the screen.
TEST_F(MenuRun, theSignInIsReadWithTheFieldAskedForFirst) {
  handOver.settings.speech = true;
  device.type(" Sam");
  device.typeKey(kEnter);
  run();
  std::vector<std::string> said;
  for (const auto& s : device.spoken) said.push_back(s.text);
  ASSERT_GE(said.size(), 3U);
  EXPECT_TRUE(said[1].starts_with("Your name: Sign in, please.")) << said[1];
  EXPECT_TRUE(said.back().ends_with("Your student number:")) << said.back();
}

// Each letter typed is read alone, not the whole field again; digits read
// as the number they make.
TEST_F(MenuRun, theTypingEchoReadsTheLetterTyped) {
  handOver.settings.speech = true;
  device.type(" Jos\x82");
  device.typeKey(kEnter);
  device.type("42");
  run();
  std::vector<std::string> said;
  for (const auto& s : device.spoken) said.push_back(s.text);
  const std::vector<std::string> echoes = {
      "J.", "o.", "s.", "\u00e9.", "Your student number:", "4.", "42."};
  ASSERT_GE(said.size(), echoes.size() + 2);
  EXPECT_EQ(
      std::vector<std::string>(said.end() - static_cast<std::ptrdiff_t>(echoes.size()), said.end()),
      echoes);
}

TEST_F(MenuRun, progressPromptSaysEscGoesBack) {
  handOver.block.studentNames[1] = "Ann";
  device.type(keyFor("My progress"));
  run();
  // The prompt's picture, XOR-drawn on black, reads back as itself.
  const menu::Art prompt = menu::unpackPicture(menu::backPromptPicture());
  const int top = launcher.profile.continuePictureY;
  int differing = 0;
  for (int y = 0; y < prompt.height; ++y)
    for (int x = 0; x < prompt.width; ++x)
      differing += testing_machine::pixelAt(launcher, 40 + x, top + y) != prompt.at(x, y);
  EXPECT_EQ(differing, 0);
  kit::SharedBlock block;
  menu::fillLauncherEntries(block);
  EXPECT_NE(menu::unpackPicture(block.continuePicture).pixels, prompt.pixels);
}

TEST_F(MenuRun, aClassFolderThatCannotBeReachedIsWaitedForBeforeALessonOrTheProgress) {
  handOver.block.studentNames[1] = "Ann";
  handOver.block.studentKeys[1] = "4";
  device.dataFolderAwayFor = 2;
  std::vector<std::string> screens;
  const std::string drill = keyFor("Improper fractions drill");
  const std::vector<std::string> keys = {drill, kEsc, keyFor("My progress"), " ", " ", drill};
  device.onIdle = [&](testing_machine::HeadlessDevice& machine) {
    screens.push_back(screen());
    if (screens.size() <= keys.size()) machine.typeKey(keys[screens.size() - 1]);
  };
  ::testing::internal::CaptureStderr();
  run();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(screens.size(), 6u);
  // The lesson waits for the folder; Esc gives up and the menu comes back.
  EXPECT_NE(screens[1].find("   The class folder /srv/class\n   cannot be reached.\n\n"
                            "   Press a key to try again, or Esc\n   to go back."),
            std::string::npos)
      << screens[1];
  EXPECT_NE(screens[2].find("What would you like to do?"), std::string::npos) << screens[2];
  // So does the progress, which without the folder would say "No test yet";
  // a key once it is back shows it.
  EXPECT_NE(screens[3].find("The class folder /srv/class"), std::string::npos) << screens[3];
  EXPECT_NE(screens[4].find("Progress of Ann"), std::string::npos) << screens[4];
  EXPECT_NE(screens[5].find("What would you like to do?"), std::string::npos) << screens[5];
  EXPECT_EQ(handedTo, "mixdrill");
  EXPECT_EQ(device.dataFolderAsks, 4);
  EXPECT_NE(errors.find("menu: the class folder /srv/class cannot be reached"), std::string::npos)
      << errors;
}

TEST_F(MenuRun, whatWentWrongAtTheStartIsShownOnceOnTheTitleScreensBottomRows) {
  launcher.startNotes = {"Settings: line 2: paper takes a4 or letter, not a5",
                         "Printer Room-12: CUPS does not know it."};
  std::vector<std::string> screens;
  // Two blanks close the two notes, the third leaves the title for the sign-in, the first Esc
  // comes back to the title and the second ends the launcher.
  const std::vector<std::string> keys = {" ", " ", " ", kEsc, kEsc};
  device.onIdle = [&](testing_machine::HeadlessDevice& machine) {
    screens.push_back(screen());
    if (screens.size() <= keys.size()) machine.typeKey(keys[screens.size() - 1]);
  };
  run();
  ASSERT_EQ(screens.size(), 5u);
  EXPECT_NE(screens[0].find("Welcome to the fraction lessons!"), std::string::npos);
  // Notes wrap at 40 columns and the prompt follows on the same row if it fits: after "letter, not
  // a5" it ends at column 36. The printer's note is 39 long, so there the prompt takes a row of
  // its own.
  EXPECT_NE(screens[0].find("\nSettings: line 2: paper takes a4 or\nletter, not a5 Press a key to "
                            "go on."),
            std::string::npos)
      << screens[0];
  EXPECT_NE(screens[1].find("\nPrinter Room-12: CUPS does not know it.\nPress a key to go on."),
            std::string::npos)
      << screens[1];
  // Then the title screen as ever; back at it from the sign-in, no note.
  EXPECT_EQ(screens[2].find("Press a key"), std::string::npos) << screens[2];
  EXPECT_NE(screens[3].find("Sign in, please."), std::string::npos) << screens[3];
  EXPECT_NE(screens[4].find("Welcome to the fraction lessons!"), std::string::npos);
  EXPECT_EQ(screens[4].find("Press a key"), std::string::npos) << screens[4];
  // Comparing the whole text shows that the notes left nothing behind, on the bottom rows or
  // elsewhere.
  EXPECT_EQ(screens[4], screens[2]);
  EXPECT_TRUE(finished);
}

}  // namespace
