/*
 * Tests the HTML page made from a print layout by searching its text, with no browser involved.
 * Job bytes pass through layOutPrint and renderPrintPage; runElements then picks the run spans out
 * of the markup and turns their attributes and style back into numbers. Paper size, page breaks
 * and the title are checked as literal pieces of HTML or CSS, so even a harmless change of spacing
 * in the output can fail a test.
 */
#include "platform/browser/print_page.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "platform/print_layout.h"

namespace {

using platform::layOutPrint;
using platform::Paper;
using platform::renderPrintPage;

const std::string kSO = "\x0e";
const std::string kFF = "\x0c";
const std::string kEnd = "\r\n";

// A run element of the page: its data attributes, where its style puts it
// (points from the sheet's top left corner) and its text.
struct Element {
  int page;
  int line;
  int column;
  int wide;
  double left;
  double top;
  std::string text;
  bool operator==(const Element&) const = default;
};

void PrintTo(const Element& e, std::ostream* out) {
  *out << "{page " << e.page << " line " << e.line << " column " << e.column << " double " << e.wide
       << " at " << e.left << "pt, " << e.top << "pt \"" << e.text << "\"}";
}

std::vector<Element> runElements(const std::string& html) {
  // Attribute order and spacing must match exactly. A span written in any other way is passed over
  // without an error, so tests also check how many elements came back.
  const std::regex run(
      "<span class=\"run\" data-page=\"(\\d+)\" data-line=\"(\\d+)\" data-column=\"(\\d+)\" "
      "data-double=\"([01])\" style=\"left: ([0-9.]+)pt; top: ([0-9.]+)pt\">([^<]*)</span>");
  std::vector<Element> elements;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), run); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    // Group 7 is the text as it stands in the markup, with entities such as &lt; still escaped.
    elements.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]),
                        std::stod(m[5]), std::stod(m[6]), m[7]});
  }
  return elements;
}

int count(const std::string& html, const std::string& what) {
  int found = 0;
  for (size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++found;
  return found;
}

TEST(PrintPageTest, eachRunStandsAtItsColumnAndLineFromTheHalfInchOrigin) {
  const std::string bytes = kEnd + kSO + "REDUCING FRACTIONS" + kEnd + kEnd + "  1. -----" + kSO +
                            "W" + kFF + kEnd + "ans" + kFF;
  const std::string html = renderPrintPage(layOutPrint(bytes, Paper::Letter), "job");
  // 36 pt of margin, then 7.2 pt a column and 12 pt a line.
  const std::vector<Element> expected = {
      {0, 1, 0, 1, 36.0, 48.0, "REDUCING FRACTIONS"},
      {0, 3, 0, 0, 36.0, 72.0, "  1. -----"},
      {0, 3, 10, 1, 108.0, 72.0, "W"},
      {1, 1, 0, 0, 36.0, 48.0, "ans"},
  };
  EXPECT_EQ(runElements(html), expected);
  // Shows that the pattern in runElements missed no span.
  EXPECT_EQ(count(html, "<span"), 4);
  EXPECT_EQ(count(html, "<section class=\"sheet\""), 2);
  EXPECT_NE(html.find("<section class=\"sheet\" data-page=\"1\">"), std::string::npos);
  // Double width comes from stretching the text sideways, so left must hold the unstretched place
  // of the run's first column.
  EXPECT_NE(html.find(".run[data-double=\"1\"] { transform: scaleX(2);"), std::string::npos);
  EXPECT_NE(html.find("break-after: page"), std::string::npos);
}

TEST(PrintPageTest, placesAreExactAcrossTheWholeSheet) {
  // A run starts mid-line where the width changes.
  struct Case {
    int column;
    int line;
    double left;
    double top;
  };
  for (const Case& c : {Case{1, 0, 43.2, 36.0}, Case{7, 5, 86.4, 96.0}, Case{33, 30, 273.6, 396.0},
                        Case{72, 59, 554.4, 744.0}}) {
    std::string bytes;
    for (int line = 0; line < c.line; ++line) bytes += kEnd;
    bytes += std::string(static_cast<size_t>(c.column), 'a') + kSO + "W";
    const std::vector<Element> elements =
        runElements(renderPrintPage(layOutPrint(bytes, Paper::Letter), ""));
    ASSERT_EQ(elements.size(), 2u);
    // Places are compared with ==, not a tolerance, so the page has to write 43.2 and not a
    // neighbour such as 43.200001.
    EXPECT_EQ(elements[1], (Element{0, c.line, c.column, 1, c.left, c.top, "W"}));
  }
}

TEST(PrintPageTest, theSheetIsThePapersSizeWithNoMarginOfTheBrowsers) {
  struct Case {
    Paper paper;
    const char* page;
    const char* sheet;
  };
  // The size is wanted twice: in the @page rule for the printed paper, and on the sheet element
  // itself.
  for (const Case& c : {Case{Paper::Letter, "@page { size: 8.5in 11in; margin: 0; }",
                             "width: 8.5in; height: 11in;"},
                        Case{Paper::A4, "@page { size: 210mm 297mm; margin: 0; }",
                             "width: 210mm; height: 297mm;"}}) {
    const std::string html = renderPrintPage(layOutPrint("x", c.paper), "job");
    EXPECT_NE(html.find(c.page), std::string::npos) << html;
    EXPECT_NE(html.find(c.sheet), std::string::npos) << html;
  }
}

TEST(PrintPageTest, textIsUtf8FromCodePage437AndEscaped) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The expected text is still escaped because runElements doesn't undo entities. Each case is one
  // line in one width, so it must give exactly one run.
  const Case cases[] = {
      {"caf\x82", "caf\xc3\xa9"},                            // é, two bytes
      {"\xab\xe1\xf8", "\xc2\xbd\xc3\x9f\xc2\xb0"},          // ½ ß °
      {"\xb0\xdb\xff", "\xe2\x96\x91\xe2\x96\x88\xc2\xa0"},  // ░ █ no-break space
      {"a<b & \"c\">", "a&lt;b &amp; &quot;c&quot;&gt;"},
  };
  for (const Case& c : cases) {
    const std::vector<Element> elements =
        runElements(renderPrintPage(layOutPrint(c.bytes, Paper::Letter), ""));
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].text, c.text);
  }
  // The title goes through escaping too, or its < would start a tag.
  const std::string html = renderPrintPage(layOutPrint("", Paper::Letter), "<2026> & co");
  EXPECT_NE(html.find("<title>&lt;2026&gt; &amp; co</title>"), std::string::npos);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_EQ(count(html, "<section class=\"sheet\""), 1) << "an empty job is one blank sheet";
}

}  // namespace
