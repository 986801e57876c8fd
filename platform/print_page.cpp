#include "platform/print_page.h"

#include <array>
#include <string>

namespace platform {

namespace {

// Unicode of code page 437's characters 128..255.
constexpr std::array<char32_t, 128> kUpperHalf{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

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
      appendUtf8(out, kUpperHalf[byte - 128]);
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
