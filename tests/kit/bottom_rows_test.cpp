// The messages of the bottom rows fitted into their room: broken at blanks,
// a printer's name never cut at an end, the wording shortened where it does
// not fit, and the screen's code page.
#include "kit/bottom_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::string>;

// At 21 characters it leaves 39 - 1 - 21 = 17 for text on a row that it shares.
const std::string kPrompt = "Press a key to go on.";

// A fault's room: four rows of 39 columns, the prompt after the text.
Rows fault(const std::string& message) {
  return kit::fitBottomRows(std::vector<std::string>{message}, 4, 39, kPrompt);
}

// The worksheet screen's note: one row of 36 columns.
std::string note(const std::vector<std::string>& wordings) {
  // With no prompt passed, the whole row belongs to the wording; the list runs from the fullest
  // wording to the shortest.
  const Rows rows = kit::fitBottomRows(wordings, 1, 36);
  EXPECT_EQ(rows.size(), 1u);
  return rows.front();
}

// A text of one row keeps that row to itself: PRINTER NOT READY would leave room for the prompt
// (17 + 1 + 21 = 39), yet the prompt goes below. After two or more rows it joins the last one if
// it fits: "called menu here" makes 16 + 1 + 21 = 38, but "is kept in printouts" would make 42.
TEST(BottomRows, faultsBreakAtBlanksOverTheRowsThereAreAndNeverCutANameAtItsEnd) {
  // Has no blank to break at. Alone on a row with its semicolon, it is cut to 18 + 3 + 18 = 39
  // characters.
  const std::string name60 = "Room-12-the-colour-laser-printer-by-the-window-of-the-library";
  const struct {
    const char* what;
    std::string message;
    Rows rows;
  } cases[] = {
      {"a short one: the prompt on a row of its own",
       "PRINTER NOT READY",
       {"PRINTER NOT READY", kPrompt}},
      {"the prompt after the text's last row when it fits there",
       "Cannot start menu: there is no program called menu here",
       {"Cannot start menu: there is no program", "called menu here " + kPrompt}},
      {"no scheduler: whole, over three rows",
       "The printing system (CUPS) is not running; the sheet is kept in printouts",
       {"The printing system (CUPS) is not", "running; the sheet is kept in printouts", kPrompt}},
      {"no default printer: whole",
       "No default printer is set up; the sheet is kept in printouts",
       {"No default printer is set up; the sheet", "is kept in printouts", kPrompt}},
      {"a name longer than a row loses its middle, never its ends",
       "There is no printer " + name60 + "; the sheet is kept in printouts",
       {"There is no printer", "Room-12-the-colour...ow-of-the-library;",
        "the sheet is kept in printouts", kPrompt}},
      {"letters of the code page show, others as ?",
       "Printer K\xc3\xbc"
       "che-3 is stopped; \xc5\x81\xc3\xb3"
       "d\xc5\xba is not",
       {"Printer K\x81"
        "che-3 is stopped; ?\xa2"
        "d? is not",
        kPrompt}},
      {"an empty one still says what the key does", "", {"", kPrompt}},
      {"broken UTF-8 and control characters", "Beep\aBeep \xff\tok", {"Beep Beep ? ok", kPrompt}},
      {"a long name and a long word give way to the rest",
       "Printer " + name60 + " refused the job: " + std::string(40, 'y') +
           " and then a great deal more; the sheet is kept in printouts",
       {"Printer Room-12-th...he-library refused", "the job: yyyyyyyyyyy...yyyyyyyyyy and",
        "then a great deal more; the sheet is", "kept in printouts " + kPrompt}},
      {"too long for four rows even so: whole words, then ...",
       "Printer Room-12 refused the job: the server said that it could not take a job of this "
       "kind from this user at this time of day, and that it would not say why; the sheet is "
       "kept in printouts",
       {"Printer Room-12 refused the job: the", "server said that it could not take a",
        "job of this kind from this user at this", "time of day,... " + kPrompt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rows rows = fault(c.message);
    EXPECT_EQ(rows, c.rows);
    // Bytes count as columns because the rows are in the one-byte code page: the u with dots, two
    // bytes in UTF-8, is the single byte 0x81.
    for (const std::string& row : rows) EXPECT_LE(row.size(), 39u) << row;
  }
}

// Lab_3.old-laser makes 43 characters with "printer" and 35 without, so the second wording fits
// the 36. When even the last wording is too long, the name gets what the rest leaves: "Worksheet
// 12 sent to " takes 21, and the other 15 become 6 + 3 + 6.
TEST(BottomRows, aNoteTakesTheFirstWordingThatFitsThenShortensTheName) {
  const struct {
    const char* what;
    std::vector<std::string> wordings;
    std::string shown;
  } cases[] = {
      {"fits whole",
       {"Worksheet 3 sent to Room-12 printer", "Worksheet 3 sent to Room-12"},
       "Worksheet 3 sent to Room-12 printer"},
      {"\"printer\" goes first",
       {"Worksheet 1 sent to Lab_3.old-laser printer", "Worksheet 1 sent to Lab_3.old-laser"},
       "Worksheet 1 sent to Lab_3.old-laser"},
      {"then the name's middle",
       {"Worksheet 12 sent to Room-12-very-long-colour printer",
        "Worksheet 12 sent to Room-12-very-long-colour"},
       "Worksheet 12 sent to Room-1...colour"},
      {"a name of 100 letters",
       {"Worksheet 4 sent to " + std::string(100, 'Q') + " printer",
        "Worksheet 4 sent to " + std::string(100, 'Q')},
       "Worksheet 4 sent to QQQQQQQ...QQQQQQ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(note(c.wordings), c.shown);
  }
}

// The three dots count towards the width. Of 18 characters 15 are left for the text, and the odd
// one goes to the front: 8 + 3 + 7. A text that fits comes back unchanged.
TEST(BottomRows, elidingKeepsBothEnds) {
  EXPECT_EQ(kit::elidedInTheMiddle("Room-12-very-long-colour", 18), "Room-12-...-colour");
  EXPECT_EQ(kit::elidedInTheMiddle("Room-12", 18), "Room-12");
  EXPECT_EQ(kit::elidedInTheMiddle("abcdefgh", 7), "ab...gh");
}

}  // namespace
