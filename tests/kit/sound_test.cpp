// F1, F2 and F3 belong to the console, never to a program; F3 and --mute turn
// the sound off, and the switches travel with the hand-over.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/program_run.h"
#include "kit/sound_options.h"
#include "menu/program.h"
#include "mixdrill/program.h"
#include "sheetgen/program.h"
#include "tests/kit/kit_fixture.h"

namespace kit_test {
namespace {

using testing_machine::functionKey;

const std::string kF1 = functionKey(1);
const std::string kF2 = functionKey(2);
const std::string kF3 = functionKey(3);

// F1 opens the help, which takes the next key to close it, so in the readDigit case "x" goes to
// the help and is not refused as a digit. In the askYesNo case the second F2 closes the help: had
// "y" done it, no key would be left to answer. A refused key would beep, and a key left in the
// script would show that the routine returned too early.
TEST(ControlKeys, neverReachTheProgramAndNeverCountAsRejected) {
  struct Case {
    const char* name;
    void (kit::Kit::*routine)();
    std::vector<std::string> keys;  // the last is the one the routine takes
  };
  const std::vector<Case> cases = {
      {"waitForKey", &kit::Kit::waitForKey, {kF3, kF2, kF3, kF2, "q"}},
      {"readDigit", &kit::Kit::readDigit, {kF1, "x", kF3, "7"}},
      {"askYesNo", &kit::Kit::askYesNo, {kF2, kF1, kF2, "y"}},
      {"waitForEscOrSpace", &kit::Kit::waitForEscOrSpace, {kF3, kF1, kF3, " "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitMachine m(mixdrill::kProfile);
    for (const auto& key : c.keys) m.device.typeKey(key);
    (m.kit.*c.routine)();
    EXPECT_EQ(m.kit.lastKey, c.keys.back());
    EXPECT_TRUE(m.device.beeps.empty()) << "a control key was rejected as a program's key";
    EXPECT_TRUE(m.device.script.empty());
  }
}

// The clock starts at 1000, so the three keys fall inside the two seconds of the pause. The
// switches take effect without cutting it short, while the "4" is kept and answers readDigit.
TEST(ControlKeys, typedDuringAPauseAreNotQueuedForTheNextRoutine) {
  KitMachine m(mixdrill::kProfile);
  m.device.typeAt(1000.5, kF3);
  m.device.typeAt(1000.7, kF2);
  m.device.typeAt(1001.0, "4");
  m.kit.pause();
  EXPECT_DOUBLE_EQ(m.device.now, 1002.0) << "the pause keeps its two seconds";
  m.kit.readDigit();
  EXPECT_EQ(m.kit.lastKey, "4");
  EXPECT_TRUE(m.kit.sound.soundOff);
  EXPECT_TRUE(m.kit.sound.speech);
}

// With F3 pressed first, "9" lies outside 1 to 3 and is refused: one beep is recorded although
// soundOn is false. F2 then turns reading on without a word spoken, and its notice takes no key,
// so "2" still answers.
TEST(SoundOff, F3SilencesTheDeviceButTheProgramBeepsAsBefore) {
  KitMachine m(mixdrill::kProfile);
  m.kit.keyRangeLow = "1";
  m.kit.keyRangeHigh = "3";
  m.device.typeKey(kF3);
  m.device.type("9");  // refused: the beep is recorded though not heard
  m.device.typeKey(kF2);
  m.device.type("2");
  m.kit.readKeyInRange();
  EXPECT_FALSE(m.device.soundOn);
  EXPECT_EQ(m.device.beeps.size(), 1U);
  EXPECT_TRUE(m.kit.sound.speech);
  EXPECT_TRUE(m.device.spoken.empty()) << "speech is sound too";

  m.device.typeKey(kF3);
  m.device.type("1");
  m.kit.readKeyInRange();
  EXPECT_TRUE(m.device.soundOn);
}

// The room locked the sound off: F3 leaves it off and says so on the screen,
// silently, until the next key.
TEST(SoundOff, lockedF3LeavesItOffAndSaysSoOnTheScreen) {
  KitMachine m(mixdrill::kProfile);
  // The first switch is reading aloud, the third sound off and the fourth the lock. Reading is on
  // here, so the empty list of spoken texts at the end is due to the sound being off.
  m.kit.sound = {true, false, true, true};
  m.kit.applySound();
  std::vector<std::string> bottomRows;
  // The device calls onIdle when a wait has no scripted key left. The first call comes with the
  // notice up, and its "x" closes it; the "k" of the second answers the wait.
  m.device.onIdle = [&](testing_machine::HeadlessDevice& d) {
    bottomRows.push_back(m.row(24) + m.row(25));
    d.typeKey(bottomRows.size() == 1 ? "x" : "k");
  };
  m.device.typeKey(kF3);
  m.kit.waitForKey();
  EXPECT_EQ(m.kit.lastKey, "k");
  EXPECT_TRUE(m.kit.sound.soundOff);
  EXPECT_FALSE(m.device.soundOn);
  ASSERT_GE(bottomRows.size(), 1U);
  EXPECT_NE(bottomRows[0].find("locked off"), std::string::npos) << bottomRows[0];
  EXPECT_TRUE(m.device.beeps.empty());
  EXPECT_TRUE(m.device.spoken.empty());
}

// Each case starts from the settings of one hand-over, presses its keys and decodes the settings
// of the next. In the last case the sound is off at the start, F3 turns it on, F2 turns reading
// on, and just the reading is handed on.
TEST(SoundOff, theSwitchesComeWithTheHandOverAndGoOnWithIt) {
  struct Case {
    kit::Settings given;
    std::vector<std::string> keys;
    bool soundOnAtStart;
    kit::Settings handedOn;
  };
  kit::Settings muted;
  muted.soundOff = true;
  kit::Settings speaking;
  speaking.speech = true;
  kit::Settings unmutedSpeaking = speaking;
  const std::vector<Case> cases = {
      {muted, {"a"}, false, muted},
      {muted, {kF3, "a"}, false, kit::Settings{}},
      {kit::Settings{}, {kF2, "a"}, true, speaking},
      {muted, {kF3, kF2, "a"}, false, unmutedSpeaking},
  };
  for (const auto& c : cases) {
    KitMachine m(menu::kProfile);
    kit::HandOver handOver;
    handOver.settings = c.given;
    for (const auto& key : c.keys) m.device.typeKey(key);
    // Read inside the run, since the settings given take effect through runToEnd. Still empty, it
    // would fail the comparison, so a body that did not run can't pass.
    std::optional<bool> soundOnAtStart;
    kit::runToEnd(m.kit, handOver, [&] {
      soundOnAtStart = m.device.soundOn;
      m.kit.waitForKey();
      m.kit.runProgram("mixdrill");
    });
    EXPECT_EQ(soundOnAtStart, c.soundOnAtStart);
    const platform::Result<kit::HandOver> next = kit::decodeHandOver(m.device.handOverBytes);
    ASSERT_TRUE(next.ok()) << next.reason();
    EXPECT_EQ(next->settings, c.handedOn);
  }
}

TEST(SoundOptions, setTheSettingsAndLeaveOtherArgumentsAlone) {
  struct Case {
    const char* argument;
    bool taken;
    bool speech, slowSpeech, soundOff, fastSpeech = false;
  };
  // Either pace also turns reading aloud on. An option must match as a whole: "--mute=yes" isn't
  // taken and leaves the settings at their defaults.
  const std::vector<Case> cases = {
      {"--mute", true, false, false, true},       {"--speech", true, true, false, false},
      {"--slow-speech", true, true, true, false}, {"--fast-speech", true, true, false, false, true},
      {"--data", false, false, false, false},     {"--mute=yes", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    kit::Settings settings;
    EXPECT_EQ(kit::takeSoundOption(c.argument, settings), c.taken);
    EXPECT_EQ(settings.speech, c.speech);
    EXPECT_EQ(settings.slowSpeech, c.slowSpeech);
    EXPECT_EQ(settings.fastSpeech, c.fastSpeech);
    EXPECT_EQ(settings.soundOff, c.soundOff);
  }
  // The last pace given counts.
  kit::Settings both;
  kit::takeSoundOption("--slow-speech", both);
  kit::takeSoundOption("--fast-speech", both);
  EXPECT_TRUE(both.fastSpeech && !both.slowSpeech);
  kit::takeSoundOption("--slow-speech", both);
  EXPECT_TRUE(both.slowSpeech && !both.fastSpeech);
}

}  // namespace
}  // namespace kit_test

namespace kit_test {
namespace {

// The screen as it stood each time the program waited, read as text.
struct HelpMachine : KitMachine {
  // Leaves a question on the screen with the cursor behind it: 15 characters from column 2 of row
  // 3, so column 17. The handler set here holds `this`, so the machine has to stay where it was
  // built and must not be copied or moved.
  HelpMachine() : KitMachine(mixdrill::kProfile) {
    kit.moveCursor(3, 2);
    kit.showText("Some question? ");
    // Each wait that runs out of scripted keys adds one entry to the three lists, in step, and
    // gets the next closing key. The screen is recorded before that key is typed, so an entry
    // shows what was up while the program waited.
    device.onIdle = [this](testing_machine::HeadlessDevice& d) {
      shownAtWait.push_back(testing_machine::screenText(kit));
      presentedAtWait.push_back(d.lastPresented);
      cursorAtWait.emplace_back(kit.cursorRow(), kit.cursorColumn());
      if (!closingKeys.empty()) {
        d.typeKey(closingKeys.front());
        closingKeys.erase(closingKeys.begin());
      }
    };
  }
  std::vector<std::string> shownAtWait;
  std::vector<platform::Pixels> presentedAtWait;
  std::vector<std::pair<int, int>> cursorAtWait;
  std::vector<std::string> closingKeys;
};

// The help names the keys the waiting routine takes: readDigit says 0 to 9 although the key range
// is set to 1 to 4, which shows up in the help of readKeyInRange. Two waits are recorded, the
// first with the help up and the second with the old screen.
TEST(Help, F1ShowsTheKeysOfThisWaitAndPutsTheScreenBackExactly) {
  struct Case {
    const char* name;
    void (kit::Kit::*routine)();
    const char* shown;  // a line of the help box
    const char* answer;
  };
  const std::vector<Case> cases = {
      {"readDigit", &kit::Kit::readDigit, "key, 0 to 9.", "5"},
      {"askYesNo", &kit::Kit::askYesNo, "Press Y for yes or N for no.", "y"},
      {"waitForKey", &kit::Kit::waitForKey, "Press any key to go on.", "q"},
      {"readKeyInRange", &kit::Kit::readKeyInRange, "Press a key from 1 to 4.", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HelpMachine m;
    m.kit.keyRangeLow = "1";
    m.kit.keyRangeHigh = "4";
    const platform::Pixels before = m.kit.pixels();
    m.device.typeKey(kF1);
    m.closingKeys = {c.answer, c.answer};  // the first closes the help, the second answers
    (m.kit.*c.routine)();
    EXPECT_EQ(m.kit.lastKey, c.answer);
    ASSERT_EQ(m.shownAtWait.size(), 2U);
    EXPECT_NE(m.shownAtWait[0].find(c.shown), std::string::npos) << m.shownAtWait[0];
    EXPECT_NE(m.shownAtWait[0].find("F3  sound off or on"), std::string::npos);
    EXPECT_TRUE(m.presentedAtWait[1] == before) << m.shownAtWait[1];
    EXPECT_EQ(m.cursorAtWait[1], std::make_pair(3, 17));
    EXPECT_TRUE(m.device.beeps.empty());
    EXPECT_TRUE(m.device.script.empty()) << "the key that closed the help went to the program";
  }
}

// F1 at 1000.5 falls into the pause and is held back: the pause ends on time at 1002, and the help
// opens when readDigit waits. There "x" closes it and "3" answers. The first of the three spoken
// texts comes from the pause itself, which reads the question.
TEST(Help, F1DuringAPauseWaitsForTheKeyWaitAndIsReadWhenSpeechIsOn) {
  HelpMachine m;
  m.kit.sound.speech = true;
  m.device.typeAt(1000.5, kF1);
  m.kit.pause();
  EXPECT_DOUBLE_EQ(m.device.now, 1002.0);
  EXPECT_TRUE(m.shownAtWait.empty()) << "no help over a pause";
  m.closingKeys = {"x", "3"};
  m.kit.readDigit();
  EXPECT_EQ(m.kit.lastKey, "3");
  // The question, the help, and the question again once the help is closed.
  ASSERT_EQ(m.device.spoken.size(), 3U)
      << (m.device.spoken.empty() ? "" : m.device.spoken.back().text);
  EXPECT_EQ(m.device.spoken[0].text, "Some question?");
  // rfind with position 0 tests for a beginning, so the rest of the help text is free to change.
  EXPECT_EQ(m.device.spoken[1].text.rfind(
                "Type your answer with a number key, 0 to 9. F1: this help.", 0),
            0U)
      << m.device.spoken[1].text;
  EXPECT_EQ(m.device.spoken[2].text, "Some question?");
}

// Every notice over the bottom rows goes with the key that closes it, and
// the screen behind it is shown again before the next key is read: that key
// answers the question the pupil sees.
TEST(Notices, closeWithTheirKeyAndShowTheScreenAgainAtOnce) {
  struct Case {
    const char* what;
    std::function<void(KitMachine&)> cause;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"F2 with no voice",
       [](KitMachine& m) {
         m.device.noVoice = "No voice for reading aloud: there is no sound device.";
         m.device.typeKey(kF2);
       },
       "No voice for reading aloud"},
      {"F3 with the sound locked off",
       [](KitMachine& m) {
         m.kit.sound = {false, false, true, true};
         m.device.typeKey(kF3);
       },
       "locked off"},
      {"a fault of the device's own",
       [](KitMachine& m) { m.device.notices.push_back("Screenshot lost: no room left."); },
       "Screenshot lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KitMachine m(mixdrill::kProfile);
    m.kit.moveCursor(10, 1);
    m.kit.showText("Your choice? ");
    const platform::Pixels question = m.kit.pixels();
    std::vector<platform::Pixels> presented;
    // Two waits are expected: one with the notice up, where a blank closes it, and one with the
    // question back, where "3" answers. The device's picture is kept at each, to be compared with
    // the screen before the notice.
    m.device.onIdle = [&](testing_machine::HeadlessDevice& d) {
      presented.push_back(d.lastPresented);
      if (presented.size() == 1) d.typeKey(" ");  // closes the notice, answers nothing
      if (presented.size() == 2) d.typeKey("3");
    };
    c.cause(m);
    m.kit.waitForKey();
    EXPECT_EQ(m.kit.lastKey, "3");
    ASSERT_EQ(presented.size(), 2U);
    EXPECT_NE(testing_machine::rowText(presented[0], 24).find(c.shown), std::string::npos)
        << testing_machine::rowText(presented[0], 24);
    EXPECT_TRUE(presented[1] == question) << "the notice still showed when the next key came:\n"
                                          << testing_machine::rowText(presented[1], 24);
  }
}

}  // namespace
}  // namespace kit_test

namespace kit_test {
namespace {

// A press turns reading on or off. A second one 0.3 seconds later makes a pair with the first,
// which leaves reading on and changes the pace, while one a full second later is a press of its
// own. From the usual pace, 1001 and 1001.3 give slow, and the pair at 1003 and 1003.3 goes back
// to usual, or to fast if that was set at the start. Three quick presses still end at slow. Turned
// off by a single press, the kit keeps the slow pace.
TEST(SpeechKey, F2TurnsReadingOnOrOffAndTwiceQuicklyTogglesTheSlowerPace) {
  using Pace = platform::SpeechPace;
  struct Case {
    const char* name;
    bool fastAtStart;
    std::vector<double> pressedAt;
    bool speech;
    Pace pace;
    const char* said;  // before the wait's text
  };
  const std::vector<Case> cases = {
      {"once", false, {1001}, true, Pace::Usual, "Reading aloud."},
      {"twice slowly", false, {1001, 1002}, false, Pace::Usual, ""},
      {"twice quickly", false, {1001, 1001.3}, true, Pace::Slow, "Reading aloud, slowly."},
      {"twice quickly, twice again",
       false,
       {1001, 1001.3, 1003, 1003.3},
       true,
       Pace::Usual,
       "Reading aloud."},
      {"twice quickly, then once", false, {1001, 1001.3, 1003}, false, Pace::Slow, ""},
      {"once, faster", true, {1001}, true, Pace::Fast, "Reading aloud, quickly."},
      {"twice quickly, faster", true, {1001, 1001.3}, true, Pace::Slow, "Reading aloud, slowly."},
      {"three times quickly, faster",
       true,
       {1001, 1001.3, 1001.6},
       true,
       Pace::Slow,
       "Reading aloud, slowly."},
      {"twice quickly, twice again, faster",
       true,
       {1001, 1001.3, 1003, 1003.3},
       true,
       Pace::Fast,
       "Reading aloud, quickly."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitMachine m(mixdrill::kProfile);
    m.kit.sound.fastSpeech = c.fastAtStart;
    m.kit.showText("Ready? ");
    for (double at : c.pressedAt) m.device.typeAt(at, kF2);
    m.device.typeAt(1010, "k");
    m.kit.waitForKey();
    EXPECT_EQ(m.kit.sound.speech, c.speech);
    EXPECT_EQ(m.kit.sound.pace(), c.pace);
    EXPECT_FALSE(m.kit.sound.slowSpeech && m.kit.sound.fastSpeech);
    if (c.speech) {
      // Turned on, it says so and reads the wait's text again.
      ASSERT_FALSE(m.device.spoken.empty());
      // Earlier texts are still in the list; the last one is what was said after the last press.
      EXPECT_EQ(m.device.spoken.back().pace, c.pace);
      EXPECT_EQ(m.device.spoken.back().text, std::string(c.said) + " Ready?");
    }
  }
}

// F2 turned off says so; F4 reads the whole screen again from the top,
// whether reading aloud is on or not, and with the sound off says how to
// hear it.
TEST(SpeechKey, F2OffSaysSoAndF4ReadsTheScreenAgainFromTheTop) {
  const std::string kF4 = functionKey(4);
  struct Case {
    const char* name;
    kit::SoundState sound;
    std::vector<std::string> keys;
    std::string lastSaid;
  };
  // F4 reads what stands on the screen, "Top line." included, even with reading off. The F2 case
  // begins with reading on, and its parting words are spoken although the switch is now off.
  const std::vector<Case> cases = {
      {"F2 off", {true, false, false, false}, {kF2}, "Reading aloud off."},
      {"F4 with reading aloud off", {}, {kF4}, "Top line. Ready?"},
      {"F4 with reading aloud on", {true, false, false, false}, {kF4}, "Top line. Ready?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitMachine m(mixdrill::kProfile);
    m.kit.sound = c.sound;
    m.kit.showText("Top line.");
    m.kit.moveCursor(5, 1);
    m.kit.showText("Ready? ");
    for (const std::string& key : c.keys) m.device.typeAt(1001, key);
    m.device.typeAt(1010, "k");
    m.kit.waitForKey();
    EXPECT_EQ(m.kit.lastKey, "k") << "the key reached the program";
    ASSERT_FALSE(m.device.spoken.empty());
    EXPECT_EQ(m.device.spoken.back().text, c.lastSaid);
  }
}

// F2 with the sound off: the bottom rows say what it did until the next key,
// which still answers; F2 twice quickly is two presses, neither swallowed.
// F4 says so the same way.
TEST(SpeechKey, F2WithTheSoundOffSaysSoOnABottomLineThatTakesNoKey) {
  struct Case {
    const char* name;
    kit::SoundState sound;
    std::vector<double> pressedAt;
    std::string shown;
    bool speech, slow;
    std::string key = kF2;
  };
  // Two quick presses must count as a pair here too, so the line of the first can't swallow the
  // second: reading ends on and slow. The F4 rows leave reading as it was, off.
  const std::vector<Case> cases = {
      {"on",
       {false, false, true, false},
       {1001},
       "Reading aloud on. The sound is off",
       true,
       false},
      {"off",
       {true, false, true, false},
       {1001},
       "Reading aloud off. The sound is off",
       false,
       false},
      {"twice quickly",
       {false, false, true, false},
       {1001, 1001.2},
       "Reading aloud on.",
       true,
       true},
      {"locked", {false, false, true, true}, {1001}, "The sound is locked", true, false},
      {"F4",
       {false, false, true, false},
       {1001},
       "The sound is off: F3 turns it on.",
       false,
       false,
       functionKey(4)},
      {"F4 locked",
       {false, false, true, true},
       {1001},
       "The sound is locked",
       false,
       false,
       functionKey(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitMachine m(mixdrill::kProfile);
    m.kit.sound = c.sound;
    m.kit.applySound();
    m.kit.showText("Ready? ");
    std::vector<std::string> bottomRows;
    // The timed presses come first; this runs once they are used up, with the line on the screen.
    // Its "k" both removes the line and answers, so there is one call, where a notice that takes a
    // key would need two.
    m.device.onIdle = [&](testing_machine::HeadlessDevice& d) {
      bottomRows.push_back(m.row(24) + m.row(25));
      d.typeKey("k");
    };
    for (double at : c.pressedAt) m.device.typeAt(at, c.key);
    m.kit.waitForKey();
    EXPECT_EQ(m.kit.lastKey, "k") << "the first key after it answers";
    ASSERT_EQ(bottomRows.size(), 1U);
    EXPECT_NE(bottomRows[0].find(c.shown), std::string::npos) << bottomRows[0];
    EXPECT_EQ((m.row(24) + m.row(25)).find(c.shown), std::string::npos)
        << "the line goes at the key";
    EXPECT_EQ(m.kit.sound.speech, c.speech);
    EXPECT_EQ(m.kit.sound.slowSpeech, c.slow);
    EXPECT_TRUE(m.device.beeps.empty());
    EXPECT_TRUE(m.device.spoken.empty());
  }
  // During a pause the line goes when the pause ends: the lesson draws on.
  KitMachine paused(mixdrill::kProfile);
  paused.kit.sound.soundOff = true;
  paused.device.typeAt(1000.5, kF2);
  paused.kit.pause();
  EXPECT_DOUBLE_EQ(paused.device.now, 1002.0);
  EXPECT_EQ((paused.row(24) + paused.row(25)).find("Reading aloud"), std::string::npos);
}

// F2 with no voice to read with: the bottom rows say why until the next key,
// without a beep, at a key wait at once and after a pause at the next one.
TEST(SpeechKey, F2WithNoVoiceSaysWhyUntilTheNextKeyWithoutABeep) {
  const std::string why = "No voice for reading aloud: there is no sound device.";
  // Unlike the line for the sound being off, this one takes the key that closes it, so two waits
  // are expected. For F2 pressed in a pause the line is put off to the next key wait, and the
  // pause still ends at 1002.
  for (const bool inPause : {false, true}) {
    SCOPED_TRACE(inPause ? "F2 during a pause" : "F2 at a key wait");
    KitMachine m(mixdrill::kProfile);
    m.device.noVoice = why;
    m.kit.showText("Ready? ");
    std::vector<std::string> bottomRows;
    m.device.onIdle = [&](testing_machine::HeadlessDevice& d) {
      bottomRows.push_back(m.row(24) + m.row(25));
      if (bottomRows.size() == 1) d.typeKey("x");  // closes the line, answers nothing
      if (bottomRows.size() == 2) d.typeKey("k");
    };
    if (inPause) {
      m.device.typeAt(1000.5, kF2);
      m.kit.pause();
      EXPECT_DOUBLE_EQ(m.device.now, 1002.0) << "the pause keeps its time";
    } else {
      m.device.typeKey(kF2);
    }
    m.kit.waitForKey();
    EXPECT_EQ(m.kit.lastKey, "k");
    ASSERT_EQ(bottomRows.size(), 2U);
    // These 39 characters are as much of the reason as goes on one row of 40.
    EXPECT_NE(bottomRows[0].find("No voice for reading aloud: there is no"), std::string::npos)
        << bottomRows[0];
    EXPECT_EQ(bottomRows[1].find("No voice"), std::string::npos) << "the line goes at the key";
    EXPECT_TRUE(m.device.beeps.empty());
    EXPECT_TRUE(m.device.spoken.empty());
    EXPECT_FALSE(m.kit.sound.speech) << "the next F2 says it again";
  }
}

}  // namespace
}  // namespace kit_test

namespace kit_test {
namespace {

// What was drawn since the last wait and is still shown is read from the top down, and text at the
// cursor counts as the prompt and goes last. A short line before it, "Below.", is read first, but
// a longer one would hold the prompt up, so the prompt then comes first. Several cases move the
// cursor to row 20, where there is no text, and so have no prompt.
TEST(ReadingAloud, readsWhatIsNewAndStillShownInReadingOrderWithTheQuestionLast) {
  struct Case {
    const char* name;
    std::function<void(kit::Kit&)> draw;
    std::string expected;
  };
  // Rows and columns count from 1, with cells of 8 by 8 pixels, so row 4 covers the pixel rows 24
  // to 31; the boxes and pictures below are placed by that.
  auto at = [](kit::Kit& k, double row, double column, const char* text) {
    k.moveCursor(row, column);
    k.showText(text);
  };
  const std::vector<Case> cases = {
      {"rows in order, whatever the drawing order",
       [&](kit::Kit& k) {
         at(k, 9, 1, "Second line.");
         at(k, 4, 1, "First line.");
         k.moveCursor(20, 1);
       },
       "First line. Second line."},
      {"text painted over is not read",
       [&](kit::Kit& k) {
         at(k, 4, 1, "Gone.");
         k.fillBox(0, 24, 319, 31, 0);
         at(k, 6, 1, "Stays.");
       },
       "Stays."},
      {"a sentence wrapped onto the next row reads on",
       [&](kit::Kit& k) {
         k.messageText = "The quick brown fox jumps over the lazy dog and runs away.";
         k.messageRow = 3;
         k.messageWidth = 20;
         k.singleSpacing = true;
         k.showWrapped();
       },
       "The quick brown fox jumps over the lazy dog and runs away."},
      {"a wrapped message stays one sentence, even at a capital or a hyphen",
       [&](kit::Kit& k) {
         // Width 17 breaks the message after "On " and "Answer ", onto rows 3, 5 and 7. "Aside"
         // stands on row 4 between them and is still read after the whole message: the rows of one
         // showWrapped call are kept together.
         k.messageText = "Well Done On Every Answer Today, Mary-Ann";
         k.messageRow = 3;
         k.messageWidth = 17;
         k.showWrapped();
         at(k, 4, 30, "Aside");
         k.moveCursor(20, 1);
       },
       "Well Done On Every Answer Today, Mary-Ann. Aside."},
      {"the prompt at the cursor comes last after a short line",
       [&](kit::Kit& k) {
         at(k, 12, 1, "Below.");
         at(k, 2, 5, "Your answer? ");
       },
       "Below. Your answer?"},
      {"and first when the lines before it would keep it waiting",
       [&](kit::Kit& k) {
         at(k, 12, 1, "Below it, a line to say.");
         at(k, 2, 5, "Your answer? ");
       },
       "Your answer? Below it, a line to say."},
      {"a decorative picture over text is silent, a described one speaks",
       [&](kit::Kit& k) {
         // The empty description covers the cells of "***", columns 1 to 3 of row 2, and silences
         // them. The other lies on columns 30 and 31 of row 5, so "twelve" is said in place of
         // "12".
         at(k, 2, 1, "***");
         k.describePicture(0, 8, 23, 15, "");
         at(k, 5, 30, "12");
         k.describePicture(232, 32, 247, 39, "twelve");
       },
       "twelve."},
      {"pictures on rows one under the other are sentences of their own",
       [&](kit::Kit& k) {
         k.describePicture(0, 32, 15, 39, "forty-two eighths");
         k.describePicture(0, 40, 15, 47, "a diagram of rows");
         k.moveCursor(20, 1);
       },
       "forty-two eighths. a diagram of rows."},
      {"accented names reach the voice as the letters shown, in UTF-8",
       [&](kit::Kit& k) {
         at(k, 2, 1, "Jos\x82, Zo\x89 \x8Fngstr\x94m, \x9A and 3\xABx");
         at(k, 4, 1, "\xC9\xCD\xCD\xBB");  // a frame's corner and rule say nothing
       },
       "Jos\u00e9, Zo\u00eb \u00c5ngstr\u00f6m, \u00dc and 3\u00bdx."},
      {"text shown before the last wait is not read again",
       [&](kit::Kit& k) {
         at(k, 2, 1, "Old.");
         // The half-second pause counts as a wait although reading is still off, so "Old." is
         // taken as dealt with.
         k.pauseHalfSecond();
         at(k, 3, 1, "New.");
       },
       "New."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitMachine m(sheetgen::kProfile);
    c.draw(m.kit);
    m.kit.sound.speech = true;
    m.device.type("k");
    m.kit.waitForKey();
    ASSERT_FALSE(m.device.spoken.empty());
    EXPECT_EQ(m.device.spoken.back().text, c.expected);
  }
}

}  // namespace
}  // namespace kit_test

namespace kit_test {
namespace {

// The pause reads "Look." at its start, at 1000. The "5" typed half a second later is kept, and
// readDigit takes it without reading the question, which therefore stays out of the list of spoken
// texts.
TEST(ReadingAloud, aKeyTypedAheadDuringAPauseAnswersTheNextQuestionUnread) {
  KitMachine m(sheetgen::kProfile);
  m.kit.sound.speech = true;
  m.kit.showText("Look.");
  m.device.typeAt(1000.5, "5");
  m.kit.pause();
  m.kit.showText(" Which number? ");
  m.kit.readDigit();
  EXPECT_EQ(m.kit.lastKey, "5");
  ASSERT_EQ(m.device.spoken.size(), 1U);
  EXPECT_EQ(m.device.spoken[0].text, "Look.");
  EXPECT_EQ(m.device.spoken[0].at, 1000);
}

}  // namespace
}  // namespace kit_test

namespace kit_test {
namespace {

// What a pause could not hold and the screen took away before it was heard is
// owed: the next key wait says it after its question, in the order shown.
TEST(ReadingAloud, linesAPauseCouldNotHoldAndTheScreenTookAwayAreSaidAfterTheNextQuestion) {
  KitMachine m(sheetgen::kProfile);
  m.kit.sound.speech = true;
  const auto at = [&](double row, const char* text) {
    m.kit.moveCursor(row, 1);
    m.kit.showText(text);
  };
  // A pause says the lowest line first, where the lessons put their news.
  at(18, "This one has to wait for the line below.");
  at(20, "The news comes first, said at once.");
  // Half a second has room for one of the two lines: row 20 is said and row 18 is left over.
  // Painting over row 18 before it is heard is what makes it owed.
  m.kit.pauseHalfSecond();
  m.kit.fillBox(0, 136, 319, 151, 0);  // rows 18 and 19 go
  at(22, "And a third, shown last.");
  m.kit.pauseHalfSecond();
  m.kit.fillBox(0, 136, 319, 199, 0);
  at(10, "Your answer? ");
  m.device.type("k");
  m.kit.waitForKey();
  std::vector<std::string> said;
  for (const auto& s : m.device.spoken) said.push_back(s.text);
  // The question and the two owed lines come as one text, though the owed lines are no longer on
  // the screen.
  EXPECT_EQ(said, (std::vector<std::string>{"The news comes first, said at once.",
                                            "Your answer? This one has to wait for the line "
                                            "below. And a third, shown last."}));
  // Said once: the next wait owes nothing.
  at(11, "Next? ");
  m.device.type("k");
  m.kit.waitForKey();
  // Neither the owed lines nor the first question, still on row 10, are repeated.
  EXPECT_EQ(m.device.spoken.back().text, "Next?");
}

}  // namespace
}  // namespace kit_test
