// The drill read aloud on the headless machine: what is said at each wait,
// that a key cuts the reading short and still answers, and that reading aloud
// changes nothing of the drill's timing.
#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "tests/mixdrill/drill_fixture.h"

namespace drill_test {
namespace {

using Said = std::vector<std::pair<double, std::string>>;

Said said(const testing_machine::HeadlessDevice& device) {
  Said all;
  for (const auto& s : device.spoken) all.emplace_back(s.at, s.text);
  return all;
}

std::string listed(const Said& lines) {
  std::string all;
  for (const auto& [at, text] : lines) all += std::to_string(at) + " " + text + "\n";
  return all;
}

constexpr const char* kContinue = "Press the space bar to go on, or Esc to stop.";

constexpr platform::SpeechPace kPaces[] = {platform::SpeechPace::Usual, platform::SpeechPace::Slow,
                                           platform::SpeechPace::Fast};
const char* paceName(platform::SpeechPace pace) {
  return pace == platform::SpeechPace::Slow   ? "slow"
         : pace == platform::SpeechPace::Fast ? "fast"
                                              : "usual pace";
}

// A drill of its own on `device`, in a folder of its own, with `randoms` for
// its problems and part symbols, run from its start until the keys run out.
void runDrillAlone(testing_machine::HeadlessDevice& device, kit::HandOver& handOver,
                   const std::vector<float>& randoms) {
  testing_machine::TempFolder folder;
  platform::ClassFolder classFolder = *platform::ClassFolder::open(folder.path());
  device.folder = &classFolder;
  fillFixtureBlock(handOver.block);
  mixdrill::Drill drill(device, handOver.block);
  drill.setStartUpValues();
  for (float r : randoms) drill.scriptedRandom.push_back(r);
  try {
    kit::runToEnd(drill, handOver, [&] { drill.startDrill(); });
  } catch (testing_machine::ScriptEnded&) {
  }
  device.folder = nullptr;
}

// What the pupil hears of each text, if the voice speaks at the pace the
// planning counts on: a text given to be read after the one before starts
// when that one ends; one given instead starts at once, and the one before
// is cut unless it is over by then or within the half second the voice has
// to finish a sentence. A key stops all.
struct Heard {
  std::string text;
  double given, start, end;
  bool cut = false;
};
std::vector<Heard> heard(const testing_machine::HeadlessDevice& device) {
  std::vector<Heard> all;
  for (const auto& s : device.spoken) {
    const bool stopped =
        !all.empty() && std::any_of(device.speechStops.begin(), device.speechStops.end(),
                                    [&](double t) { return t >= all.back().given && t <= s.at; });
    double start = s.at;
    if (stopped) all.back().end = std::min(all.back().end, s.at);
    if (!all.empty() && !stopped) {
      Heard& before = all.back();
      if (s.after)
        start = std::max(start, before.end);
      else if (before.end > s.at + 0.5)
        before.cut = true;
    }
    all.push_back({s.text, s.at, start, start + kit::speakingSeconds(s.text, s.pace)});
  }
  return all;
}

std::string listed(const std::vector<Heard>& all) {
  std::string text;
  for (const Heard& h : all)
    text += std::to_string(h.given) + " " + std::to_string(h.start) + (h.cut ? " CUT " : " ") +
            h.text + "\n";
  return text;
}

TEST_F(DrillTest, aWholeTestIsReadAloudWaitByWait) {
  handOver.settings.speech = true;
  scriptProblem(5, 3, 4);  // 23/5 = 4 3/5, answered right
  scriptSixth(1);
  scriptSixth(4);
  scriptProblem(3, 2, 5);  // 17/3 = 5 2/3: the diagram twice, a wrong numerator, shown
  scriptSixth(2);
  // Each key when the drill waits for it, as a pupil who listens answers.
  answerWith({"3", "2", "4", "3", " ", "d", "5", "d", "1", "y", " "});
  run();
  // Each new question first, when what comes before it is long; the rest
  // after it in reading order.
  const Said expected = {
      {1000, "Your choice? 1 to 3. Which option do you want: 1. Show me. 2. Help me. 3. Test me."},
      {1000, "3. How many problems? 2 to 10."},
      // A timed pause holds what fits in it: the mathematics first.
      {1000, "twenty-three fifths."},
      // What it could not hold and the screen took away, after the question.
      {1002,
       "What is the whole number? Score: 0. Change this improper fraction. The denominator "
       "stays the same. Press D for a diagram."},
      {1002, "four. And the new numerator?"},
      {1002, std::string(kContinue) + " Score: 1. four and three fifths. Super, Sam!"},
      {1002, "seventeen thirds."},
      {1004,
       "What is the whole number? Change this improper fraction. The denominator stays the "
       "same. Press D for a diagram."},
      // D: the rows, heard whole; the question drawn again is not news.
      {1004,
       "a diagram of rows of parts, row by row: three parts, three parts, three parts, "
       "three parts, three parts."},
      {1006.5, "five. And the new numerator?"},
      {1006.5,
       "a diagram of rows of parts, row by row: three parts, three parts, three parts, "
       "three parts, three parts."},
      {1009, "and a row of extra parts, part by part: part, part."},
      {1009, "Shall I show you this one? five and one third."},
      // The line moves up, and is not read again.
      {1009, "The denominator remains the same."},
      {1011.5, "seventeen divided by three."},
      // What did not fit the pause before, while it is still shown.
      {1013.5, "There are 3 parts in every whole."},
      {1016, "five wholes of three parts."},
      {1018, "five."},
      {1020, "and two extra parts."},
      // In the order shown: the line of the pause before, then the answer.
      {1022,
       std::string(kContinue) + " There are 2 extra parts. five and two thirds. remainder two."},
      {1022,
       "Your choice? 1 to 4. You got 1 right in 2 tries, Sam. That's 50%. What do you want to do? "
       "1. More. 2. Menu. 3. Next student. 4. Stop."},
  };
  EXPECT_EQ(listed(said(device)), listed(expected));
}

// A pupil who listens to the test's diagram hears the rows and the extra parts
// one by one and counts them; no reading of it says how many there are.
TEST_F(DrillTest, theTestsDiagramReadAloudLeavesTheCountingToThePupil) {
  struct Problem {
    int d, r, w;
  };
  for (const Problem p :
       {Problem{5, 3, 4}, Problem{2, 1, 6}, Problem{8, 7, 1}, Problem{3, 2, 5}, Problem{6, 5, 3}})
    for (const platform::SpeechPace pace : kPaces) {
      SCOPED_TRACE(std::to_string(p.w) + " " + std::to_string(p.r) + "/" + std::to_string(p.d) +
                   " " + paceName(pace));
      testing_machine::HeadlessDevice listened;
      kit::HandOver over;
      over.settings.speech = true;
      over.settings.slowSpeech = pace == platform::SpeechPace::Slow;
      over.settings.fastSpeech = pace == platform::SpeechPace::Fast;
      // D at both questions, before each answer, and D again at each; each key
      // when the drill waits for it, as a pupil who listens answers.
      std::deque<std::string> keys{
          "3", "2", "d", "d", std::to_string(p.w), "d", "d", std::to_string(p.r)};
      listened.onIdle = [&keys](testing_machine::HeadlessDevice& d) {
        if (keys.empty()) return;
        d.typeKey(keys.front());
        keys.pop_front();
      };
      runDrillAlone(
          listened, over,
          {(static_cast<float>(p.d - 2) + 0.5f) / 7.0f, (static_cast<float>(p.r - 1) + 0.5f) / 7.0f,
           (static_cast<float>(p.w - 1) + 0.5f) / 6.0f});
      std::string heard;
      for (const auto& s : listened.spoken) heard += s.text + "\n";
      // The rows and the extra parts, each said one by one: the pupil can count them.
      const auto count = [](const std::string& text, const std::string& item) {
        std::size_t n = 0;
        for (std::size_t at = text.find(item); at != std::string::npos;
             at = text.find(item, at + 1))
          ++n;
        return n;
      };
      const std::size_t diagram = heard.find("row by row:");
      ASSERT_NE(diagram, std::string::npos) << heard;
      const std::string rows = heard.substr(diagram, heard.find('\n', diagram) - diagram);
      EXPECT_EQ(count(rows, kit::numberWords(p.d) + " parts"), static_cast<std::size_t>(p.w));
      const std::size_t extra = heard.find("part by part:");
      ASSERT_NE(extra, std::string::npos) << heard;
      const std::string parts = heard.substr(extra, heard.find('.', extra) - extra);
      EXPECT_EQ(count(parts, "part") - 2, static_cast<std::size_t>(p.r)) << parts;
      for (const std::string& total :
           {kit::numberWords(p.w) + " whole", kit::numberWords(p.r) + " extra",
            kit::numberWords(p.w) + " rows", kit::numberWords(p.r) + " part"}) {
        EXPECT_EQ(heard.find(total), std::string::npos) << total << " in\n" << heard;
      }
      // Each reading of the rows is heard to its end: nothing given after it
      // cuts it, and the question drawn again is not given at all.
      const std::vector<Heard> all = drill_test::heard(listened);
      for (const Heard& h : all) {
        const bool ofRows = h.text.find("row by row:") != std::string::npos;
        EXPECT_FALSE(ofRows && h.cut) << listed(all);
        EXPECT_NE(h.text, "What is the whole number?") << listed(all);
        EXPECT_NE(h.text, "And the new numerator?") << listed(all);
      }
    }
}

// Reading aloud turned on at a question reads the whole screen from the top:
// the fraction to change, then the question.
TEST_F(DrillTest, F2AtAQuestionReadsTheWholeProblem) {
  scriptProblem(5, 3, 4);
  answerWith({"3", "2", testing_machine::functionKey(2)});
  run();
  ASSERT_EQ(device.spoken.size(), 1U);
  EXPECT_EQ(device.spoken[0].text,
            "Reading aloud. Score: 0. twenty-three fifths. The denominator stays the same. Press "
            "D for a diagram. What is the whole number?");
}

TEST_F(DrillTest, aWholePracticeIsReadAloudWaitByWait) {
  handOver.settings.speech = true;
  scriptProblem(5, 3, 4);  // 23/5: the wholes right, the extra parts wrong once
  scriptSixth(1);
  scriptSixth(4);
  scriptSixth(4);
  answerWith({"2", "2", "4", "2", "3"});
  run();
  const Said expected = {
      {1000, "Your choice? 1 to 3. Which option do you want: 1. Show me. 2. Help me. 3. Test me."},
      {1000, "2. How many problems? 2 to 10."},
      {1000, "twenty-three fifths."},
      // What did not fit the pause before comes first at the next.
      {1002, "Change this improper fraction."},
      {1004, "twenty-three divided by five."},
      {1006, "How many wholes? The denominator stays the same. There are 5 parts in every whole."},
      {1006, "four wholes of five parts."},
      {1008, "Super, Sam!"},
      {1008.5, "four."},
      {1010.5, "How many extra parts?"},
      {1010.5, "and three extra parts. Count them!"},
      // Asked again after a wrong answer, the question is not news.
      {1012.5, std::string(kContinue) + " four and three fifths. remainder three. Super, Sam!"},
  };
  EXPECT_EQ(listed(said(device)), listed(expected));
}

TEST_F(DrillTest, aKeyDuringTheReadingStopsItAndStillAnswers) {
  handOver.settings.speech = true;
  device.type("31");
  scriptProblem(5, 3, 4);
  scriptSixth(1);
  scriptSixth(1);
  device.typeAt(1003.25, "4");  // while "What is the whole number?" is read
  device.typeAt(1003.5, "3");
  run();
  EXPECT_EQ(digitAt(230, 75), 4);
  EXPECT_EQ(digitAt(255, 65), 3);
  EXPECT_EQ(drill.score, 1);
  ASSERT_GE(device.spoken.size(), 4U);
  EXPECT_EQ(device.spoken[3].at, 1002);
  EXPECT_NE(std::find(device.speechStops.begin(), device.speechStops.end(), 1003.25),
            device.speechStops.end());
  EXPECT_NE(std::find(device.speechStops.begin(), device.speechStops.end(), 1003.5),
            device.speechStops.end());
}

TEST_F(DrillTest, F1ShowsTheKeysOfTheDrillsOwnQuestions) {
  scriptProblem(5, 3, 4);
  scriptSixth(1);
  scriptSixth(1);
  const std::string f1 = testing_machine::functionKey(1);
  answerWith({"3", f1, "x", "2", f1, "x", "4", "3"});
  run();
  ASSERT_GE(shownAtWait.size(), 6U);
  EXPECT_NE(shownAtWait[2].find("Press a key from 2 to 9, or 1 for"), std::string::npos)
      << shownAtWait[2];
  EXPECT_NE(shownAtWait[5].find("or press D to see a"), std::string::npos) << shownAtWait[5];
  EXPECT_EQ(drill.problemCount, 2);
  EXPECT_EQ(drill.score, 1) << "the keys that closed the help answered nothing";
}

// Once D has drawn the diagram at the whole number it does nothing more
// there: the help offers the digits only.
TEST_F(DrillTest, F1AfterTheDiagramOffersOnlyTheDigits) {
  scriptProblem(5, 3, 4);
  scriptSixth(1);
  scriptSixth(1);
  const std::string f1 = testing_machine::functionKey(1);
  answerWith({"3", "2", "d", f1, "x", "4", "3"});
  run();
  ASSERT_GE(shownAtWait.size(), 5U);
  EXPECT_NE(shownAtWait[4].find("key, 0 to 9."), std::string::npos) << shownAtWait[4];
  EXPECT_EQ(shownAtWait[4].find("press D"), std::string::npos) << shownAtWait[4];
  EXPECT_EQ(drill.score, 1);
}

// A demonstration read aloud at each pace: every teaching sentence is heard
// whole, in the order the screen shows it. What the pauses cannot hold is
// heard at the continue prompt, after its question, which comes within a
// second of the wait.
TEST(DrillSpeechPlanning, everyTeachingSentenceOfADemonstrationIsHeardInOrderAtEachPace) {
  struct Problem {
    int d, r, w;
  };
  // Two problems a run, from the shortest words to the longest.
  const std::vector<std::pair<Problem, Problem>> runs = {
      {{6, 1, 6}, {5, 3, 4}}, {{8, 7, 6}, {3, 1, 3}}, {{2, 1, 6}, {7, 6, 6}}};
  for (const auto& [first, second] : runs)
    for (const platform::SpeechPace pace : kPaces) {
      SCOPED_TRACE(std::to_string(first.w * first.d + first.r) + "/" + std::to_string(first.d) +
                   " " + paceName(pace));
      testing_machine::HeadlessDevice device;
      kit::HandOver handOver;
      handOver.settings.speech = true;
      handOver.settings.slowSpeech = pace == platform::SpeechPace::Slow;
      handOver.settings.fastSpeech = pace == platform::SpeechPace::Fast;
      device.type("12");
      // The space bar at each prompt when the drill waits for it, as a pupil
      // who listens presses it.
      int spaces = 0;
      device.onIdle = [&spaces](testing_machine::HeadlessDevice& d) {
        if (spaces++ < 2) d.type(" ");
      };
      std::vector<float> randoms;
      for (const Problem& p : {first, second}) {
        randoms.push_back((static_cast<float>(p.d - 2) + 0.5f) / 7);
        randoms.push_back((static_cast<float>(p.r - 1) + 0.5f) / 7);
        randoms.push_back((static_cast<float>(p.w - 1) + 0.5f) / 6);
        randoms.push_back(0.5f / 6);  // its part symbol
      }
      runDrillAlone(device, handOver, randoms);
      const std::vector<Heard> all = heard(device);
      for (const Heard& h : all) EXPECT_FALSE(h.cut) << h.text << " is cut:\n" << listed(all);
      // Each question comes first, within a second of its wait.
      std::vector<std::size_t> prompts;
      for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i].text.rfind(kContinue, 0) != 0 && all[i].text.rfind("Your choice?", 0) != 0)
          continue;
        if (all[i].text.rfind(kContinue, 0) == 0) prompts.push_back(i);
        EXPECT_LE(all[i - 1].end, all[i].given + 1.0) << all[i].text << "\n" << listed(all);
      }
      ASSERT_EQ(prompts.size(), 2U) << listed(all);
      std::size_t from = 0;
      for (std::size_t n = 0; n < 2; ++n) {
        const Problem p = n == 0 ? first : second;
        const int numerator = p.w * p.d + p.r;
        const std::string extra = p.r == 1 ? "There is 1 extra part."
                                           : "There are " + std::to_string(p.r) + " extra parts.";
        // In the order shown; the division and its line come in one frame,
        // as do the extra parts and theirs.
        const std::vector<std::string> taught = {
            kit::fractionWords(numerator, p.d) + ".",
            "Change this improper fraction.",
            "The denominator remains the same.",
            kit::numberWords(numerator) + " divided by " + kit::numberWords(p.d) + ".",
            "There are " + std::to_string(p.d) + " parts in every whole.",
            kit::numberWords(p.w) + (p.w == 1 ? " whole of " : " wholes of ") +
                kit::numberWords(p.d) + " parts.",
            "and " + kit::numberWords(p.r) + (p.r == 1 ? " extra part." : " extra parts."),
            extra,
            "remainder " + kit::numberWords(p.r) + ".",
        };
        // Heard during the pauses in the order shown, and the rest after the
        // prompt's question in the order shown too.
        const std::size_t prompt = prompts[n];
        std::pair<std::size_t, std::size_t> lastInPauses{from, 0}, lastAtPrompt{prompt, 0};
        for (const std::string& sentence : taught) {
          std::pair<std::size_t, std::size_t> heardAt{all.size(), 0};
          for (std::size_t i = from; i <= prompt && heardAt.first == all.size(); ++i)
            if (const std::size_t found = all[i].text.find(sentence); found != std::string::npos)
              heardAt = {i, found};
          ASSERT_LE(heardAt.first, prompt) << sentence << " never heard:\n" << listed(all);
          auto& last = heardAt.first < prompt ? lastInPauses : lastAtPrompt;
          EXPECT_GE(heardAt, last) << sentence << " heard before what was shown before it:\n"
                                   << listed(all);
          last = heardAt;
        }
        from = prompt + 1;
      }
    }
}

