/*
 * Drives the drill from the choice of option to the menu after a set, with keys typed ahead into
 * the headless device. Most tests call run, which goes on until the drill hands over or ends, or
 * until the keys run out at the next wait; scriptEnded tells that last case apart. The screen, the
 * counts, the shared block and the hand-over bytes are then compared with what the keys should
 * have led to.
 */
#include "tests/mixdrill/drill_fixture.h"

namespace drill_test {
namespace {

// Keys for a whole test problem answered right: the whole number and the numerator.
std::string rightAnswers(int r, int w) { return std::to_string(w) + std::to_string(r); }

TEST_F(DrillTest, chooseOption_beepsAtKeysOutsideTheRangeAndShowsTheChoice) {
  // These three keys and the arrow after them are all refused, which makes the four beeps.
  device.type("04a");
  device.typeKey(testing_machine::arrowUp());
  device.type("2");  // option 2
  // A 1 is below the smallest count of two, so it can stand for ten without being mistaken for a
  // choice of its own.
  device.type("1");  // ten problems
  runRoutine([&] { drill.chooseOption(); });
  EXPECT_EQ(device.beeps.size(), 4u);
  EXPECT_EQ(cells(13, 5, 26), "Which option do you want: ");
  EXPECT_EQ(cells(15, 8, 10), "1. Show me");
  EXPECT_EQ(cells(16, 8, 10), "2. Help me");
  EXPECT_EQ(cells(17, 8, 10), "3. Test me");
  EXPECT_EQ(cells(19, 5, 21), "Your choice? (1-3) 2 ");
  EXPECT_EQ(cells(21, 5, 28), "How many problems? (2-10) 10");
  EXPECT_EQ(drill.drillOption, kit::DrillOption::Practice);
  EXPECT_EQ(drill.problemCount, 10);
}

TEST_F(DrillTest, chooseOption_demonstrationTakesTwoToFiveProblems) {
  device.type("1");
  device.type("1690");  // all refused
  device.type("4");
  runRoutine([&] { drill.chooseOption(); });
  EXPECT_EQ(device.beeps.size(), 4u);
  EXPECT_EQ(cells(21, 5, 24), "How many problems? (2-5)");
  EXPECT_EQ(cells(21, 29, 3), " 4 ");
  EXPECT_EQ(drill.problemCount, 4);
}

TEST_F(DrillTest, chooseOption_testClearsTheScreenForTitleAndScoreBox) {
  // The test option shows the title picture, and calling chooseOption directly skips the start-up
  // that would have built it.
  drill.buildTitlePicture();
  device.type("35");
  runRoutine([&] { drill.chooseOption(); });
  EXPECT_EQ(drill.problemCount, 5);
  EXPECT_EQ(pixel(7, 2), 3) << "title at (0, 0)";
  EXPECT_EQ(cells(4, 33, 4), "   0");
  EXPECT_TRUE(boxIs(0, 57, 319, 199, 0));
}

TEST_F(DrillTest, run_escAfterTheFirstOfTenEndsTheTestWithOneTry) {
  device.type("31");
  scriptProblem(5, 3, 4);
  scriptSixth(1);  // part symbol
  scriptSixth(1);  // praise
  device.type(rightAnswers(3, 4));
  device.typeKey(testing_machine::kEsc);
  run();
  EXPECT_TRUE(scriptEnded) << "waiting at the next-action menu";
  EXPECT_EQ(drill.problemIndex, 1);
  EXPECT_EQ(drill.percentRight, 100);
  EXPECT_EQ(cells(10, 4, 34), "You got 1 right in 1 tries, Sam.  ");
  EXPECT_EQ(cells(11, 4, 12), "That's 100%.");
  EXPECT_EQ(cells(13, 5, 24), "What do you want to do? ");
  EXPECT_EQ(cells(15, 8, 7), "1. More");
  EXPECT_EQ(cells(18, 8, 7), "4. Stop");
  EXPECT_EQ(cells(20, 5, 19), "Your choice? (1-4) ");
  // The score is back at zero once the set is over; its result lives on in the block, with tries
  // at index 1 and right answers at index 2.
  EXPECT_EQ(drill.score, 0);
  EXPECT_EQ(handOver.block.progress(3, 1, 1), 1);
  EXPECT_EQ(handOver.block.progress(3, 1, 2), 1);
}

TEST_F(DrillTest, run_testWithNoRightAnswerAndAnEmptyName) {
  handOver.block.studentNames[1] = "";
  device.type("32");
  // Four draws for each problem, as a wrong answer gets no praise. A fifth would be left in the
  // queue and taken as the next problem's denominator.
  for (int i = 0; i < 2; ++i) {
    scriptProblem(5, 3, 4);
    scriptSixth(1);
    device.type("11n ");
  }
  run();
  EXPECT_EQ(drill.percentRight, 0);
  EXPECT_EQ(cells(10, 4, 34), "You got 0 right in 2 tries, .     ");
  EXPECT_EQ(cells(11, 4, 11), "That's 0%. ");
}

TEST_F(DrillTest, run_practiceShowsNoResultsAndTheMenuAtRowThirteen) {
  // Option 1 with two problems, a space after each. Such a set gives no result to keep, so neither
  // file may appear.
  device.type("12");
  device.type("  ");
  run();
  EXPECT_TRUE(scriptEnded);
  EXPECT_EQ(drill.problemIndex, 2);
  EXPECT_EQ(cells(13, 5, 24), "What do you want to do? ");
  EXPECT_EQ(cells(20, 5, 19), "Your choice? (1-4) ");
  EXPECT_FALSE(std::filesystem::exists(folder / "records.dat"));
  EXPECT_FALSE(std::filesystem::exists(folder / "user.dat"));
}

TEST_F(DrillTest, nextActionOne_startsAgainWithoutTheOneTimeStartUp) {
  device.type("12  ");
  // The 1 starts another set, and the run then stops at the option question because no keys are
  // left.
  device.type("8a1");  // refused, refused, another set
  run();
  EXPECT_EQ(device.beeps.size(), 2u);
  // The start-up of the first run is not repeated: a changed title and name stay.
  drill.studentName = "Kim";
  // Changes one word of the finished title picture. If startDrill built the picture again, the
  // zero would be overwritten.
  handOver.block.titlePicture[54] = 0;
  scriptEnded = false;
  device.type("32");
  for (int i = 0; i < 2; ++i) {
    scriptProblem(5, 3, 4);
    scriptSixth(1);
    scriptSixth(1);
    device.type(rightAnswers(3, 4) + " ");
  }
  runRoutine([&] { drill.startDrill(); });
  EXPECT_EQ(drill.problemIndex, 2);
  EXPECT_EQ(handOver.block.titlePicture[54], 0);
  EXPECT_EQ(cells(10, 4, 34), "You got 2 right in 2 tries, Kim.  ");
}

TEST_F(DrillTest, nextActionThree_handsTheMenuABlockWithoutTheName) {
  device.type("12  3");
  EXPECT_EQ(run(), "menu");
  EXPECT_EQ(*device.handedOverTo, "menu");
  const auto received = kit::decodeHandOver(device.handOverBytes);
  ASSERT_TRUE(received) << received.reason();
  EXPECT_EQ(received->block.studentNames[1], "");
  EXPECT_EQ(received->block.studentKeys[1], "K42");
  EXPECT_EQ(received->block.titlePicture[0], 410);
  EXPECT_TRUE(boxIs(68, 60, 83, 67, 1)) << "the leaving picture";
  EXPECT_TRUE(boxIs(0, 0, 7, 1, 3)) << "the backdrop picture";
}

TEST_F(DrillTest, nextActionsTwoAndFour_handBackUnchangedOrEnd) {
  device.type("12  2");
  EXPECT_EQ(run(), "menu");
  const auto received = kit::decodeHandOver(device.handOverBytes);
  ASSERT_TRUE(received) << received.reason();
  EXPECT_EQ(received->block.studentNames[1], "Sam");

  // The first device has already handed over, so ending without a hand-over is tried on a second
  // one with its own block.
  testing_machine::HeadlessDevice other;
  kit::HandOver second;
  fillFixtureBlock(second.block);
  mixdrill::Drill again(other, second.block);
  other.type("12  4");
  EXPECT_EQ(kit::runToEnd(again, second, [&] { again.startDrill(); }), "");
  EXPECT_FALSE(other.handedOverTo);
}

struct TenCase {
  const char* name;
  std::string typedAhead;                // typed before the drill asks for them
  std::vector<std::string> atQuestions;  // each typed once a question waits
  float problemCount;
  float score;  // after the first problem
  std::size_t beeps;
};

// Names the case in the test output.
void PrintTo(const TenCase& ten, std::ostream* out) { *out << ten.name; }

class TenAsTwoKeysTest : public DrillTest, public ::testing::WithParamInterface<TenCase> {};

// The first problem is 23/5 (4 3/5) in every case.
TEST_P(TenAsTwoKeysTest, zeroStraightAfterTheOneCompletesTheTenAndNoOtherKeyIsLost) {
  const TenCase& c = GetParam();
  scriptProblem(5, 3, 4);
  // Practice needs the most draws: a part symbol and a praise phrase for each of two right
  // answers. In the other cases some stay unused, which does no harm because the run stops before
  // a second problem.
  for (int i = 0; i < 3; ++i) scriptSixth(1);
  device.type(c.typedAhead);
  answerWith(c.atQuestions);
  run();
  EXPECT_TRUE(scriptEnded) << "waiting at the continue prompt after the first problem";
  EXPECT_EQ(drill.problemIndex, 1);
  EXPECT_EQ(drill.problemCount, c.problemCount);
  EXPECT_EQ(drill.score, c.score) << screen();
  EXPECT_EQ(device.beeps.size(), c.beeps) << screen();
  EXPECT_TRUE(device.script.empty()) << "keys left over";
}

// A 0 counts as part of ten only if it is already waiting when the 1 is read. In "3143" the next
// key is a 4, so it is kept as the first answer. A demonstration stops at five problems, so there
// the 1 and the 0 are refused with a beep each.
INSTANTIATE_TEST_SUITE_P(
    Keys, TenAsTwoKeysTest,
    ::testing::Values(
        TenCase{"testWithOneAndZeroTypedTogether", "310" + rightAnswers(3, 4), {}, 10, 1, 0},
        TenCase{"practiceWithOneAndZeroTypedTogether",
                "210"
                "43",
                {},
                10,
                0,
                0},
        TenCase{"testWithAnswersTypedAheadAfterTheOne", "31" + rightAnswers(3, 4), {}, 10, 1, 0},
        // Once the question waits, a 0 is its answer, and a wrong one.
        TenCase{"testWithZeroTypedAtTheQuestion", "31", {"0", "3", "n"}, 10, 0, 0},
        TenCase{"demonstrationRefusesOneAndZero",
                "110"
                "3",
                {},
                3,
                0,
                2}),
    [](const ::testing::TestParamInfo<TenCase>& ten) { return std::string(ten.param.name); });

}  // namespace
}  // namespace drill_test
