#include "menu/menu.h"

#include <gtest/gtest.h>

#include <string>

#include "menu/content.h"
#include "menu/records.h"
#include "tests/headless.h"
#include "tests/menu/menu_fixture.h"

namespace {

using menu_testing::MenuRun;
using testing_machine::kBackspace;
using testing_machine::kEnter;
using testing_machine::kEsc;

class TextField : public MenuRun {
 protected:
  // Plays `keys` into a fresh field; returns what it holds afterwards.
  std::string typeInto(menu::FieldKind kind, int limit, const std::string& keys) {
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
  using menu::FieldKind;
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
  typeInto(menu::FieldKind::Name, 20, "Sam");
  EXPECT_EQ(row(15).substr(5, 5), "Sam_ ");
  typeInto(menu::FieldKind::Name, 20, "Jo" + kEsc);
  EXPECT_FALSE(launcher.fieldAccepted);
  EXPECT_EQ(launcher.fieldText, "Jo");
}

TEST_F(TextField, scanCodeKeysBeep) {
  device.script.clear();
  device.typeKey(testing_machine::arrowLeft());
  device.type("A\r");
  launcher.fieldText.clear();
  launcher.readField();
  EXPECT_EQ(launcher.fieldText, "A");
  EXPECT_EQ(device.beeps.size(), 1u);
}

TEST_F(MenuRun, signInThenDrillHandsOverTheStudentAndTheirProgress) {
  writeFile(menu::kRecordFileName,
            menu_testing::record("7B", "Sam", menu_testing::drillDigits(10, 8)));
  device.type(" Sam\r7B\r");
  run();
  EXPECT_NE(row(12).find("Hello, Sam!"), std::string::npos) << screen();
  device.type("1");
  run();
  ASSERT_TRUE(finished);
  EXPECT_EQ(handedTo, "mixdrill");
  const auto sent = handedOver();
  ASSERT_TRUE(sent.has_value());
  const kit::SharedBlock& block = sent->block;
  EXPECT_EQ(block.studentNames[1], "Sam");
  EXPECT_EQ(block.studentKeys[1], "7B");
  EXPECT_EQ(block.recordFileNames[1], menu::kRecordFileName);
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
  // Esc at the key goes back to the name as typed; Esc there to the title.
  device.type(" Sam\r");
  device.typeKey(kEsc);
  run();
  EXPECT_EQ(row(15).substr(5, 4), "Sam_");
  device.typeKey(kEsc);
  run();
  EXPECT_NE(screen().find("Welcome"), std::string::npos) << screen();
  // Esc at the title ends the launcher.
  device.typeKey(kEsc);
  run();
  EXPECT_TRUE(finished);
  EXPECT_EQ(handedTo, "");
}

TEST_F(MenuRun, aHandedBackStudentSeesTheLessonMenu) {
  handOver.block.studentNames[1] = "Ann";
  handOver.block.studentKeys[1] = "4";
  device.type("2");
  run();
  EXPECT_EQ(handedTo, "sheetgen");
  EXPECT_EQ(handedOver()->block.studentNames[1], "Ann");
}

TEST_F(MenuRun, lessonMenuBeepsAtOtherKeysAndQuits) {
  handOver.block.studentNames[1] = "Ann";
  device.type("0 6a");
  run();
  EXPECT_EQ(device.beeps.size(), 4u);
  EXPECT_NE(screen().find("Your choice? (1-5)"), std::string::npos) << screen();
  device.type("5");
  run();
  EXPECT_TRUE(finished);
  EXPECT_EQ(handedTo, "");
}

TEST_F(MenuRun, newStudentGoesToSignInWithTheOldOneForgotten) {
  handOver.block.studentNames[1] = "Ann";
  handOver.block.studentKeys[1] = "4";
  device.type("4 Bob\r9\r");
  run();
  EXPECT_NE(row(12).find("Hello, Bob!"), std::string::npos) << screen();
  EXPECT_EQ(handOver.block.studentKeys[1], "9");
}

TEST_F(MenuRun, progressShowsTheDrillResultAndWhatItsMarkMeans) {
  writeFile(menu::kRecordFileName,
            menu_testing::record("1", "Zed", menu_testing::drillDigits(3, 3)) +
                menu_testing::record("4", "Ann", menu_testing::drillDigits(10, 7)));
  handOver.block.studentNames[1] = "Ann";
  handOver.block.studentKeys[1] = "4";
  device.type("3");
  run();
  const std::string text = screen();
  EXPECT_NE(text.find("7 right in 10 tries: 70%."), std::string::npos) << text;
  EXPECT_NE(text.find("Status 2"), std::string::npos) << text;
  device.type(" ");
  run();
  EXPECT_NE(screen().find("What would you like to do?"), std::string::npos);
}

TEST_F(MenuRun, progressWithoutARecordSaysNoTestYet) {
  handOver.block.studentNames[1] = "New";
  device.type("3");
  run();
  EXPECT_NE(screen().find("No test yet."), std::string::npos) << screen();
  EXPECT_NE(screen().find("Status 3"), std::string::npos) << screen();
}

}  // namespace
