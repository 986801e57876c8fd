/*
 * Checks which keys the kit's key routines take, ignore or beep at in each program. Keys are
 * scripted on the test device, most of them before the routine runs, and the routine reads on
 * until one suits it. If the script runs out first, ScriptEnded is thrown, which is how a test
 * sees that a routine would go on waiting. The outcome is read from lastKey, digitValue, the
 * beeps, the screen and the cursor.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/kit/kit_fixture.h"

namespace kit_test {
namespace {

using testing_machine::arrowLeft;
using testing_machine::arrowUp;
using testing_machine::functionKey;
using testing_machine::kBackspace;
using testing_machine::kEnter;
using testing_machine::kEsc;

using Routine = void (kit::Kit::*)();

// One script for one routine, run in both programs. An empty digitValue means that the routine
// must leave the kit's digitValue alone.
struct KeyCase {
  const char* name;
  Routine routine;
  std::vector<std::string> keys;  // the last one is the key the routine takes
  std::optional<float> digitValue;
  std::size_t drillBeeps;
  std::size_t sheetBeeps;
};

// Runs the routine (readKeyInRange with the range "1" to "4") with the cursor
// placed mid-screen: it must take the last key, beep as the program does, and
// neither draw nor move the cursor.
void expectKeyCase(const KeyCase& c) {
  for (const kit::ProgramProfile* profile : {&mixdrill::kProfile, &sheetgen::kProfile}) {
    SCOPED_TRACE(std::string(c.name) + " in " + profile->title);
    KitMachine m(*profile);
    for (const auto& key : c.keys) m.device.typeKey(key);
    // No digit has this value, so it shows whether the routine wrote one.
    m.kit.digitValue = -1;
    // Set whatever the routine is: readDigit still takes 0, 5 and 9, so it does not heed the
    // range.
    m.kit.keyRangeLow = "1";
    m.kit.keyRangeHigh = "4";
    m.kit.moveCursor(5, 10);
    (m.kit.*c.routine)();
    EXPECT_EQ(m.kit.lastKey, c.keys.back());
    EXPECT_EQ(m.kit.digitValue, c.digitValue.value_or(-1.0F));
    EXPECT_EQ(m.device.beeps.size(), profile == &mixdrill::kProfile ? c.drillBeeps : c.sheetBeeps);
    EXPECT_TRUE(m.device.script.empty());
    EXPECT_TRUE(m.screenBlack());
    EXPECT_EQ(m.kit.cursorRow(), 5);
    EXPECT_EQ(m.kit.cursorColumn(), 10);
    // A key pad lights exactly the keys the routine takes: the one it took,
    // none of those it refused.
    ASSERT_FALSE(m.device.keyOffers.empty());
    for (const platform::KeyOffer& offer : m.device.keyOffers) {
      // The taken key is told by its place, so a case must not list its last key among the refused
      // ones as well.
      for (std::size_t i = 0; i < c.keys.size(); ++i)
        EXPECT_EQ(offer.takes(c.keys[i]), i + 1 == c.keys.size()) << "key " << i;
    }
  }
}

// Slash and colon are the characters just before 0 and just after 9. Nine of the ten keys for
// readDigit are refused, hence 9 beeps in the worksheet program and none in the drill.
TEST(KeyRoutines, acceptIgnoreOrBeepAsEachProgramDoes) {
  const std::vector<KeyCase> cases = {
      {"waitForKey takes an arrow", &kit::Kit::waitForKey, {arrowUp()}, {}, 0, 0},
      {"waitForKey takes a function key", &kit::Kit::waitForKey, {functionKey(5)}, {}, 0, 0},
      {"waitForKey takes Enter", &kit::Kit::waitForKey, {kEnter}, {}, 0, 0},
      {"waitForKey takes a letter", &kit::Kit::waitForKey, {"q"}, {}, 0, 0},
      {"waitForEscOrSpace takes space after others",
       &kit::Kit::waitForEscOrSpace,
       {"a", kEnter, kBackspace, arrowLeft(), functionKey(5), "0", " "},
       {},
       0,
       6},
      {"waitForEscOrSpace takes Esc", &kit::Kit::waitForEscOrSpace, {"Y", kEsc}, {}, 0, 1},
      {"readDigit takes 5 after Enter, Backspace, Esc, keys without a character and neighbours",
       &kit::Kit::readDigit,
       {kEnter, kBackspace, kEsc, arrowUp(), functionKey(10), "a", " ", "/", ":", "5"},
       5.0F,
       0,
       9},
      {"readDigit takes 0", &kit::Kit::readDigit, {"0"}, 0.0F, 0, 0},
      {"readDigit takes 9", &kit::Kit::readDigit, {"9"}, 9.0F, 0, 0},
      {"readKeyInRange beeps at keys outside 1 to 4 in both programs",
       &kit::Kit::readKeyInRange,
       {"0", "5", arrowUp(), functionKey(5), "a", kEnter, kEsc, "3"},
       3.0F,
       7,
       7},
  };
  for (const auto& c : cases) expectKeyCase(c);
}

TEST(KeyRoutines, readKeyInRange_comparesBoundsAsUnsignedTexts) {
  {
    // "2" is above "10" as a text, so no single key lies in "2".."10".
    KitMachine m(mixdrill::kProfile);
    m.kit.keyRangeLow = "2";
    m.kit.keyRangeHigh = "10";
    // 2, 5 and 9 pass the low bound, but their first byte is above the 1 of "10"; 1 is below "2".
    // All four are refused and the script runs out.
    m.device.type("2591");
    EXPECT_THROW(m.kit.readKeyInRange(), testing_machine::ScriptEnded);
    EXPECT_EQ(m.device.beeps.size(), 4U);
  }
  {
    // A code above 127 is above "a", not below it.
    KitMachine m(mixdrill::kProfile);
    m.kit.keyRangeLow = "a";
    m.kit.keyRangeHigh = "\xff";
    m.device.typeKey(arrowUp());
    // As a signed char this would be -31 and fall below a (97); unsigned it is 225, inside 97 to
    // 255.
    m.device.typeKey("\xe1");
    m.kit.readKeyInRange();
    EXPECT_EQ(m.kit.lastKey, "\xe1");
    EXPECT_EQ(m.device.beeps.size(), 1U);
  }
}

// The first differing byte decides, and length counts only when one text begins the other. Arrows
// sort below "0", which keeps them out of a range of digits.
TEST(KeyTexts, compareByteByByteUnsignedWithPrefixSmaller) {
  EXPECT_LT(kit::compareKeyTexts(arrowUp(), "0"), 0);
  EXPECT_LT(kit::compareKeyTexts("1", "10"), 0);
  EXPECT_GT(kit::compareKeyTexts("2", "10"), 0);
  EXPECT_GT(kit::compareKeyTexts("\x80", "z"), 0);
  EXPECT_EQ(kit::compareKeyTexts("y", "y"), 0);
}

// The cursor starts at column 30 of 40, so 29 blanks stand before the letter and 10 after it.
// Other keys bring no beep even in the worksheet program, which does beep in waitForEscOrSpace.
TEST(KeyRoutines, askYesNo_showsTheLowerCaseLetterAndEndsTheLine) {
  struct Case {
    std::vector<std::string> keys;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {{"Y"}, "y"},
      {{"y"}, "y"},
      {{"N"}, "n"},
      {{arrowUp(), functionKey(4), kEnter, kEsc, kBackspace, "x", " ", "n"}, "n"},
  };
  for (const kit::ProgramProfile* profile : {&mixdrill::kProfile, &sheetgen::kProfile}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(profile->title) + " answer " + c.answer);
      KitMachine m(*profile);
      for (const auto& key : c.keys) m.device.typeKey(key);
      m.kit.moveCursor(7, 30);
      m.kit.askYesNo();
      EXPECT_EQ(m.kit.lastKey, c.answer);
      EXPECT_EQ(m.row(7), std::string(29, ' ') + c.answer + std::string(10, ' '));
      EXPECT_EQ(m.kit.cursorRow(), 8);
      EXPECT_EQ(m.kit.cursorColumn(), 1);
      EXPECT_TRUE(m.device.beeps.empty());
    }
  }
}

TEST(KeyRoutines, askYesNo_showsNothingForOtherKeysAndKeepsWaiting) {
  KitMachine m(sheetgen::kProfile);
  m.device.type("xq1");
  m.device.typeKey(kEnter);
  EXPECT_THROW(m.kit.askYesNo(), testing_machine::ScriptEnded);
  EXPECT_TRUE(m.screenBlack());
  EXPECT_TRUE(m.device.beeps.empty());
}

// Keys that arrive during the pause neither shorten it nor get lost. The second readDigit passes
// over the arrow, and the clock still at start + 2 shows that no read had to wait.
TEST(KeyRoutines, keysTypedDuringAPauseAreTakenAfterwardsInOrder) {
  KitMachine m(mixdrill::kProfile);
  const double start = m.device.now;
  m.device.typeAt(start + 0.5, "3");
  m.device.typeAt(start + 1.0, arrowUp());
  m.device.typeAt(start + 1.5, "7");
  m.kit.pauseSeconds = 2;
  m.kit.pause();
  EXPECT_DOUBLE_EQ(m.device.now, start + 2.0);

  m.kit.readDigit();
  EXPECT_EQ(m.kit.lastKey, "3");
  m.kit.readDigit();
  EXPECT_EQ(m.kit.lastKey, "7");
  EXPECT_DOUBLE_EQ(m.device.now, start + 2.0);
}

}  // namespace
}  // namespace kit_test
