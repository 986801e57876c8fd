/*
 * Checks how a Sheet draws worksheet problems into its SharedBlock. All but one of the tests queue
 * chosen random numbers with script(), run generateProblems() and read the problems back from the
 * block; the other seeds the generator and looks at what a hundred worksheets hold. A script must
 * list its numbers in the order they are drawn: denominator, numerator, any redraws, then
 * multiplier. Several tests generate again and again on one sheet, so generateOne() checks that
 * each script was used up.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <numeric>
#include <set>
#include <string>
#include <utility>

#include "kit/shared_block.h"
#include "sheetgen/sheet.h"
#include "tests/machine.h"

namespace {

// A random number that draws `pick` from the integer part of range × u.
float drawn(int pick, int range) {
  // The half puts u in the middle of its pick's slot, so float rounding cannot tip it into a
  // neighbour. For denominator 3 the pick is 1 of 10, u is 0.15, and 10 × 0.15 = 1.5 is cut to 1;
  // adding the lowest denominator, 2, gives 3 again.
  return (static_cast<float>(pick) + 0.5f) / static_cast<float>(range);
}
// The u that gives denominator d, numerator n, multiplier m.
float forDenominator(int d) { return drawn(d - 2, 10); }
// The numerator is drawn from 1 to 10 whatever the denominator is, so a script can ask for one
// that is too big.
float forNumerator(int n) { return drawn(n - 1, 10); }
// Eleven picks cover the multipliers 2 to 12; 12 is pick 10.
float forMultiplier(int m) { return drawn(m - 2, 11); }

// Counts the digits after the first: 7 gives 0, 24 gives 1, 132 gives 2. A minus sign would count
// as a digit, so values must not be negative.
int digitsLessOne(int value) { return static_cast<int>(std::to_string(value).size()) - 1; }

// A fraction in lowest terms and the factor it is multiplied by: {2, 3, 7} is printed as 14/21 and
// has the answer 2/3.
struct Problem {
  int n, d, m;
  bool operator==(const Problem&) const = default;
};

class GeneratorTest : public ::testing::Test {
 protected:
  testing_machine::HeadlessDevice device;
  kit::SharedBlock block;
  sheetgen::Sheet sheet{device, block};

  void script(std::initializer_list<float> units) {
    for (float u : units) sheet.scriptedRandom.push_back(u);
  }
  // Entries count from 1, like the printed problem numbers. The block holds whole numbers as
  // floats, so the casts lose nothing.
  Problem problem(int i) const {
    const auto e = static_cast<std::size_t>(i);
    return {static_cast<int>(block.reducedNumerator[e]),
            static_cast<int>(block.reducedDenominator[e]), static_cast<int>(block.multiplier[e])};
  }
  // Generates one problem from the scripted numbers and checks it took all of them.
  Problem generateOne() {
    // With a count of 1 only entry 1 is written, so each call replaces the problem of the call
    // before.
    sheet.problemCount = 1;
    sheet.generateProblems();
    // A number left over would be drawn first in the next round of a loop and shift that whole
    // script.
    EXPECT_TRUE(sheet.scriptedRandom.empty()) << "drew fewer numbers than scripted";
    return problem(1);
  }
};

TEST_F(GeneratorTest, numeratorAloneIsRedrawnWhileNotBelowDenominator) {
  // d = 3, then n = 5, 3 (both too big), then n = 2: d is kept.
  script({forDenominator(3), forNumerator(5), forNumerator(3), forNumerator(2), forMultiplier(7)});
  EXPECT_EQ(generateOne(), (Problem{2, 3, 7}));
}

TEST_F(GeneratorTest, denominatorTwoTakesOnlyNumeratorOne) {
  // The 2 is refused as well: a numerator equal to the denominator is too big.
  script({forDenominator(2), forNumerator(10), forNumerator(5), forNumerator(2), forNumerator(1),
          forMultiplier(12)});
  EXPECT_EQ(generateOne(), (Problem{1, 2, 12}));
}

TEST_F(GeneratorTest, commonFactorRedrawsBothFromTheDenominator) {
  // 4/6 and then 6/9 are thrown away whole; 5/7 is kept.
  script({forDenominator(6), forNumerator(4), forDenominator(9), forNumerator(6), forDenominator(7),
          forNumerator(5), forMultiplier(2)});
  EXPECT_EQ(generateOne(), (Problem{5, 7, 2}));
}

TEST_F(GeneratorTest, everyFirstDrawEndsInAPairInLowestTerms) {
  // After the first d and n, every further draw is the lowest pick: a pair
  // with n >= d keeps d and falls back to n = 1; a pair with a common factor
  // starts again and lands on 1/2.
  for (int d = 2; d <= 11; ++d) {
    for (int n = 1; n <= 10; ++n) {
      script({forDenominator(d), forNumerator(n)});
      // Size is tested before common factors. With d = 4 and n = 6 only the numerator is drawn
      // again, giving 1/4, although 4 and 6 share a factor; with d = 6 and n = 4 both are drawn
      // again, giving 1/2.
      const bool tooBig = n >= d;
      const bool reducible = !tooBig && std::gcd(n, d) > 1;
      if (tooBig) script({forNumerator(1)});
      if (reducible) script({forDenominator(2), forNumerator(1)});
      script({forMultiplier(5)});
      const Problem expected = tooBig      ? Problem{1, d, 5}
                               : reducible ? Problem{1, 2, 5}
                                           : Problem{n, d, 5};
      EXPECT_EQ(generateOne(), expected) << n << "/" << d;
    }
  }
}

TEST_F(GeneratorTest, seededSheetsHoldOnlyProperPairsInLowestTermsAndReachThemAll) {
  std::set<std::pair<int, int>> seen;
  std::set<int> multipliers;
  // A fixed seed makes the 2700 problems the same in each run, so the check that every pair turns
  // up does not depend on luck.
  sheet.seedRandom(12345.25);
  for (int sheetNumber = 0; sheetNumber < 100; ++sheetNumber) {
    sheet.problemCount = 27;
    sheet.generateProblems();
    for (int i = 1; i <= 27; ++i) {
      const Problem p = problem(i);
      ASSERT_GE(p.n, 1);
      ASSERT_LT(p.n, p.d);
      ASSERT_LE(p.d, 11);
      ASSERT_EQ(std::gcd(p.n, p.d), 1) << p.n << "/" << p.d;
      ASSERT_GE(p.m, 2);
      ASSERT_LE(p.m, 12);
      seen.insert({p.n, p.d});
      multipliers.insert(p.m);
    }
  }
  std::set<std::pair<int, int>> lowestTerms;
  for (int d = 2; d <= 11; ++d) {
    for (int n = 1; n < d; ++n) {
      if (std::gcd(n, d) == 1) lowestTerms.insert({n, d});
    }
  }
  // There are 41 such pairs. Comparing the sets fails both for a pair that never came up and for
  // one that should not have.
  EXPECT_EQ(seen, lowestTerms);
  // With the limits 2 and 12 asserted above, eleven different values mean that each multiplier was
  // drawn.
  EXPECT_EQ(multipliers.size(), 11u);
}

TEST_F(GeneratorTest, digitCountsFollowEveryProblemAndAnswer) {
  for (int d = 2; d <= 11; ++d) {
    for (int n = 1; n < d; ++n) {
      if (std::gcd(n, d) != 1) continue;
      for (int m = 2; m <= 12; ++m) {
        script({forDenominator(d), forNumerator(n), forMultiplier(m)});
        ASSERT_EQ(generateOne(), (Problem{n, d, m}));
        const std::string what =
            std::to_string(n) + "/" + std::to_string(d) + " x" + std::to_string(m);
        // The problem's counts belong to the multiplied numbers, the answer's to the reduced ones:
        // 10/11 x12 is printed as 120/132 and counts 2 and 2, while its answer counts 1 and 1.
        EXPECT_EQ(block.problemNumeratorExtraDigits[1], digitsLessOne(n * m)) << what;
        EXPECT_EQ(block.problemDenominatorExtraDigits[1], digitsLessOne(d * m)) << what;
        EXPECT_EQ(block.answerNumeratorExtraDigits[1], digitsLessOne(n)) << what;
        EXPECT_EQ(block.answerDenominatorExtraDigits[1], digitsLessOne(d)) << what;
      }
    }
  }
}

TEST_F(GeneratorTest, threeDigitNumeratorsCountTwo) {
  // These are all the problems whose numerator reaches 100: the numerator is at most 10 and the
  // multiplier at most 12, and 8 × 12 is only 96.
  const Problem cases[] = {{9, 10, 12}, {9, 11, 12}, {10, 11, 10}, {10, 11, 11}, {10, 11, 12}};
  for (const Problem& c : cases) {
    script({forDenominator(c.d), forNumerator(c.n), forMultiplier(c.m)});
    ASSERT_EQ(generateOne(), c);
    EXPECT_EQ(block.problemNumeratorExtraDigits[1], 2) << c.n << "/" << c.d << " x" << c.m;
  }
}

TEST_F(GeneratorTest, fillsEntriesOneToCountInOrderAndLeavesTheRest) {
  // No numerator above 10 can be drawn, so 99 and 77 show whether the entries on either side of 1
  // to 3 were written.
  block.reducedNumerator[4] = 99;
  block.reducedNumerator[0] = 77;
  script({forDenominator(5), forNumerator(2), forMultiplier(3),    // 1: 2/5 x3
          forDenominator(11), forNumerator(10), forMultiplier(4),  // 2: 10/11 x4
          forDenominator(2), forNumerator(1), forMultiplier(2)});  // 3: 1/2 x2
  sheet.problemCount = 3;
  sheet.generateProblems();
  EXPECT_EQ(problem(1), (Problem{2, 5, 3}));
  EXPECT_EQ(problem(2), (Problem{10, 11, 4}));
  EXPECT_EQ(problem(3), (Problem{1, 2, 2}));
  EXPECT_EQ(block.reducedNumerator[4], 99);
  EXPECT_EQ(block.reducedNumerator[0], 77);
}

}  // namespace
