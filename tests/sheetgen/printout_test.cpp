/*
 * Runs the worksheet program on a headless device with a real print spool writing into a temporary
 * folder, then checks what lands there. One test prints 27 problems, compares the .prn file byte
 * for byte with the job the device recorded, and has poppler tools measure the PDF. Those
 * measurements become printer lines and columns, to be compared with places worked out from the
 * fractions left in the shared block. The other test blocks the output folder, then clears it in
 * mid-run to show that a later sheet is still kept.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kit/shared_block.h"
#include "platform/print_spool.h"
#include "sheetgen/sheet.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the carriage returns and control codes as they are; a file that cannot be
// opened gives an empty string.
std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a poppler tool on a file and returns what it wrote.
std::string toolOutput(const std::string& tool, const fs::path& file,
                       const std::string& after = "") {
  // Standard error is joined to the output, so a missing tool shows up as the shell's message in
  // the failing check.
  const std::string command = tool + " '" + file.string() + "' " + after + " 2>&1";
  // The deleter is pclose, which also waits for the tool to end.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
    out.append(buffer, got);
  }
  return out;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A word of a PDF page as pdftotext -bbox finds it, in printer terms: lines
// and columns counted from 1, taking the page's first word as standing at
// line `headingLine`, column 1.
struct PlacedWord {
  int page;
  int line;
  int firstColumn;
  int lastColumn;
  std::string text;
  // Compares members in the order declared, so sorting goes by page, line, then column; it also
  // supplies the equality the vector comparison needs.
  auto operator<=>(const PlacedWord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PlacedWord& word) {
  return out << "\n  page " << word.page << " line " << word.line << " columns " << word.firstColumn
             << "-" << word.lastColumn << " '" << word.text << "'";
}

std::vector<PlacedWord> placedWords(const std::string& boxes) {
  constexpr double kColumn = 72.0 / 10;
  constexpr double kLine = 72.0 / 6;
  const std::regex pageStart("<page ");
  const std::regex word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">"
      "([^<]*)</word>");
  std::vector<PlacedWord> placed;
  int page = 0;
  double left = 0;
  double top = 0;
  for (const std::string& line : linesOf(boxes)) {
    if (std::regex_search(line, pageStart)) {
      ++page;
      // A negative top marks a page whose origin is not yet known; the next word found sets it.
      top = -1;
      continue;
    }
    std::smatch m;
    if (!std::regex_search(line, m, word)) continue;
    const double xMin = std::stod(m[1]);
    const double yMin = std::stod(m[2]);
    const double xMax = std::stod(m[3]);
    // The heading, first on each page: line 2 of the problems page and, after
    // the line end sent with the form feed, line 3 of the answers page.
    const int headingLine = page == 1 ? 2 : 3;
    if (top < 0) {
      left = xMin;
      top = yMin - (headingLine - 1) * kLine;
    }
    // The right edge gets no added 1, because column n ends at n times 7.2 points: an edge at
    // 115.2 is column 16. Rounding absorbs small differences in the measured boxes.
    placed.push_back({page, static_cast<int>(std::lround((yMin - top) / kLine)) + 1,
                      static_cast<int>(std::lround((xMin - left) / kColumn)) + 1,
                      static_cast<int>(std::lround((xMax - left) / kColumn)), m[4]});
  }
  std::sort(placed.begin(), placed.end());
  return placed;
}

using testing_machine::filesWithExtension;

class PrintoutTest : public ::testing::Test {
 protected:
  testing_machine::TempFolder temp;
  // Must stay below temp, since members are initialised in the order they are declared; likewise
  // sheet comes after the device and block it is given.
  fs::path root = temp.path();
  testing_machine::HeadlessDevice device;
  kit::SharedBlock block;
  sheetgen::Sheet sheet{device, block};

  // Running out of keys raises ScriptEnded, which is the ordinary end of a run here and not a
  // failure.
  void run(const std::string& keys) {
    device.type(keys);
    try {
      sheet.startSheet();
    } catch (const testing_machine::ScriptEnded&) {
    }
  }
};

TEST_F(PrintoutTest, fullWorksheetIsKeptAsExactBytesAndAsATwoPagePdf) {
  const fs::path printouts = root / "printouts";
  device.spool = std::make_unique<platform::PrintSpool>(printouts, platform::Paper::Letter);
  run(" 27y ");
  ASSERT_EQ(device.printJobs.size(), 1u);

  const std::vector<fs::path> prn = filesWithExtension(printouts, ".prn");
  const std::vector<fs::path> pdf = filesWithExtension(printouts, ".pdf");
  ASSERT_EQ(prn.size(), 1u);
  ASSERT_EQ(pdf.size(), 1u);
  EXPECT_EQ(prn[0].stem(), pdf[0].stem());
  EXPECT_EQ(fileBytes(prn[0]), device.printJobs[0]);

  const std::string info = toolOutput("pdfinfo", pdf[0]);
  // Checked first so that a missing tool is told apart from a wrong page count.
  ASSERT_NE(info.find("Pages:"), std::string::npos) << "poppler-utils needed: " << info;
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("612 x 792"), std::string::npos) << info;

  // Every word where the printer bytes put it, in 10 columns and 6 lines to
  // the inch, measured from each page's heading.
  const std::vector<PlacedWord> placed = placedWords(toolOutput("pdftotext -bbox", pdf[0], "-"));
  // These headings print double width, two columns to a character: the 8 letters of REDUCING fill
  // columns 1 to 16.
  std::vector<PlacedWord> expected = {
      {1, 2, 1, 16, "REDUCING"},      {1, 2, 19, 36, "FRACTIONS"},
      {1, 2, 39, 56, "WORKSHEET"},    {1, 4, 1, 38, "Name_______________"},
      {1, 4, 47, 70, "(12-20-2026)"}, {2, 3, 1, 14, "ANSWERS"},
  };
  for (int page = 1; page <= 2; ++page) {
    const int firstGroupLine = page == 1 ? 8 : 6;
    for (int i = 1; i <= 27; ++i) {
      const auto e = static_cast<std::size_t>(i);
      // Page 1 shows each reduced fraction multiplied up; page 2 shows the same fraction as its
      // answer, hence a factor of 1.
      const int m = page == 1 ? static_cast<int>(block.multiplier[e]) : 1;
      const std::string upper = std::to_string(static_cast<int>(block.reducedNumerator[e]) * m);
      const std::string lower = std::to_string(static_cast<int>(block.reducedDenominator[e]) * m);
      const std::string number = std::to_string(i) + ".";
      const int line = firstGroupLine + (i - 1) / 3 * 6;
      const int place = (i - 1) % 3;
      const int lastDigit = std::array{7, 31, 55}[static_cast<std::size_t>(place)];
      const int dot = std::array{3, 26, 50}[static_cast<std::size_t>(place)];
      const auto width = [](const std::string& text) { return static_cast<int>(text.size()); };
      expected.push_back({page, line, lastDigit - width(upper) + 1, lastDigit, upper});
      expected.push_back({page, line + 1, dot - width(number) + 1, dot, number});
      expected.push_back({page, line + 1, dot + 2, dot + 6, "-----"});
      expected.push_back({page, line + 2, lastDigit - width(lower) + 1, lastDigit, lower});
    }
  }
  std::sort(expected.begin(), expected.end());
  // Comparing the whole sorted lists also catches a word that is missing, extra or printed twice.
  EXPECT_EQ(placed, expected);
}

TEST_F(PrintoutTest, unwritablePrintoutsIsShownAndTheNextWorksheetStillPrints) {
  const fs::path printouts = root / "printouts";
  // The temporary stream closes at the end of the statement, leaving a plain file where the spool
  // needs a folder.
  std::ofstream(printouts) << "a file where the folder should be";
  device.spool = std::make_unique<platform::PrintSpool>(printouts, platform::Paper::Letter);

  int stage = 0;
  std::string message;
  std::string startScreenAfterMessage;
  // Each call is one wait with no keys left. The stage counter picks the step, and from the third
  // wait on nothing is typed, so the run ends.
  device.onIdle = [&](testing_machine::HeadlessDevice& machine) {
    switch (stage++) {
      case 0:  // the message waits for a key
        // Both bottom rows are joined, as the message may run over from one to the other.
        message = testing_machine::rowText(sheet, 24) + testing_machine::rowText(sheet, 25);
        machine.type("x");
        break;
      case 1:  // back at the start screen; the teacher makes room and tries again
        startScreenAfterMessage = testing_machine::screenText(sheet);
        fs::remove(printouts);
        machine.type(" 3y ");
        break;
      default:
        break;
    }
  };
  run(" 3y ");

  EXPECT_NE(message.find("printouts"), std::string::npos) << message;
  EXPECT_NE(startScreenAfterMessage.find("   This program makes Reducing"), std::string::npos)
      << startScreenAfterMessage;
  EXPECT_EQ(startScreenAfterMessage.find("printouts"), std::string::npos)
      << "the message is gone once a key was pressed";
  // The device records the failed job as well, so the one file kept must match the second job.
  ASSERT_EQ(device.printJobs.size(), 2u);
  const std::vector<fs::path> prn = filesWithExtension(printouts, ".prn");
  ASSERT_EQ(prn.size(), 1u);
  EXPECT_EQ(fileBytes(prn[0]), device.printJobs[1]);
  EXPECT_EQ(filesWithExtension(printouts, ".pdf").size(), 1u);
}

}  // namespace
