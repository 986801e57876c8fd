/*
 * Prints messages through the Kit on a headless machine and reads back what the screen, the cursor
 * and the message fields hold afterwards. Text, row, column and width go in through fields of the
 * kit, and showWrapped leaves its last row and last line in those same fields. Each case builds
 * its own KitMachine, so no text or switch carries over. Calls that may end the program run inside
 * kit::runToEnd, which returns to the test.
 */
#include <map>
#include <string>
#include <vector>

#include "kit/program_run.h"
#include "mixdrill/program.h"
#include "sheetgen/program.h"
#include "tests/kit/kit_fixture.h"

namespace kit_test {
namespace {

struct WrapCase {
  const char* name;
  std::string text;
  float row, column, width;
  bool singleSpacing;
  std::map<int, std::string> lines;  // row -> what it shows from `column`
  float lastRow;                     // messageRow and savedRow on return
  std::string lastLine;              // messageText on return
};

// A line ends after the last blank or hyphen among its first `width` characters, and that
// character stays on the line. With width 36, the blank after "Reducing" is the 28th character and
// the one after "Fraction" the 37th, so the break falls at 28. Double spacing then goes from row
// 12 to 14. To stay whole a text must be shorter than the width: ten characters in a width of 10
// are still broken.
TEST(ShowWrapped, breaksAtTheLastBlankOrHyphenWithinTheWidth) {
  const std::vector<WrapCase> cases = {
      {"worksheet opening",
       "This program makes Reducing Fraction Worksheets.",
       12,
       4,
       36,
       false,
       {{12, "This program makes Reducing "}, {14, "Fraction Worksheets."}},
       14,
       "Fraction Worksheets."},
      {"printer message",
       "Your printer must be on to use this program.",
       17,
       4,
       36,
       false,
       {{17, "Your printer must be on to use this "}, {19, "program."}},
       19,
       "program."},
      {"results sentence, single spacing, two blanks kept at the line end",
       "You got 3 right in 5 tries, Sam.  That's 60%.",
       10,
       4,
       34,
       true,
       {{10, "You got 3 right in 5 tries, Sam.  "}, {11, "That's 60%."}},
       11,
       "That's 60%."},
      {"hyphenated name keeps its hyphen at the end of the line",
       "You got 3 right in 5 tries, Mary-Ann.  That's 60%.",
       10,
       4,
       34,
       true,
       {{10, "You got 3 right in 5 tries, Mary-"}, {11, "Ann.  That's 60%."}},
       11,
       "Ann.  That's 60%."},
      {"a text of exactly the width is broken at its last blank",
       "ab cd efgh",
       3,
       1,
       10,
       false,
       {{3, "ab cd "}, {5, "efgh"}},
       5,
       "efgh"},
      {"a text shorter than the width stays on one line",
       "Short.",
       6,
       2,
       7,
       false,
       {{6, "Short."}},
       6,
       "Short."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitMachine m(sheetgen::kProfile);
    m.kit.messageText = c.text;
    m.kit.messageRow = c.row;
    m.kit.messageColumn = c.column;
    m.kit.messageWidth = c.width;
    m.kit.singleSpacing = c.singleSpacing;
    m.kit.showWrapped();

    for (int r = 1; r <= kit::kTextRows; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      const auto it = c.lines.find(r);
      const int column = static_cast<int>(c.column);
      std::string expected(kit::kTextColumns, ' ');
      if (it != c.lines.end())
        expected.replace(static_cast<std::size_t>(column - 1), it->second.size(), it->second);
      EXPECT_EQ(m.row(r), expected);
    }
    EXPECT_EQ(m.kit.messageRow, c.lastRow);
    EXPECT_EQ(m.kit.savedRow, c.lastRow);
    EXPECT_EQ(m.kit.messageText, c.lastLine);
    // singleSpacing holds for one message: it is off again on return, also where the case had set
    // it, so a caller sets it before each message that needs it.
    EXPECT_FALSE(m.kit.singleSpacing);
    // The cursor stays right after the last line.
    EXPECT_EQ(m.kit.cursorRow(), static_cast<int>(c.lastRow));
    // For the first case this is column 4 plus the 20 characters of "Fraction Worksheets.", so 24.
    EXPECT_EQ(m.kit.cursorColumn(),
              static_cast<int>(c.column) + static_cast<int>(c.lastLine.size()));
  }
}

// With no blank or hyphen within the width there is no place to break, and showWrapped ends the
// program. In the last case "ok " is printed on row 8, double spacing leads to row 10, and
// "verylongword" fails there: row 10 stays blank and the message stands on row 11.
TEST(ShowWrapped, wordTooLongEndsTheProgramWithTheBellAndHandsNothingBack) {
  struct Case {
    const char* name;
    std::string text;
    float width;
    int messageRow;  // the row whose line is ended; the message stands on the next
    std::string firstLine;
  };
  const std::vector<Case> cases = {
      {"exactly the width with no blank", "abcdefghij", 10, 8, ""},
      {"a long first word", "Supercalifragilistic is long", 10, 8, ""},
      {"a long word after a break", "ok verylongword", 6, 10, "ok "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitMachine m(mixdrill::kProfile);
    kit::HandOver handOver;
    m.kit.messageText = c.text;
    m.kit.messageRow = 8;
    m.kit.messageColumn = 4;
    m.kit.messageWidth = c.width;
    const std::string next = kit::runToEnd(m.kit, handOver, [&] { m.kit.showWrapped(); });

    EXPECT_EQ(next, "");
    EXPECT_FALSE(m.device.handedOverTo.has_value());
    EXPECT_EQ(m.device.beeps.size(), 1U);
    // One cell more than the line is read, to show that no letter of the long word followed it.
    EXPECT_EQ(m.cells(8, 4, c.firstLine.size() + 1), c.firstLine + " ");
    EXPECT_EQ(m.row(c.messageRow), std::string(40, ' '));
    EXPECT_EQ(m.row(c.messageRow + 1), "WORD TOO LONG" + std::string(27, ' '));
  }
}

// A cut piece has at most width - 1 characters, since showWrapped needs the blank after it within
// the width too: at width 8, twenty letters become 7, 7 and 6. "drill-empty-copy/" has 17
// characters at width 14 and is still left whole, because showWrapped can break at its hyphens.
TEST(BrokenForWrapping, cutsOnlyWordsTooLongForARowSoThatShowWrappedKeepsThemWhole) {
  struct Case {
    std::string text;
    int width;
    std::string broken;
  };
  const std::vector<Case> cases = {
      {"short words stay", 10, "short words stay"},
      {"/srv/class7 is gone", 10, "/srv/ class7 is gone"},
      // A path breaks after its slashes only, so its rows join up into it again.
      {"(/tmp/stage/drill-empty-copy/mixdrill)", 14, "(/tmp/stage/ drill-empty-copy/ mixdrill)"},
      {"/a/verylongfoldername/b", 8, "/a/ verylon gfolder name/b"},
      {"exactly nine", 10, "exactly nine"},
      {"abcdefghijklmnopqrst", 8, "abcdefg hijklmn opqrst"},
      {"", 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string broken = kit::brokenForWrapping(c.text, c.width);
    EXPECT_EQ(broken, c.broken);
    // Shown, it takes as many rows as it needs and never the bell.
    KitMachine m(mixdrill::kProfile);
    kit::HandOver handOver;
    m.kit.messageText = broken;
    m.kit.messageRow = 8;
    m.kit.messageColumn = 4;
    m.kit.messageWidth = static_cast<float>(c.width);
    kit::runToEnd(m.kit, handOver, [&] { m.kit.showWrapped(); });
    EXPECT_TRUE(m.device.beeps.empty());
  }
}

struct CentredCase {
  const char* name;
  std::string text;
  bool stayOnLine;
  int startColumn;
  int cursorRow, cursorColumn;  // where the cursor is left; the text is on row 22
};

// The start column is 21 minus half the length, rounded down: 11 characters start at 21 - 5 = 16,
// the 24 of the hint at 21 - 12 = 9. With stayOnLine the cursor stays behind the text, at 9 + 24 =
// 33; otherwise it goes to the start of the next row.
TEST(ShowCentred, startsHalfTheLengthLeftOfColumn21AndNeverOffTheScreen) {
  const std::string hint = "Press `D' for a diagram.";
  const std::string long41(41, 'x');
  const std::string long60 = "Excellent, Bartholomew Maximilian Fitzgerald-Worthington III";
  ASSERT_EQ(long60.size(), 60U);
  const std::vector<CentredCase> cases = {
      {"odd length", "Count them!", false, 16, 23, 1},
      {"hint staying on the line", hint, true, 9, 22, 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KitMachine m(mixdrill::kProfile);
    m.kit.centredText = c.text;
    m.kit.messageRow = 22;
    m.kit.stayOnLine = c.stayOnLine;
    m.kit.showCentred();
    std::string expected(40, ' ');
    expected.replace(static_cast<std::size_t>(c.startColumn - 1), c.text.size(), c.text);
    EXPECT_EQ(m.row(22), expected);
    EXPECT_EQ(m.kit.cursorRow(), c.cursorRow);
    EXPECT_EQ(m.kit.cursorColumn(), c.cursorColumn);
    EXPECT_FALSE(m.kit.stayOnLine);
  }

  // For 41 characters the rule still gives column 1; for 60 it would give -9, so the start is held
  // at 1. The text runs on into row 21 with 1 or 20 characters.
  for (const std::string& text : {long41, long60}) {
    SCOPED_TRACE("longer than a row: " + std::to_string(text.size()));
    KitMachine m(mixdrill::kProfile);
    m.kit.centredText = text;
    m.kit.messageRow = 20;
    m.kit.showCentred();
    const std::string rest = text.substr(40);
    EXPECT_EQ(m.row(20), text.substr(0, 40));
    EXPECT_EQ(m.row(21), rest + std::string(40 - rest.size(), ' '));
    EXPECT_EQ(m.kit.cursorRow(), 22);
    EXPECT_EQ(m.kit.cursorColumn(), 1);
  }
}

}  // namespace
}  // namespace kit_test
