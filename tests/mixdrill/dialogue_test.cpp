/*
 * Checks how the drill talks a student through one problem in its three options: demonstration,
 * guided practice and test. Each test puts a problem with known numbers on the screen through
 * present, queues keys with answerWith where the routine asks for them, runs one routine and reads
 * back text cells, digit pictures, beeps or the device clock. Random draws come from a queue, so
 * they must be pushed in the order the drill takes them: denominator, extra parts, whole part,
 * part symbol, then praise.
 */
#include "tests/mixdrill/drill_fixture.h"

namespace drill_test {
namespace {

using Option = kit::DrillOption;

// A problem already on the screen, as the problem loop leaves it for the dialogue.
class ProblemTest : public DrillTest {
 protected:
  // The arguments are the denominator, extra parts and whole part, so (4, 1, 3) gives 3 * 4 + 1 =
  // 13 over 4. The symbol is queued after them because its draw follows the problem's three. Draws
  // a test adds later serve the routine it runs.
  void present(Option option, int d, int r, int w, int symbol = 3) {
    drill.drillOption = option;
    if (option == Option::Test) drill.drawScoreBox();
    scriptProblem(d, r, w);
    scriptSixth(symbol);
    drill.makeProblem();
    drill.presentProblem();
  }
  // Searches the screens answerWith kept at each wait for a key, so it also finds a question that
  // has been overwritten by the time the routine returns.
  bool screenShowed(const std::string& text) const {
    for (const auto& shown : shownAtWait)
      if (shown.find(text) != std::string::npos) return true;
    return false;
  }
  // Text row 16 covers pixel rows 120 to 127, so this line lies on the bottom pixel row of columns
  // 23 and 24. That is why the quotient is checked with cellShows, which leaves that row out.
  bool lineUnderQuotient() const { return boxIs(176, 127, 191, 127, 3); }
};

TEST_F(ProblemTest, demonstrateProblem_worksTheConversionWithItsPauses) {
  present(Option::Demonstration, 4, 1, 3);  // 13/4 = 3 1/4
  // The clock is the device's own, so exact times can be compared. For 13/4 there are four half
  // seconds, one for the numbers row and three for the wholes, 12.5 s in all.
  const double start = device.now;
  drill.demonstrateProblem();
  // 10.5 s of its own, half a second for the numbers row and for each whole.
  EXPECT_DOUBLE_EQ(device.now - start, 10.5 + 0.5 * 4);
  EXPECT_EQ(cells(17, 20, 4), "4)13");
  EXPECT_EQ(cells(16, 21, 2), "__");
  EXPECT_TRUE(cellShows(16, 23, '3'));
  EXPECT_TRUE(lineUnderQuotient());
  EXPECT_EQ(cells(16, 25, 5), "Rem.1");
  EXPECT_EQ(cells(20, 1, 23), "There is 1 extra part. ");
  EXPECT_EQ(row(22), std::string(40, ' '));
  EXPECT_EQ(cells(9, 2, 7), "1 2 3 4");
  // One row for each whole, from row 11 down, then a blank row, then the extra parts. Three wholes
  // fill rows 11 to 13 and put the extra part on row 15; four wholes push it to row 16.
  for (int r = 11; r <= 13; ++r) EXPECT_EQ(cells(r, 2, 7), "\x03 \x03 \x03 \x03") << r;
  EXPECT_EQ(cells(14, 2, 7), std::string(7, ' '));
  EXPECT_EQ(cells(15, 2, 3), "\x03  ");
  EXPECT_EQ(digitAt(230, 75), 3);
  EXPECT_EQ(digitAt(255, 65), 1);
  EXPECT_EQ(digitAt(255, 85), 4);
}

TEST_F(ProblemTest, demonstrateProblem_namesSeveralExtraParts) {
  present(Option::Demonstration, 5, 3, 4);
  drill.demonstrateProblem();
  EXPECT_EQ(cells(20, 1, 25), "There are 3 extra parts. ");
  EXPECT_EQ(cells(16, 2, 6), "\x03 \x03 \x03 ");
}

TEST_F(ProblemTest, guideProblem_rightFirstTimePraisesBothAndDrawsTheDiagramAfter) {
  present(Option::Practice, 5, 3, 4);     // 23/5 = 4 3/5
  drill.scriptedRandom.push_back(0.0f);   // "Good"
  drill.scriptedRandom.push_back(0.99f);  // "Yes, Sam!"
  answerWith({"x", "4", "3"});
  runRoutine([&] { drill.guideProblem(); });
  EXPECT_FALSE(scriptEnded);
  EXPECT_TRUE(device.beeps.empty()) << "letters are ignored silently";
  EXPECT_TRUE(screenShowed("There are 5 parts in every whole."));
  EXPECT_TRUE(screenShowed("How many extra parts?"));
  EXPECT_EQ(cells(20, 1, 40), "                Yes, Sam!               ");
  EXPECT_EQ(cells(17, 20, 4), "5)23");
  EXPECT_TRUE(cellShows(16, 23, '4'));
  EXPECT_TRUE(lineUnderQuotient());
  EXPECT_EQ(cells(16, 25, 5), "Rem.3");
  for (int r = 11; r <= 14; ++r) EXPECT_EQ(cells(r, 2, 9), "\x03 \x03 \x03 \x03 \x03") << r;
  EXPECT_EQ(cells(16, 2, 5), "\x03 \x03 \x03");
  EXPECT_EQ(digitAt(230, 75), 4);
  EXPECT_EQ(digitAt(255, 65), 3);
  EXPECT_EQ(digitAt(255, 85), 5);
  EXPECT_EQ(drill.score, 0) << "practice counts nothing";
  EXPECT_EQ(drill.wrongTries, 0);
}

TEST_F(ProblemTest, guideProblem_wrongOnceGetsABeepAHintAndASecondTry) {
  present(Option::Practice, 5, 3, 4);
  answerWith({"3", "4", "1", "3"});
  runRoutine([&] { drill.guideProblem(); });
  EXPECT_EQ(device.beeps.size(), 2u) << "one per question";
  EXPECT_TRUE(cellShows(16, 23, '4'));
  EXPECT_EQ(cells(16, 25, 5), "Rem.3");
  EXPECT_EQ(cells(16, 2, 5), "\x03 \x03 \x03");
}

TEST_F(ProblemTest, guideProblem_wrongTwiceShowsTheRightAnswers) {
  present(Option::Practice, 5, 4, 4);  // 24/5 = 4 4/5
  // Both tries at the whole number are wrong, then both at the extra parts, so each answer on the
  // screen afterwards was put there by the routine.
  answerWith({"0", "9", "1", "2"});
  runRoutine([&] { drill.guideProblem(); });
  // Two beeps for the wholes, one only for the extra parts.
  EXPECT_EQ(device.beeps.size(), 3u);
  EXPECT_TRUE(cellShows(16, 23, '4'));
  EXPECT_TRUE(lineUnderQuotient());
  EXPECT_EQ(digitAt(230, 75), 4);
  EXPECT_EQ(cells(20, 1, 26), "There are 4 extra parts.  ");
  EXPECT_EQ(cells(16, 25, 5), "Rem.4");
  EXPECT_EQ(cells(16, 2, 7), "\x03 \x03 \x03 \x03");
  EXPECT_EQ(digitAt(255, 65), 4);
}

TEST_F(ProblemTest, guideProblem_oneExtraPartWrongTwiceSaysThereIsOne) {
  present(Option::Practice, 3, 1, 3);  // 10/3
  answerWith({"3", "5", "6"});
  runRoutine([&] { drill.guideProblem(); });
  EXPECT_EQ(cells(20, 1, 23), "There is 1 extra part. ");
  EXPECT_EQ(cells(16, 25, 5), "Rem.1");
}

TEST_F(ProblemTest, testProblem_bothRightScoresAtOnce) {
  present(Option::Test, 5, 3, 4);
  scriptSixth(1);  // "Good"
  answerWith({"4", "3"});
  bool outlinesAtQuestion = false;
  // Wraps the handler answerWith installed, which the capture copies before the assignment
  // replaces it. The check has to come before the call to that copy: the copy adds to shownAtWait,
  // and the empty list is what marks the first question.
  device.onIdle = [this, answer = device.onIdle, &outlinesAtQuestion](auto& d) {
    if (shownAtWait.empty()) {
      // The second outline, drawn last, crosses the first at four points.
      outlinesAtQuestion = boxIs(53, 173, 260, 173, 1) && boxIs(53, 172, 260, 172, 2) &&
                           boxIs(53, 187, 260, 187, 1) && boxIs(53, 188, 260, 188, 2) &&
                           boxIs(51, 174, 51, 186, 1) && boxIs(262, 174, 262, 186, 1) &&
                           boxIs(52, 174, 52, 186, 2) && boxIs(261, 174, 261, 186, 2);
    }
    answer(d);
  };
  runRoutine([&] { drill.testProblem(); });
  EXPECT_TRUE(outlinesAtQuestion);
  EXPECT_EQ(cells(4, 33, 4), "   1");
  EXPECT_EQ(drill.score, 1);
  // Four letters centred in forty columns leave 18 blanks before them.
  EXPECT_EQ(cells(20, 1, 40).find("Good"), 18u);
  EXPECT_TRUE(device.beeps.empty());
  EXPECT_TRUE(screenShowed("Press `D' for a diagram."));
  EXPECT_TRUE(screenShowed("What is the whole number?"));
  EXPECT_TRUE(screenShowed("And the new numerator?"));
  EXPECT_EQ(digitAt(230, 75), 4);
  EXPECT_EQ(digitAt(255, 65), 3);
  EXPECT_TRUE(boxIs(3, 66, 132, 137, 0)) << "no diagram unless asked for";
}

TEST_F(ProblemTest, testProblem_dAtTheWholeNumberDrawsTheDiagramOnceOnly) {
  present(Option::Test, 5, 3, 4);
  scriptSixth(4);  // the symbol of the diagram asked for
  const double start = device.now;
  // Both cases of the letter are accepted. The second one draws nothing: four wholes take 2.0 s,
  // and another drawing would make it 4.0 s.
  answerWith({"D", "d", "4", "3"});
  runRoutine([&] { drill.testProblem(); });
  EXPECT_DOUBLE_EQ(device.now - start, 2.0) << "four wholes drawn once, half a second each";
  for (int r = 10; r <= 13; ++r) EXPECT_EQ(cells(r, 2, 9), "\x04 \x04 \x04 \x04 \x04") << r;
  EXPECT_EQ(cells(14, 2, 9), std::string(9, ' ')) << "no extra parts at this question";
  EXPECT_EQ(cells(15, 2, 9), std::string(9, ' '));
  EXPECT_EQ(drill.score, 1);
}

TEST_F(ProblemTest, testProblem_dAtTheNumeratorDrawsWholesAndExtraPartsEachTime) {
  present(Option::Test, 5, 3, 4);
  // One scripted symbol covers both drawings, as the cells checked after the second D still hold
  // symbol 5.
  scriptSixth(5);
  const double start = device.now;
  answerWith({"4", "D", "D", "3"});
  runRoutine([&] { drill.testProblem(); });
  EXPECT_DOUBLE_EQ(device.now - start, 4.0) << "the wholes drawn twice";
  for (int r = 10; r <= 13; ++r) EXPECT_EQ(cells(r, 2, 9), "\x05 \x05 \x05 \x05 \x05") << r;
  EXPECT_EQ(cells(15, 2, 5), "\x05 \x05 \x05");
  EXPECT_EQ(drill.score, 1);
}

TEST_F(ProblemTest, testProblem_wrongAnswerDeclinedLeavesTheTypedDigits) {
  present(Option::Test, 5, 3, 4);
  // The x is neither yes nor no and is passed over; the n then declines. The 2 is the wrong
  // numerator, and it must still stand afterwards.
  answerWith({"4", "2", "x", "n"});
  runRoutine([&] { drill.testProblem(); });
  EXPECT_EQ(drill.score, 0);
  EXPECT_TRUE(device.beeps.empty()) << "a wrong answer makes no sound";
  EXPECT_EQ(cells(21, 1, 27), "Shall I show you this one? ");
  EXPECT_EQ(cells(22, 1, 2), "n ");
  EXPECT_EQ(digitAt(230, 75), 4);
  EXPECT_EQ(digitAt(255, 65), 2);
}

TEST_F(ProblemTest, testProblem_wrongAnswerShownRunsTheDemonstrationOneRowHigher) {
  present(Option::Test, 5, 3, 4);
  // The wrong 7 brings no reaction until the numerator is in as well; then y asks for the
  // demonstration.
  answerWith({"7", "2", "y"});
  runRoutine([&] { drill.testProblem(); });
  EXPECT_FALSE(drill.showingInTest);
  EXPECT_EQ(digitAt(230, 75), 4) << "the typed 7 was blanked and the answer drawn";
  EXPECT_EQ(digitAt(255, 65), 3);
  EXPECT_EQ(digitAt(255, 85), 5);
  EXPECT_TRUE(cellShows(16, 23, '4'));
  EXPECT_EQ(cells(16, 25, 5), "Rem.3");
  for (int r = 10; r <= 13; ++r) EXPECT_EQ(cells(r, 2, 9), "\x03 \x03 \x03 \x03 \x03") << r;
  EXPECT_EQ(cells(15, 2, 5), "\x03 \x03 \x03");
  // Row 16 is where the extra parts of four wholes stand outside a test; here they are on row 15.
  EXPECT_EQ(cells(16, 2, 6), std::string(6, ' '));
  EXPECT_EQ(cells(20, 1, 25), "There are 3 extra parts. ");
}

}  // namespace
}  // namespace drill_test
