/*
 * Turns a PDF into words on the printer's own grid of lines and columns. readPdf has pdftotext
 * write a box file beside the PDF, loads and deletes it, then walks the page and word tags in the
 * order they appear, so each word joins the page opened last. The boxes are in points; the three
 * pitch constants turn them into grid places. Failure comes back as nullopt, not as an exception
 * or a test failure, so the caller decides.
 */
#include "tests/printer/pdf_reader.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace printer_test {

namespace {

// Points, 72 to the inch: a half-inch margin, 6 lines and 10 characters to the inch.
constexpr double kMargin = 36.0;
constexpr double kLinePitch = 12.0;
constexpr double kCharacterPitch = 7.2;

std::string unescape(std::string text) {
  // The ampersand goes last: "&amp;lt;" must end as "&lt;", and undoing "&amp;" first would turn
  // it into "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::string_view(entity).size(), plain);
    }
  }
  return text;
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

void PrintTo(const Word& word, std::ostream* out) {
  *out << "{line " << word.line << ", column " << word.column << ", " << word.columns
       << " columns, \"" << word.text << "\"}";
}

// A shell that can't find the program returns non-zero, so a missing tool reads as false.
bool pdftotextAvailable() { return std::system("pdftotext -v >/dev/null 2>&1") == 0; }

std::optional<std::vector<ReadPage>> readPdf(const std::filesystem::path& pdf) {
  const std::filesystem::path boxes = pdf.string() + ".boxes.html";
  const std::string command =
      "pdftotext -bbox " + quoted(pdf) + " " + quoted(boxes) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::ifstream in(boxes);
  std::stringstream all;
  all << in.rdbuf();
  const std::string html = all.str();
  std::filesystem::remove(boxes);

  static const std::regex item(
      R"re(<page width="([0-9.]+)" height="([0-9.]+)">|<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<ReadPage> pages;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), item); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      pages.push_back({std::stod(m[1]), std::stod(m[2]), {}});
      continue;
    }
    // A word ahead of any page tag has no page to join, so the output counts as unreadable.
    if (pages.empty()) return std::nullopt;
    const double xMin = std::stod(m[3]);
    const double yMin = std::stod(m[4]);
    const double xMax = std::stod(m[5]);
    const double yMax = std::stod(m[6]);
    // A word's box runs from the face's ascent to its descent, which a face
    // may make taller than the line (room for accents); its middle stays
    // inside the line the word is printed on.
    const double middle = (yMin + yMax) / 2;
    pages.back().words.push_back({
        static_cast<int>(std::floor((middle - kMargin) / kLinePitch)),
        static_cast<int>(std::lround((xMin - kMargin) / kCharacterPitch)),
        static_cast<int>(std::lround((xMax - xMin) / kCharacterPitch)),
        unescape(m[7]),
    });
  }
  // pdftotext gives words in reading order, which may run down a column
  // first; tests compare them line by line.
  for (ReadPage& page : pages) {
    std::sort(page.words.begin(), page.words.end(), [](const Word& a, const Word& b) {
      return std::pair(a.line, a.column) < std::pair(b.line, b.column);
    });
  }
  return pages;
}

}  // namespace printer_test