// The same session with speech off, on, and on with F2 and F3 pressed during
// pauses: every frame comes at the same virtual time, and so does every beep.
TEST(DrillSpeechTiming, pausesAreTheSameWithSpeechOnAndOff) {
  struct Run {
    std::vector<double> presentTimes;
    std::vector<double> beeps;
    double end;
  };
  auto session = [](bool speech, bool pressControlKeys) {
    testing_machine::HeadlessDevice device;
    kit::HandOver handOver;
    handOver.settings.speech = speech;
    device.type("12");  // demonstrate two problems
    if (pressControlKeys) {
      device.typeAt(1003.0, testing_machine::functionKey(2));  // during a pause: slow, then on
      device.typeAt(1003.1, testing_machine::functionKey(2));
      device.typeAt(1005.0, testing_machine::functionKey(3));
    }
    device.type("  ");
    device.type("19");  // practice, one problem, a wrong answer
    device.type("95 ");
    runDrillAlone(device, handOver,
                  {0.5f, 0.3f, 0.6f, 0.1f, 0.9f, 0.4f, 0.2f, 0.7f, 0.5f, 0.8f, 0.3f, 0.6f});
    return Run{device.presentTimes, device.beeps, device.now};
  };
  const Run off = session(false, false);
  for (const auto& [speech, keys] : {std::pair{true, false}, std::pair{true, true}}) {
    const Run on = session(speech, keys);
    EXPECT_EQ(on.presentTimes, off.presentTimes);
    EXPECT_EQ(on.beeps, off.beeps);
    EXPECT_EQ(on.end, off.end);
  }
  EXPECT_GT(off.end, 1020) << "the demonstration's pauses were run";
}

}  // namespace
}  // namespace drill_test
