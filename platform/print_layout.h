// What a print job looks like on paper: the one reading of the printer bytes
// into pages, lines and runs of characters that every renderer draws from
// (the PDF the spool keeps, the page a browser prints). Pure logic: no
// drawing library, so any backend can use it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Paper { Letter, A4 };

Paper paperFromName(std::string_view name);  // "a4" gives A4, anything else Letter

// The sheet, in points (1/72 inch). The printer's face advances 0.6 em, as
// Courier does, so 12 pt gives exactly 10 characters per inch, and a 12 pt
// line pitch gives 6 lines per inch.
inline constexpr float kPrintFontSize = 12.0f;
inline constexpr float kPrintCharacterPitch = 7.2f;
inline constexpr float kPrintLinePitch = 12.0f;
inline constexpr float kPrintMargin = 36.0f;  // half an inch on every side
// From the top of a line's cell down to its baseline: leaves the ascenders of
// the line below clear of the descenders above.
inline constexpr float kPrintBaselineDrop = 9.0f;

struct PaperSize {
  float width;   // points
  float height;  // points
  int columns;   // single-width characters between the margins
  int lines;     // lines between the margins
};
PaperSize paperSizeOf(Paper paper);

// A stretch of characters on one line that share a width.
struct PrintRun {
  int column = 0;            // from 0 at the left margin, in single-width cells
  bool doubleWidth = false;  // each character takes two cells
  std::string text;          // code page 437, printable characters only
  bool operator==(const PrintRun&) const = default;
};

// lines[i] is line i from the top margin (1/6 inch each), its runs in the
// order they were printed (a line printed over again with a lone CR has the
// runs of each pass); a page holds lines down to its last printed one.
struct PrintPage {
  std::vector<std::vector<PrintRun>> lines;
  bool blank() const { return lines.empty(); }
  bool operator==(const PrintPage&) const = default;
};

struct PrintLayout {
  Paper paper = Paper::Letter;
  PaperSize size{};
  std::vector<PrintPage> pages;  // at least one
};

// Follows the printer's head through the bytes: a form feed ends a page, CR LF
// ends a line, a lone CR returns to the start of the line so that what follows
// prints over it, a lone LF goes down a line; byte 14 sets double width for the
// rest of the line and byte 20 ends it; other control bytes move nothing. A
// line too long for the paper goes on below, and lines past the bottom go on
// over the next page.
PrintLayout layOutPrint(std::string_view printerBytes, Paper paper);

}  // namespace platform
