#include "platform/print_layout.h"

#include <utility>

namespace platform {

namespace {

constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kFormFeed = 12;
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kDoubleWidthOn = 14;   // SO: for the rest of the line
constexpr unsigned char kDoubleWidthOff = 20;  // DC4

// Where each character lands, and on which page.
class Carriage {
 public:
  Carriage(int columns, int lines) : columns_(columns), lines_(lines) { pages_.emplace_back(); }

  void take(unsigned char byte) {
    switch (byte) {
      case kCarriageReturn:
        // A lone CR prints the line and returns to column 1, so what follows
        // overprints it; the one-line double width ends with the line.
        column_ = 0;
        wide_ = false;
        return;
      case kLineFeed:
        ++line_;
        column_ = 0;
        wide_ = false;
        return;
      case kFormFeed:
        pages_.emplace_back();
        line_ = 0;
        column_ = 0;
        wide_ = false;
        return;
      case kDoubleWidthOn:
        wide_ = true;
        return;
      case kDoubleWidthOff:
        wide_ = false;
        return;
      default:
        break;
    }
    if (byte < 32 || byte == 127) return;  // other control bytes move nothing
    put(byte);
  }

  // The pages in order. Paper after the last form feed is a page only if
  // something was printed on it, so a job ending in a form feed gives no
  // blank page at its end, as on a printer.
  std::vector<PrintPage> finish() {
    if (pages_.size() > 1 && pages_.back().blank()) pages_.pop_back();
    return std::move(pages_);
  }

 private:
  void put(unsigned char character) {
    const int width = wide_ ? 2 : 1;
    if (column_ + width > columns_ && column_ > 0) {
      // A full line is printed and the rest goes on below, as a printer does.
      ++line_;
      column_ = 0;
    }
    // Line feeds past the bottom of the paper carry on over the next page,
    // but only once something is printed there: a form feed right after a
    // full page must not leave a blank page between.
    while (line_ >= lines_) {
      pages_.emplace_back();
      line_ -= lines_;
    }
    std::vector<std::vector<PrintRun>>& lines = pages_.back().lines;
    if (static_cast<int>(lines.size()) <= line_) lines.resize(static_cast<size_t>(line_) + 1);
    std::vector<PrintRun>& runs = lines[static_cast<size_t>(line_)];
    if (runs.empty() || runs.back().doubleWidth != wide_ ||
        runs.back().column + static_cast<int>(runs.back().text.size()) * width != column_) {
      runs.push_back(PrintRun{column_, wide_, {}});
    }
    runs.back().text.push_back(static_cast<char>(character));
    column_ += width;
  }

  int columns_;
  int lines_;
  std::vector<PrintPage> pages_;
  int line_ = 0;
  int column_ = 0;
  bool wide_ = false;
};

}  // namespace

Paper paperFromName(std::string_view name) {
  if (name.size() == 2 && (name[0] == 'a' || name[0] == 'A') && name[1] == '4') return Paper::A4;
  return Paper::Letter;
}

PaperSize paperSizeOf(Paper paper) {
  // A4 is 210 x 297 mm.
  const float width = paper == Paper::A4 ? 210.0f / 25.4f * 72.0f : 612.0f;
  const float height = paper == Paper::A4 ? 297.0f / 25.4f * 72.0f : 792.0f;
  return {width, height, static_cast<int>((width - 2 * kPrintMargin) / kPrintCharacterPitch),
          static_cast<int>((height - 2 * kPrintMargin) / kPrintLinePitch)};
}

PrintLayout layOutPrint(std::string_view printerBytes, Paper paper) {
  PrintLayout layout;
  layout.paper = paper;
  layout.size = paperSizeOf(paper);
  Carriage carriage(layout.size.columns, layout.size.lines);
  for (const char byte : printerBytes) carriage.take(static_cast<unsigned char>(byte));
  layout.pages = carriage.finish();
  return layout;
}

}  // namespace platform
