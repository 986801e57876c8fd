/*
 * Checks the bytes a Sheet sends to the printer for the problems in its SharedBlock. A test fills
 * the block with setProblem(), with generateProblems() or with both, sets problemCount, calls
 * printWorksheet() and reads what the device collected. One test compares a short worksheet byte
 * for byte. The other cuts a full one into lines and checks both pages by position, working out
 * the expected numbers from the same block.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "kit/shared_block.h"
#include "sheetgen/sheet.h"
#include "tests/machine.h"

namespace {

int digitsLessOne(int value) { return static_cast<int>(std::to_string(value).size()) - 1; }

// The printer bytes cut into lines at CR LF; the text after the last line end
// (the final form feed) is the last element.
std::vector<std::string> printedLines(const std::string& bytes) {
  // There is always at least one element: bytes that end with CR LF give an empty last one, and
  // the two bytes themselves are in no line. Thus "A", CR LF, form feed becomes "A" and the form
  // feed.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  lines.push_back(bytes.substr(start));
  return lines;
}

// Pads on the left so that the dots line up: 7 becomes " 7" and 12 stays as it is.
std::string twoColumns(int number) {
  std::string text = std::to_string(number);
  return text.size() < 2 ? " " + text : text;
}

// Reading stops at the first word that is not a number, so a stray character in a line leaves the
// list short and the comparison fails.
std::vector<int> numbersIn(const std::string& line) {
  std::vector<int> numbers;
  std::istringstream in(line);
  for (int value; in >> value;) numbers.push_back(value);
  return numbers;
}

class LayoutTest : public ::testing::Test {
 protected:
  testing_machine::HeadlessDevice device;
  kit::SharedBlock block;
  sheetgen::Sheet sheet{device, block};

  // Stands in for the generator, so it must also set the four digit counts that go with the
  // numbers. For 9/10 x12 the problem is 108/120 with counts 2 and 2, and the answer 9/10 has
  // counts 0 and 1.
  void setProblem(int i, int n, int d, int m) {
    const auto e = static_cast<std::size_t>(i);
    block.reducedNumerator[e] = static_cast<float>(n);
    block.reducedDenominator[e] = static_cast<float>(d);
    block.multiplier[e] = static_cast<float>(m);
    block.problemNumeratorExtraDigits[e] = static_cast<float>(digitsLessOne(n * m));
    block.problemDenominatorExtraDigits[e] = static_cast<float>(digitsLessOne(d * m));
    block.answerNumeratorExtraDigits[e] = static_cast<float>(digitsLessOne(n));
    block.answerDenominatorExtraDigits[e] = static_cast<float>(digitsLessOne(d));
  }
};

TEST_F(LayoutTest, threeProblemSheetIsSentByteForByte) {
  setProblem(1, 1, 2, 3);    // 3/6
  setProblem(2, 3, 4, 8);    // 24/32
  setProblem(3, 9, 10, 12);  // 108/120
  sheet.problemCount = 3;
  sheet.printWorksheet();

  // The string is split before ANSWERS because A is a hexadecimal digit and would otherwise be
  // read as part of the \x0e escape. REDUCING and Name start with letters that are not, so they
  // can follow it directly.
  const std::string expected =
      "\r\n"
      "\x0eREDUCING FRACTIONS WORKSHEET\r\n"
      "\r\n"
      "\x0eName_______________    (12-20-2026)\r\n"
      "\r\n"
      "\r\n"
      "\r\n"
      "      3                      24                     108 \r\n"
      " 1. -----               2. -----                3. -----\r\n"
      "      6                      32                     120 \r\n"
      "\r\n"
      "\r\n"
      "\r\n"
      "\x0c\r\n"
      "\r\n"
      "\x0e"
      "ANSWERS\r\n"
      "\r\n"
      "\r\n"
      "      1                       3                       9 \r\n"
      " 1. -----               2. -----                3. -----\r\n"
      "      2                       4                      10 \r\n"
      "\r\n"
      "\r\n"
      "\r\n"
      "\x0c";
  EXPECT_EQ(device.printed, expected);
}

TEST_F(LayoutTest, fullSheetKeepsColumnsLineCountsAndEveryProblemInPlace) {
  sheet.seedRandom(4321.5);
  sheet.problemCount = 27;
  sheet.generateProblems();
  // Wide values in the first two columns must not push the later ones right.
  setProblem(1, 10, 11, 12);   // 120/132
  // Set after generateProblems(), which would overwrite these entries.
  setProblem(2, 9, 11, 12);    // 108/132
  setProblem(10, 1, 2, 2);     // 2/4
  setProblem(11, 10, 11, 10);  // 110/110 on row 4, column 2
  sheet.printWorksheet();

  const std::vector<std::string> lines = printedLines(device.printed);
  // 61 lines before the first form feed; the answers page's 59 count the line
  // end sent after it; the second form feed has no line end.
  ASSERT_EQ(lines.size(), 61u + 59u + 1u);
  EXPECT_EQ(lines[61], "\x0c");
  EXPECT_EQ(lines[63],
            "\x0e"
            "ANSWERS");
  EXPECT_EQ(lines.back(), "\x0c");

  struct Page {
    std::size_t firstGroupLine;
    bool answers;
  };
  // The problems page has 7 lines before its first group, so that group is at index 7. The 9
  // groups of 6 lines end at 61, where the form feed starts the answers page; 5 lines later, at
  // 66, its groups begin, and they end at 120, the last element.
  for (const Page page : {Page{7, false}, Page{66, true}}) {
    for (int group = 0; group < 9; ++group) {
      const std::size_t at = page.firstGroupLine + static_cast<std::size_t>(group) * 6;
      const std::string& upper = lines[at];
      const std::string& bar = lines[at + 1];
      const std::string& lower = lines[at + 2];
      for (const std::string* line : {&upper, &lower}) {
        ASSERT_EQ(line->size(), 56u) << "'" << *line << "'";
        // Counted from 0, these are the places of the units digits. Numbers grow to the left from
        // there, so 3 and 108 end in the same column, and one blank follows.
        for (std::size_t lastDigit : {6u, 30u, 54u}) {
          EXPECT_TRUE(std::isdigit(static_cast<unsigned char>((*line)[lastDigit]))) << *line;
          EXPECT_EQ((*line)[lastDigit + 1], ' ') << *line;
        }
      }
      // The joined text is empty only if all three lines are.
      EXPECT_EQ(lines[at + 3] + lines[at + 4] + lines[at + 5], "");

      // Group 0 holds problems 1 to 3, group 8 holds 25 to 27.
      const int a = group * 3 + 1;
      // The gaps are 14 and 15 blanks, not equal, which puts the second units digit under the
      // fourth dash and the first under the third.
      EXPECT_EQ(bar, twoColumns(a) + ". -----" + std::string(14, ' ') + twoColumns(a + 1) +
                         ". -----" + std::string(15, ' ') + twoColumns(a + 2) + ". -----");

      std::vector<int> wantUpper, wantLower;
      for (int j = 0; j < 3; ++j) {
        const auto e = static_cast<std::size_t>(a + j);
        // The answers page shows the reduced fraction itself, which is the problem with a factor
        // of 1.
        const float m = page.answers ? 1.0f : block.multiplier[e];
        wantUpper.push_back(static_cast<int>(block.reducedNumerator[e] * m));
        wantLower.push_back(static_cast<int>(block.reducedDenominator[e] * m));
      }
      EXPECT_EQ(numbersIn(upper), wantUpper)
          << "group " << group << (page.answers ? " answers" : "");
      EXPECT_EQ(numbersIn(lower), wantLower)
          << "group " << group << (page.answers ? " answers" : "");
    }
  }
}

}  // namespace
