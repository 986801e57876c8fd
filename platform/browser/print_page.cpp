#include "platform/browser/print_page.h"

#include <array>
#include <string>

#include "platform/code_page_437.h"

namespace platform {

namespace {

// Text and attribute values alike.
void appendEscaped(std::string& out, std::string_view utf8) {
  for (const char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
}

// Lengths in tenths of a point print exactly: every place on the sheet is a
// whole number of them (a column is 72 tenths, a line 120).
std::string points(long tenths) {
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + "pt";
}

constexpr long kMarginTenths = 360;
constexpr long kColumnTenths = 72;
constexpr long kLineTenths = 120;
static_assert(kMarginTenths == static_cast<long>(kPrintMargin * 10) &&
              kColumnTenths == static_cast<long>(kPrintCharacterPitch * 10 + 0.5f) &&
              kLineTenths == static_cast<long>(kPrintLinePitch * 10));

// The paper in CSS's own units, exact for both.
struct CssPaper {
  const char* width;
  const char* height;
};
CssPaper cssPaper(Paper paper) {
  if (paper == Paper::A4) return {"210mm", "297mm"};
  return {"8.5in", "11in"};
}

}  // namespace

std::string codePage437ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 128) {
      appendUtf8(out, kCodePage437UpperHalf[byte - 128]);
    } else {
      out.push_back(byte < 32 || byte == 127 ? '?' : c);
    }
  }
  return out;
}

std::string renderPrintPage(const PrintLayout& layout, std::string_view title) {
  const CssPaper paper = cssPaper(layout.paper);
  std::string html;
  html.reserve(4096);
  html +=
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  appendEscaped(html, title);
  html += "</title>\n<style>\n";
  // The size lets the browser's print dialog pick the paper. The browser adds
  // no margin of its own (nor its headers and footers in one): the sheet keeps
  // the half inch itself, as the PDF does.
  html += std::string("@page { size: ") + paper.width + " " + paper.height + "; margin: 0; }\n";
  html +=
      "html { background: #6e6e6e; }\n"
      "body { margin: 0; padding: 12px 0; }\n"
      ".sheet { position: relative; overflow: hidden; box-sizing: border-box;"
      " width: " +
      std::string(paper.width) + "; height: " + paper.height +
      "; margin: 0 auto 12px; background: #fff; color: #000;"
      " box-shadow: 0 1px 6px rgba(0, 0, 0, 0.6); }\n"
      // 12 pt of a face that advances 0.6 em is 10 characters to the inch;
      // a 12 pt line puts the baseline about 9 pt below the line's top, where
      // the PDF draws it.
      ".run { position: absolute; margin: 0; white-space: pre;"
      " font-family: \"Liberation Mono\", Cousine, \"Courier New\", Courier, monospace;"
      " font-size: " +
      points(static_cast<long>(kPrintFontSize * 10)) + "; line-height: " + points(kLineTenths) +
      "; font-kerning: none; font-variant-ligatures: none; }\n"
      ".run[data-double=\"1\"] { transform: scaleX(2); transform-origin: 0 0; }\n"
      "@media print {\n"
      "  html { background: none; }\n"
      "  body { padding: 0; }\n"
      "  .sheet { margin: 0; box-shadow: none; break-after: page; }\n"
      "  .sheet:last-child { break-after: auto; }\n"
      "}\n"
      "</style>\n</head>\n<body>\n";

  for (size_t page = 0; page < layout.pages.size(); ++page) {
    const std::string pageNumber = std::to_string(page);
    html += "<section class=\"sheet\" data-page=\"" + pageNumber + "\">\n";
    const auto& lines = layout.pages[page].lines;
    for (size_t line = 0; line < lines.size(); ++line) {
      const long top = kMarginTenths + static_cast<long>(line) * kLineTenths;
      for (const PrintRun& run : lines[line]) {
        const long left = kMarginTenths + static_cast<long>(run.column) * kColumnTenths;
        html += "<span class=\"run\" data-page=\"" + pageNumber + "\" data-line=\"" +
                std::to_string(line) + "\" data-column=\"" + std::to_string(run.column) +
                "\" data-double=\"" + (run.doubleWidth ? "1" : "0") +
                "\" style=\"left: " + points(left) + "; top: " + points(top) + "\">";
        appendEscaped(html, codePage437ToUtf8(run.text));
        html += "</span>\n";
      }
    }
    html += "</section>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace platform
