/*
 * Tests the step from raw job bytes to pages, lines and runs, with no PDF or HTML drawn. Most
 * tests send a job through layOutPrint and flatten the result with placedRuns, so that a whole
 * page compares as one list of runs. The flat form can't show empty lines, so a separate test
 * looks at the line vectors themselves. Text stays in the job's own code page here, and columns
 * count paper columns, of which a double-width character takes two.
 */
#include "platform/print_layout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::layOutPrint;
using platform::Paper;
using platform::PrintLayout;

const std::string kSO = "\x0e";
const std::string kFF = "\x0c";
const std::string kEnd = "\r\n";

// A run with the line it stands on, so that a page reads as one list.
struct Placed {
  int line;
  int column;
  bool wide;
  std::string text;
  // Lets EXPECT_EQ compare whole pages of runs, vectors inside vectors.
  bool operator==(const Placed&) const = default;
};

void PrintTo(const Placed& placed, std::ostream* out) {
  *out << "{line " << placed.line << ", column " << placed.column << (placed.wide ? ", double" : "")
       << ", \"" << placed.text << "\"}";
}

using Pages = std::vector<std::vector<Placed>>;

Pages placedRuns(const PrintLayout& layout) {
  Pages pages;
  for (const platform::PrintPage& page : layout.pages) {
    // Added before the runs are looked at, so a page without any still counts as an empty list.
    std::vector<Placed>& placed = pages.emplace_back();
    for (size_t line = 0; line < page.lines.size(); ++line) {
      for (const platform::PrintRun& run : page.lines[line]) {
        placed.push_back({static_cast<int>(line), run.column, run.doubleWidth, run.text});
      }
    }
  }
  return pages;
}

TEST(PrintLayoutTest, bytesBecomePagesOfLinesOfRuns) {
  struct Case {
    const char* what;
    std::string bytes;
    Pages pages;
  };
  // Where a run starts shows the width of what came before it: after "AB" in double width the next
  // run is at column 4, not 2. In the edge case 74 characters leave one free column of 75; "W"
  // needs two, so it moves down whole instead of being cut.
  const Case cases[] = {
      {"a heading in double width, then a single-width line",
       kEnd + kSO + "ANSWERS" + kEnd + kEnd + "  1. --" + kEnd,
       {{{1, 0, true, "ANSWERS"}, {3, 0, false, "  1. --"}}}},
      {"byte 14 within a line widens what follows it: a run of its own",
       "ab" + kSO + "cd",
       {{{0, 0, false, "ab"}, {0, 2, true, "cd"}}}},
      {"DC4 ends double width within the line",
       kSO + "AB\x14 CD",
       {{{0, 0, true, "AB"}, {0, 4, false, " CD"}}}},
      {"a lone LF ends the line and its double width",
       kSO + "ab\ncd",
       {{{0, 0, true, "ab"}, {1, 0, false, "cd"}}}},
      {"a lone CR returns to column 1: the next pass prints over the line, and ends double width",
       kSO + "AB\r    cd",
       {{{0, 0, true, "AB"}, {0, 0, false, "    cd"}}}},
      {"other control bytes print nothing and take no room",
       "a\x01\x07\x09\x1b\x7f"
       "b",
       {{{0, 0, false, "ab"}}}},
      {"code page 437 characters stay code page 437",
       "caf\x82 \xb0\xe1",
       {{{0, 0, false, "caf\x82 \xb0\xe1"}}}},
      {"a line longer than the paper goes on below",
       std::string(80, 'x'),
       {{{0, 0, false, std::string(75, 'x')}, {1, 0, false, "xxxxx"}}}},
      {"a double-width character that would pass the edge goes on below",
       std::string(74, 'x') + kSO + "WW",
       {{{0, 0, false, std::string(74, 'x')}, {1, 0, true, "WW"}}}},
      {"form feeds in a row give a blank page",
       "a" + kFF + kFF + "b",
       {{{0, 0, false, "a"}}, {}, {{0, 0, false, "b"}}}},
      {"line ends after the last form feed give no page",
       "a" + kFF + kEnd + kEnd,
       {{{0, 0, false, "a"}}}},
      {"an empty job is one blank page", "", {{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(placedRuns(layOutPrint(c.bytes, Paper::Letter)), c.pages);
  }
}

TEST(PrintLayoutTest, blankLinesAreEmptyAndNoLineFollowsTheLastPrintedOne) {
  // Two line ends before the text must be kept as empty lines, or "x" would move up. Those after
  // it add nothing, so the page ends at three lines.
  const PrintLayout layout = layOutPrint(kEnd + kEnd + "x" + kEnd + kEnd + kFF, Paper::Letter);
  ASSERT_EQ(layout.pages.size(), 1u);
  const auto& lines = layout.pages[0].lines;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].empty());
  EXPECT_TRUE(lines[1].empty());
  EXPECT_EQ(lines[2], (std::vector<platform::PrintRun>{{0, false, "x"}}));
}

TEST(PrintLayoutTest, thePaperSetsTheSheetAndHowMuchOfTheJobGoesOnIt) {
  struct Case {
    Paper paper;
    float width;
    float height;
    int columns;
    int lines;
  };
  // Columns are the width less 72 points of margin, over 7.2, rounded down: 540 / 7.2 = 75 for
  // Letter, 523.28 / 7.2 = 72.7, so 72, for A4.
  for (const Case& c :
       {Case{Paper::Letter, 612.0f, 792.0f, 75, 60}, Case{Paper::A4, 595.28f, 841.89f, 72, 64}}) {
    std::string bytes = std::string(c.columns + 1, 'x') + kEnd;
    for (int line = 2; line < c.lines + 2; ++line) bytes += "L" + std::to_string(line) + kEnd;
    const PrintLayout layout = layOutPrint(bytes + kFF + "next" + kFF, c.paper);
    SCOPED_TRACE(c.columns);
    EXPECT_NEAR(layout.size.width, c.width, 0.01);
    EXPECT_NEAR(layout.size.height, c.height, 0.01);
    EXPECT_EQ(layout.size.columns, c.columns);
    EXPECT_EQ(layout.size.lines, c.lines);
    // The long first line took two lines, so the last two lines pass the
    // bottom and go on over the next page; the form feed after them then
    // starts a third page.
    const Pages pages = placedRuns(layout);
    ASSERT_EQ(pages.size(), 3u);
    // The one character that didn't fit the first line stands alone at the start of the second.
    EXPECT_EQ(pages[0][1], (Placed{1, 0, false, "x"}));
    EXPECT_EQ(pages[0].back().line, c.lines - 1);
    EXPECT_EQ(pages[1], (std::vector<Placed>{{0, 0, false, "L" + std::to_string(c.lines)},
                                             {1, 0, false, "L" + std::to_string(c.lines + 1)}}));
    EXPECT_EQ(pages[2], (std::vector<Placed>{{0, 0, false, "next"}}));
  }
}

TEST(PrintLayoutTest, formFeedRightAfterAFullPageAddsNoBlankPage) {
  std::string bytes;
  // Exactly the 60 lines of a Letter page; the form feed that follows must not count as a second
  // page change.
  for (int line = 0; line < 60; ++line) bytes += "x" + kEnd;
  const Pages pages = placedRuns(layOutPrint(bytes + kFF + "next" + kFF, Paper::Letter));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1], (std::vector<Placed>{{0, 0, false, "next"}}));
}

}  // namespace
