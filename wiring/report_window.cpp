/*
 * Reads the record file once and makes two things of it: a CSV and a PDF on disk, and pages of the
 * drill's results in a window. Saving comes before drawing, because the screen tells how it went.
 * Troubles with the records or the saving gather in one list, which feeds the error output, the
 * message under the table and the exit code; none of them keeps the window from being asked for.
 */
#include "wiring/report_window.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "classfiles/printouts_note.h"
#include "classfiles/records.h"
#include "kit/kit.h"
#include "menu/program.h"
#include "platform/class_folder.h"
#include "platform/data_folder.h"
#include "platform/key_text.h"
#include "platform/local_time.h"
#include "platform/posix_io.h"
#include "platform/print_spool.h"
#include "wiring/program_main.h"

namespace wiring {

namespace {

namespace fs = std::filesystem;

constexpr int kFirstRow = 5;
constexpr int kRowsPerPage = 15;

// Writes `bytes` whole at `path`, replacing what is there; why not, or "".
std::string saveWhole(const fs::path& path, std::string_view bytes) {
  // Each step runs only if the one before it succeeded, so bytes that were not written whole never
  // reach replace().
  platform::AsideFile file;
  if (!file.create(AT_FDCWD, path.string(), 0644) || !file.writeAndClose(bytes) ||
      !file.replace(path.string()))
    return path.string() + ": " + std::strerror(errno);
  return "";
}

// The report's table as printer bytes for the PDF: code page 437, CR LF, a
// form feed when a page is full.
std::string printedReport(const std::string& utf8, platform::Paper paper) {
  const int perPage = platform::paperSizeOf(paper).lines;
  std::string bytes;
  int line = 0;
  // A last line without a newline still counts, and a final newline adds no empty line: "a\nb\n"
  // moves `at` from 0 to 2 to 4, the size, and gives two lines.
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t end = std::min(utf8.find('\n', at), utf8.size());
    // The page is ended only when another line follows, so a table that exactly fills it gets just
    // the closing form feed below, not a blank page.
    if (line == perPage) {
      bytes += "\x0c";
      line = 0;
    }
    bytes += platform::utf8ToCodePage437Shown(utf8.substr(at, end - at)) + "\r\n";
    ++line;
    at = end + 1;
  }
  return bytes + "\x0c";
}

// One student's line in 40 columns: name, number, then the drill's test.
std::string studentLine(const classfiles::StudentRecord& record) {
  const classfiles::Counts& test = record.groups[classfiles::kDrillGroup];
  char counts[24];
  std::snprintf(counts, sizeof counts, "%3d %3d %4s", test.tries, test.right,
                test.tries > 0 ? (std::to_string(classfiles::percentOf(test)) + "%").c_str() : "-");
  std::string line = record.name;
  // resize cuts as well as pads, so a long name cannot push the columns along. The name takes 8
  // columns, the number at most 15 and a blank one, 24 in all; the counts add 12 while tries and
  // right stay within three digits, which makes 36 of the 40.
  line.resize(8, ' ');
  line += record.key.substr(0, 15);
  line.resize(24, ' ');
  return line + counts;
}

}  // namespace

int showReportWindow(const fs::path& dataFolder, const fs::path& saveIn, const std::string& said) {
  const classfiles::RecordFile file =
      classfiles::readRecordFile(dataFolder / platform::kRecordFileName);
  std::vector<std::string> troubles = classfiles::problemsOf(file);
  const std::string table =
      classfiles::reportTable(file) + "\n" + classfiles::printoutsFooter(dataFolder);
  const std::string day = platform::readableStamp(std::chrono::system_clock::now()).substr(0, 10);
  const fs::path stem = saveIn / ("fractions-report-" + day);
  std::string saved =
      "Saved in " + saveIn.string() + " as " + stem.filename().string() + ".csv and .pdf.";
  std::string error;
  const std::optional<std::string> pdf =
      platform::renderPdf(printedReport(table, platform::Paper::A4), platform::Paper::A4, error,
                          "Fraction lessons: the teacher's report, " + day);
  std::string why = saveWhole(fs::path(stem).concat(".csv"), classfiles::reportCsv(file));
  // The PDF is written only once the CSV is saved, so `why` holds the first failure; `error`
  // matters only when rendering gave no PDF.
  if (why.empty()) why = pdf ? saveWhole(fs::path(stem).concat(".pdf"), *pdf) : error;
  if (!why.empty()) {
    saved = "The report could not be saved: " + why;
    troubles.push_back(saved);
  }
  for (const std::string& trouble : troubles)
    std::fprintf(stderr, "%s: %s\n", said.c_str(), trouble.c_str());

  std::vector<const classfiles::StudentRecord*> shown;
  // Damaged records are left off the screen. The pointers lead into `file`, which must stay
  // unchanged until the window is done.
  for (const classfiles::StudentRecord& record : file.records)
    if (record.damage.empty()) shown.push_back(&record);
  // Rounds up: 31 students give 45 / 15 = 3 pages. No students still make one page, which says
  // that there is nothing to show.
  const std::size_t pages =
      std::max<std::size_t>(1, (shown.size() + kRowsPerPage - 1) / kRowsPerPage);
  const auto draw = [&](kit::Kit& kit) {
    for (std::size_t page = 0; page < pages; ++page) {
      kit.clearScreen();
      kit.messageRow = 2;
      kit.centredText = "Teacher's report" + (pages > 1 ? ", page " + std::to_string(page + 1) +
                                                              " of " + std::to_string(pages)
                                                        : std::string());
      kit.showCentred();
      kit.moveCursor(4, 1);
      kit.showText("Name    Number         Tries Right   %");
      if (shown.empty()) {
        kit.moveCursor(kFirstRow, 1);
        kit.showText(file.missing ? "No student records yet." : "No sound record to show.");
      }
      // Fills rows 5 to 19 at most, clear of the message that starts on row 21.
      for (std::size_t i = 0; i < kRowsPerPage && page * kRowsPerPage + i < shown.size(); ++i) {
        kit.moveCursor(kFirstRow + static_cast<int>(i), 1);
        kit.showText(studentLine(*shown[page * kRowsPerPage + i]));
      }
      // Only the first trouble fits here, with " ..." when there are more; the error output has
      // them all.
      kit.messageText = kit::brokenForWrapping(
          platform::utf8ToCodePage437Shown(
              troubles.empty() ? saved : troubles.front() + (troubles.size() > 1 ? " ..." : "")),
          38);
      kit.messageRow = 21;
      kit.messageColumn = 2;
      kit.messageWidth = 38;
      kit.singleSpacing = true;
      kit.showWrapped();
      // The last page does not wait here, since showInWindow waits for a key after drawing.
      if (page + 1 == pages) break;
      kit.moveCursor(25, 2);
      kit.showText("Space: the next page. Esc: close.");
      kit.waitForKey();
      if (kit.lastKey == platform::kEscapeKey) break;
    }
    // Exactly 40 columns, so it covers the paging prompt left on row 25 when Esc ended the loop
    // early.
    kit.moveCursor(25, 1);
    kit.showText("    Press a key to close this window.   ");
  };
  // Print Screen keeps its pictures with the class's, as in the lessons.
  platform::Result<platform::ClassFolder> folder = platform::ClassFolder::open(dataFolder);
  showInWindow(menu::kProfile, draw, folder ? &*folder : nullptr);
  return troubles.empty() ? 0 : 1;
}

}  // namespace wiring
