/*
 * Checks the finished PDF from the outside: job bytes go through renderPdf into a file in a
 * temporary folder, and external tools read that file back. Most checks compare words with their
 * line, column and width in columns, which shows both where the head stood and whether double
 * width was on. Another reads the pdffonts listing to see that the font is embedded. The fixture's
 * render helper joins the steps and returns no pages on failure, so a test then fails on its page
 * count or word comparison.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/print_spool.h"
#include "tests/printer/pdf_reader.h"

namespace {

using platform::Paper;
using platform::renderPdf;
using printer_test::ReadPage;
using printer_test::Word;

// These are std::string rather than char arrays so that + can join them to each other and to
// literals when a job is built.
const std::string kSO = "\x0e";
const std::string kFF = "\x0c";
const std::string kEnd = "\r\n";

std::string blanks(size_t count) { return std::string(count, ' '); }

class RenderPdfTest : public testing::Test {
 protected:
  // Skipping here, before the test body runs, covers the whole fixture; a machine without the tool
  // reports skipped tests, not failed ones.
  void SetUp() override {
    if (!printer_test::pdftotextAvailable()) GTEST_SKIP() << "pdftotext is not installed";
  }

  // Renders the bytes into a file; an empty path if it could not.
  std::filesystem::path renderToFile(const std::string& bytes, Paper paper = Paper::Letter) {
    std::string error;
    const std::optional<std::string> pdf = renderPdf(bytes, paper, error);
    // EXPECT records the renderer's message but goes on, because ASSERT can't be used in a
    // function that returns a value; the next line does the leaving.
    EXPECT_TRUE(pdf) << error;
    if (!pdf) return {};
    const std::filesystem::path file = folder_.path() / "job.pdf";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // any tool opens the file. Rendering again in the same test overwrites job.pdf.
    std::ofstream(file, std::ios::binary) << *pdf;
    return file;
  }

  // Renders the bytes and reads the pages back.
  std::vector<ReadPage> render(const std::string& bytes, Paper paper = Paper::Letter) {
    const std::filesystem::path file = renderToFile(bytes, paper);
    if (file.empty()) return {};
    std::optional<std::vector<ReadPage>> pages = printer_test::readPdf(file);
    EXPECT_TRUE(pages) << "pdftotext could not read the PDF";
    return pages.value_or(std::vector<ReadPage>{});
  }

  // Drops the page sizes, which these comparisons don't need. A blank page stays in the result as
  // an empty list, so an extra or lost page still shows.
  static std::vector<std::vector<Word>> wordsOf(const std::vector<ReadPage>& pages) {
    std::vector<std::vector<Word>> words;
    for (const ReadPage& page : pages) words.push_back(page.words);
    return words;
  }

  printer_test::TempFolder folder_;
};

TEST_F(RenderPdfTest, worksheetJob_placesLinesOnTwoPagesWithDoubleWidthHeadings) {
  // Counting characters gives the places in barWords: the first group fills columns 0 to 8, 14
  // blanks run to 22, and the second group's own leading blank at 23 puts "2." at 24 and its
  // dashes at 27. The third group starts at 47 in the same way.
  const std::string bar = " 1. -----" + blanks(14) + " 2. -----" + blanks(15) + " 3. -----";
  const std::string bytes = kEnd +                                                              //
                            kSO + "REDUCING FRACTIONS WORKSHEET" + kEnd +                       //
                            kEnd +                                                              //
                            kSO + "Name_______________    (01-02-2024)" + kEnd +                //
                            kEnd + kEnd + kEnd +                                                //
                            blanks(6) + "3" + blanks(22) + "24" + blanks(21) + "108 " + kEnd +  //
                            bar + kEnd +                                                        //
                            blanks(6) + "6" + blanks(22) + "32" + blanks(21) + "120 " + kEnd +  //
                            kEnd + kEnd + kEnd +                                                //
                            kFF + kEnd +                                                        //
                            kEnd +                                                              //
                            kSO + "ANSWERS" + kEnd +                                            //
                            kEnd + kEnd +                                                       //
                            blanks(6) + "1" + blanks(23) + "3" + blanks(23) + "9 " + kEnd +     //
                            bar + kEnd +                                                        //
                            blanks(6) + "2" + blanks(23) + "4" + blanks(22) + "10 " + kEnd +    //
                            kEnd + kEnd + kEnd +                                                //
                            kFF;

  const std::vector<Word> barWords = {{0, 1, 2, "1."},     {0, 4, 5, "-----"}, {0, 24, 2, "2."},
                                      {0, 27, 5, "-----"}, {0, 48, 2, "3."},   {0, 51, 5, "-----"}};
  auto barOn = [&](int line) {
    std::vector<Word> words = barWords;
    for (Word& word : words) word.line = line;
    return words;
  };
  // In double width each character takes two columns, blanks too: REDUCING covers 16, the blank
  // brings the head to 18, FRACTIONS covers 18 more, and after another blank WORKSHEET starts at
  // 38. The digits below are single width, so their columns are plain character counts.
  std::vector<Word> problems = {{1, 0, 16, "REDUCING"},
                                {1, 18, 18, "FRACTIONS"},
                                {1, 38, 18, "WORKSHEET"},
                                {3, 0, 38, "Name_______________"},
                                {3, 46, 24, "(01-02-2024)"},
                                {7, 6, 1, "3"},
                                {7, 29, 2, "24"},
                                {7, 52, 3, "108"}};
  // Words must be added line by line and left to right, because readPdf returns them sorted and
  // the vectors are compared in order.
  for (const Word& word : barOn(8)) problems.push_back(word);
  for (const Word& word : std::vector<Word>{{9, 6, 1, "6"}, {9, 29, 2, "32"}, {9, 52, 3, "120"}}) {
    problems.push_back(word);
  }
  std::vector<Word> answers = {
      {2, 0, 14, "ANSWERS"}, {5, 6, 1, "1"}, {5, 30, 1, "3"}, {5, 54, 1, "9"}};
  for (const Word& word : barOn(6)) answers.push_back(word);
  for (const Word& word : std::vector<Word>{{7, 6, 1, "2"}, {7, 30, 1, "4"}, {7, 53, 2, "10"}}) {
    answers.push_back(word);
  }

  const std::vector<ReadPage> pages = render(bytes);
  ASSERT_EQ(pages.size(), 2u) << "the form feed at the end must not add a blank page";
  EXPECT_EQ(pages[0].words, problems);
  EXPECT_EQ(pages[1].words, answers);
}

TEST_F(RenderPdfTest, everyFaceTheSheetUsesTravelsInsideThePdf) {
  // A face left to the viewer is each viewer's own Courier: sheets would differ.
  const std::filesystem::path file =
      renderToFile(kSO + "REDUCING" + kEnd + "Name___ (01-02-2024) caf\x82" + kEnd + kFF);
  ASSERT_FALSE(file.empty());
  // The smart pointer calls pclose on every way out, including the early return of a failed
  // ASSERT.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen(("pdffonts '" + file.string() + "' 2>&1").c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string listing;
  char buffer[4096];
  // fread may return fewer bytes than asked for on a pipe; only a count of 0 ends the loop.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
    listing.append(buffer, got);

  // After the header and its rule, one line a font: name, type (which may be
  // two words), encoding, then "emb sub uni" and the object number.
  std::istringstream lines(listing);
  std::string line;
  bool pastRule = false;
  int fonts = 0;
  while (std::getline(lines, line)) {
    if (!pastRule) {
      pastRule = line.starts_with("----");
      continue;
    }
    std::istringstream words(line);
    std::vector<std::string> columns;
    for (std::string word; words >> word;) columns.push_back(word);
    // Also keeps the index below from wrapping round, since size() is unsigned.
    ASSERT_GE(columns.size(), 7u) << listing;
    ++fonts;
    // Counted from the end because the type may be one word or two. The object number prints as
    // two numbers, so the last five columns are emb, sub, uni and those two.
    EXPECT_EQ(columns[columns.size() - 5], "yes") << "not embedded: " << line;
    EXPECT_NE(line.find("TrueType"), std::string::npos) << line;
  }
  // Exactly one: the job has a double-width and a single-width line, and both must be drawn from
  // the same face. It also fails if the listing held no fonts at all.
  EXPECT_EQ(fonts, 1) << listing;
}

TEST_F(RenderPdfTest, pageSizeFollowsPaper) {
  struct Case {
    Paper paper;
    double width;
    double height;
  };
  // The form feed gives each job two pages, so the size is checked beyond the first. The tolerance
  // of half a point allows for rounding in the PDF or the tool.
  for (const Case& c : {Case{Paper::Letter, 612.0, 792.0}, Case{Paper::A4, 595.28, 841.89}}) {
    const std::vector<ReadPage> pages = render("one" + kFF + "two", c.paper);
    ASSERT_EQ(pages.size(), 2u);
    for (const ReadPage& page : pages) {
      EXPECT_NEAR(page.width, c.width, 0.5);
      EXPECT_NEAR(page.height, c.height, 0.5);
    }
  }
}

TEST_F(RenderPdfTest, controlBytesMoveTheHeadAsAPrinterDoes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::vector<Word>> pages;
  };
  // The width in columns tells the modes apart: "ab" covers 4 columns in double width and 2 in
  // single. In the control byte case the literal is split before "b", as \x7fb would be read as
  // one escape. Expected text is UTF-8 but widths count characters, so "caf\xc3\xa9" is 5 bytes
  // and 4 columns.
  const Case cases[] = {
      {"a lone LF ends the line and its double width",
       kSO + "ab\ncd",
       {{{0, 0, 4, "ab"}, {1, 0, 2, "cd"}}}},
      {"a lone CR returns to column 1 of the same line",
       "ab\r    cd",
       {{{0, 0, 2, "ab"}, {0, 4, 2, "cd"}}}},
      {"DC4 ends double width within the line",
       kSO + "AB\x14 CD",
       {{{0, 0, 4, "AB"}, {0, 5, 2, "CD"}}}},
      {"a lone CR ends double width", kSO + "AB\r     CD", {{{0, 0, 4, "AB"}, {0, 5, 2, "CD"}}}},
      {"other control bytes print nothing and take no room",
       "a\x01\x07\x09\x1b\x7f"
       "b",
       {{{0, 0, 2, "ab"}}}},
      {"code page 437 characters print as themselves, or ? when the face lacks them",
       "caf\x82 \xab \xb0\xe1\xf8",
       {{{0, 0, 4, "caf\xc3\xa9"}, {0, 5, 1, "\xc2\xbd"}, {0, 7, 3, "?\xc3\x9f\xc2\xb0"}}}},
      {"a line longer than the paper goes on below",
       std::string(80, 'x'),
       {{{0, 0, 75, std::string(75, 'x')}, {1, 0, 5, "xxxxx"}}}},
      {"form feeds in a row give a blank page",
       "a" + kFF + kFF + "b",
       {{{0, 0, 1, "a"}}, {}, {{0, 0, 1, "b"}}}},
      {"line ends after the last form feed give no page",
       "a" + kFF + kEnd + kEnd,
       {{{0, 0, 1, "a"}}}},
      {"an empty job is one blank page", "", {{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wordsOf(render(c.bytes)), c.pages);
  }
}

TEST_F(RenderPdfTest, linesPastTheBottomGoOnOverTheNextPage) {
  // Letter holds 60 lines between its half-inch margins, A4 64.
  struct Case {
    Paper paper;
    int linesPerPage;
  };
  // Letter: (792 - 72) / 12 = 60 lines. A4: (841.89 - 72) / 12 is about 64.2, and the part line is
  // not used.
  for (const Case& c : {Case{Paper::Letter, 60}, Case{Paper::A4, 64}}) {
    std::string bytes;
    std::vector<std::vector<Word>> expected(2);
    for (int line = 0; line < c.linesPerPage + 2; ++line) {
      const std::string text = "L" + std::to_string(line);
      bytes += text + kEnd;
      expected[line < c.linesPerPage ? 0 : 1].push_back(
          {line % c.linesPerPage, 0, static_cast<int>(text.size()), text});
    }
    EXPECT_EQ(wordsOf(render(bytes + kFF, c.paper)), expected);
  }
}

TEST_F(RenderPdfTest, formFeedRightAfterAFullPageAddsNoBlankPage) {
  std::string bytes;
  for (int line = 0; line < 60; ++line) bytes += "x" + kEnd;
  const std::vector<ReadPage> pages = render(bytes + kFF + "next" + kFF);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].words, (std::vector<Word>{{0, 0, 4, "next"}}));
}

}  // namespace
