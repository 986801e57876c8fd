// The page a browser prints a job from: one self-contained HTML document (no
// file or face fetched) laid out as print_layout.h reads the printer bytes, so
// that its sheets match the PDF the desktop keeps: the paper's size with no
// margin of the browser's own, the text from the same half-inch origin, 10
// characters and 6 lines to the inch, double width as a horizontal scale of 2,
// a sheet per page. On screen the sheets stand white on grey.
//
// Each sheet is a <section class="sheet" data-page="P">; each run a
// <span class="run" data-page="P" data-line="L" data-column="C" data-double="D">
// with its text in UTF-8: P, L and C count from 0 (page, line from the top
// margin, single-width column from the left margin), D is 1 for double width,
// else 0. The run's top left corner stands at (0.5 + C/10) in from the sheet's
// left edge and (0.5 + L/6) in from its top.
#pragma once

#include <string>
#include <string_view>

#include "platform/print_layout.h"

namespace platform {

// `title` names the document (a browser offers it as the file name when the
// sheet is saved as PDF).
std::string renderPrintPage(const PrintLayout& layout, std::string_view title);

// Code page 437 text as UTF-8; control bytes, which no run holds, become '?'.
std::string codePage437ToUtf8(std::string_view text);

}  // namespace platform
