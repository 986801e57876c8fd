#include <cmath>
#include <set>
#include <tuple>

#include "tests/mixdrill/drill_fixture.h"

namespace drill_test {
namespace {

using Problem = std::tuple<int, int, int>;  // D, R, W

Problem current(const mixdrill::Drill& drill) {
  return {static_cast<int>(drill.denominator), static_cast<int>(drill.extraParts),
          static_cast<int>(drill.wholePart)};
}

TEST_F(DrillTest, makeProblem_redrawsDenominatorAndPartsAsAPairThenOnlyTheWholes) {
  // D 2 with R 7 is refused as a pair; then D 3, R 2; W 1 gives 5 (too small),
  // so only W is drawn again: 3 gives 11/3.
  drill.scriptedRandom = {0.0f, 0.99f, 0.2f, 0.2f, 0.0f, 0.4f, 0.77f};
  drill.makeProblem();
  EXPECT_EQ(current(drill), Problem(3, 2, 3));
  EXPECT_EQ(drill.numerator, 11);
  ASSERT_EQ(drill.scriptedRandom.size(), 1u) << "one draw too many or too few";
  EXPECT_FLOAT_EQ(drill.scriptedRandom.front(), 0.77f);
}

TEST_F(DrillTest, makeProblem_givesExactlyTheHundredAndFortySixProblemsOverAllDraws) {
  std::set<Problem> expected;
  for (int d = 2; d <= 8; ++d)
    for (int r = 1; r < d; ++r)
      for (int w = 1; w <= 6; ++w)
        if (w * d + r >= 10) expected.insert({d, r, w});
  ASSERT_EQ(expected.size(), 146u);

  // Every interval of the draws, including both ends of [0, 1); a refused
  // draw is followed by a fallback that always gives 55/8.
  const std::vector<float> draws = {
      0.0f, 0.1f, 0.2f, 0.3f, 0.45f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, std::nextafter(1.0f, 0.0f)};
  std::set<Problem> seen;
  for (float ud : draws)
    for (float ur : draws)
      for (float uw : draws) {
        drill.scriptedRandom = {ud, ur, uw, 0.99f, 0.99f, 0.99f, 0.99f};
        drill.makeProblem();
        const auto [d, r, w] = current(drill);
        EXPECT_EQ(drill.numerator, static_cast<float>(w * d + r));
        EXPECT_EQ(drill.numeratorText, std::to_string(w * d + r));
        EXPECT_EQ(drill.denominatorText, std::to_string(d));
        EXPECT_EQ(drill.extraPartsText, std::to_string(r));
        EXPECT_EQ(drill.wholePartText, std::to_string(w));
        seen.insert(current(drill));
      }
  EXPECT_EQ(seen, expected);

  std::set<int> halves;
  int largest = 0;
  for (const auto& [d, r, w] : seen) {
    if (d == 2) halves.insert(w * d + r);
    if (d == 8) largest = std::max(largest, w * d + r);
  }
  EXPECT_EQ(halves, (std::set<int>{11, 13}));
  EXPECT_EQ(largest, 55);
}

TEST_F(DrillTest, makeProblem_leavesTheRemainderFractionUnreduced) {
  scriptProblem(4, 2, 2);
  drill.makeProblem();
  EXPECT_EQ(drill.numeratorText, "10");
  EXPECT_EQ(drill.wholePartText, "2");
  EXPECT_EQ(drill.extraPartsText, "2");
  EXPECT_EQ(drill.denominatorText, "4");
}

}  // namespace
}  // namespace drill_test
