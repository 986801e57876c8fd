/*
 * Checks the kit's start-up values and its praise line. Both read the shared block, so a test
 * fills the block and calls setStartUpValues before showPraise; scriptedRandom then decides which
 * phrase comes.
 */
#include <string>
#include <vector>

#include "tests/kit/kit_fixture.h"

namespace kit_test {
namespace {

// Entry 0 of each list holds a text that no test expects, so reading entry 0 instead of 1 fails.
void fillPraiseBlock(kit::SharedBlock& block) {
  block.praisePhrases = {"Unused",    "Great!", "Good work.", "Right!",
                         "Well done", "Super",  "Excellent"};
  block.studentNames = {"Other", "Sam"};
  block.studentKeys = {"K0", "K1"};
  block.recordFileNames = {"zero.rec", "sam.rec"};
}

// Holds for texts of up to 40 characters, a full row; "Great!" has 6 and starts at 21 - 3 = 18.
std::string centredRow(const std::string& text) {
  std::string row(40, ' ');
  const std::size_t column = 21 - text.size() / 2;
  row.replace(column - 1, text.size(), text);
  return row;
}

TEST(StartUpValues, comeFromEntryOneOfTheBlockAndFixedTexts) {
  KitMachine m(mixdrill::kProfile);
  fillPraiseBlock(m.block);
  m.kit.setStartUpValues();
  EXPECT_EQ(m.kit.studentName, "Sam");
  EXPECT_EQ(m.kit.studentKey, "K1");
  EXPECT_EQ(m.kit.recordFileName, "sam.rec");
  EXPECT_EQ(m.kit.scoreFormat, "####");
  EXPECT_EQ(m.kit.commaBlank, ", ");
  EXPECT_EQ(m.kit.exclamationMark, "!");
}

// The phrase is entry 1 plus the whole part of six times the random number: 0.2 gives 1.2 and so
// entry 2, 0.5 gives 3 and so entry 4, the first that takes the name.
TEST(ShowPraise, picksOneOfSixPhrasesAndAddsTheNameToTheLastThree) {
  struct Case {
    float random;
    std::string name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {0.0F, "Sam", "Great!"},      {0.2F, "Sam", "Good work."},
      {0.4F, "Sam", "Right!"},      {0.5F, "Sam", "Well done, Sam!"},
      {0.7F, "Sam", "Super, Sam!"}, {0.99999F, "Sam", "Excellent, Sam!"},
      {0.5F, "", "Well done, !"},
  };
  for (kit::DrillOption option : {kit::DrillOption::Demonstration, kit::DrillOption::Practice}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("option " + std::to_string(static_cast<int>(option)) + ": " + c.shown);
      KitMachine m(mixdrill::kProfile);
      fillPraiseBlock(m.block);
      m.kit.setStartUpValues();
      m.kit.studentName = c.name;
      m.kit.drillOption = option;
      m.kit.score = 4;
      // Colour 1 everywhere, so that a pixel showPraise blanks turns up as 0.
      m.kit.fillBox(0, 0, 319, 199, 1);
      m.kit.scriptedRandom.push_back(c.random);
      m.kit.showPraise();

      EXPECT_EQ(m.row(20), centredRow(c.shown));
      EXPECT_EQ(m.kit.centredText, c.shown);
      EXPECT_EQ(m.kit.score, 4);
      EXPECT_EQ(m.kit.pixel(0, 151), 1);  // blanked only from pixel row 152
      EXPECT_EQ(m.kit.pixel(0, 152), 0);
      // Columns 33 to 36 of text row 4, at 8 pixels a cell.
      for (int x = 256; x < 288; ++x) {  // the score's cells untouched
        for (int y = 24; y < 32; ++y) ASSERT_EQ(m.kit.pixel(x, y), 1) << x << "," << y;
      }
      EXPECT_EQ(m.kit.cursorRow(), 21);
    }
  }
}

TEST(ShowPraise, countsAndShowsTheScoreInTheTest) {
  KitMachine m(mixdrill::kProfile);
  fillPraiseBlock(m.block);
  m.kit.setStartUpValues();
  m.kit.drillOption = kit::DrillOption::Test;
  m.kit.score = 2;
  m.kit.drawScoreBox();
  m.kit.scriptedRandom = {0.9F, 0.1F};
  m.kit.showPraise();
  EXPECT_EQ(m.kit.score, 3);
  EXPECT_EQ(m.cells(4, 33, 4), "   3");
  EXPECT_EQ(m.row(20), centredRow("Excellent, Sam!"));

  // The shorter phrase must leave nothing of the longer one before it on the row.
  m.kit.showPraise();
  EXPECT_EQ(m.kit.score, 4);
  EXPECT_EQ(m.cells(4, 33, 4), "   4");
  EXPECT_EQ(m.row(20), centredRow("Great!"));
}

}  // namespace
}  // namespace kit_test
