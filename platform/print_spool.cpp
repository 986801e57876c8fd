#include "platform/print_spool.h"

#include <fcntl.h>
#include <hpdf.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/posix_io.h"

namespace platform {

namespace {

// --- Page geometry ---------------------------------------------------------
// The printer's face advances 0.6 em, as Courier does, so 12 pt gives exactly
// 10 characters per inch, and a 12 pt line pitch gives 6 lines per inch.
constexpr float kFontSize = 12.0f;
constexpr float kCharacterPitch = 7.2f;
constexpr float kLinePitch = 12.0f;
constexpr float kMargin = 36.0f;  // half an inch on every side
// From the top of a line's cell down to its baseline: leaves the ascenders of
// the line below clear of the descenders above.
constexpr float kBaselineDrop = 9.0f;

// A monospaced TrueType face with Courier's advance, found at build time.
constexpr const char* kPrinterFontFile = FRACTIONS_PRINTER_FONT;

constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kFormFeed = 12;
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kDoubleWidthOn = 14;   // SO: for the rest of the line
constexpr unsigned char kDoubleWidthOff = 20;  // DC4

struct PageSize {
  float width;
  float height;
};

PageSize pageSizeOf(Paper paper) {
  // A4 is 210 x 297 mm.
  if (paper == Paper::A4) return {210.0f / 25.4f * 72.0f, 297.0f / 25.4f * 72.0f};
  return {612.0f, 792.0f};
}

// Code page 437 upper half in WinAnsi, '?' where WinAnsi has no such character
// (box drawing, most Greek and mathematical signs).
constexpr std::array<unsigned char, 128> kUpperHalfToWinAnsi = {
    // 0x80: Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    // 0x90: É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, '?', 0x83,
    // 0xA0: á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, '?', 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    // 0xB0 to 0xDF: shades and box drawing
    '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?',  //
    '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?',  //
    '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?', '?',  //
    // 0xE0: α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    '?', 0xDF, '?', '?', '?', '?', 0xB5, '?', '?', '?', '?', '?', '?', '?', '?', '?',
    // 0xF0: ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ no-break space
    '?', 0xB1, '?', '?', '?', '?', 0xF7, '?', 0xB0, '?', 0xB7, '?', '?', 0xB2, '?', 0xA0};

// A stretch of characters on one line that share a width.
struct Run {
  int line;    // from 0 at the top of the page
  int column;  // from 0 at the left margin, in single-width columns
  bool wide;
  std::string text;  // WinAnsi bytes
};
using PrintedPage = std::vector<Run>;

// Follows the printer's head through the bytes: where each character lands,
// which page it is on.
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
    put(byte < 128 ? byte : kUpperHalfToWinAnsi[byte - 128]);
  }

  // The pages in order. Paper after the last form feed is a page only if
  // something was printed on it, so a job ending in a form feed gives no
  // blank page at its end, as on a printer.
  std::vector<PrintedPage> finish() {
    if (pages_.size() > 1 && pages_.back().empty()) pages_.pop_back();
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
    PrintedPage& page = pages_.back();
    if (page.empty() || page.back().line != line_ || page.back().wide != wide_ ||
        page.back().column + static_cast<int>(page.back().text.size()) * (wide_ ? 2 : 1) !=
            column_) {
      page.push_back(Run{line_, column_, wide_, {}});
    }
    page.back().text.push_back(static_cast<char>(character));
    column_ += width;
  }

  int columns_;
  int lines_;
  std::vector<PrintedPage> pages_;
  int line_ = 0;
  int column_ = 0;
  bool wide_ = false;
};

// libharu reports errors through this handler and then returns an error code
// from the call; the first error is kept and drawing stops at the next check.
struct HpdfFailure {
  HPDF_STATUS error = HPDF_OK;
  HPDF_STATUS detail = 0;
};

void HPDF_STDCALL keepHpdfError(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
  auto* failure = static_cast<HpdfFailure*>(user);
  if (failure->error == HPDF_OK) {
    failure->error = error;
    failure->detail = detail;
  }
}

std::string hpdfErrorText(const HpdfFailure& failure) {
  char text[96];
  std::snprintf(text, sizeof text, "PDF library error 0x%04X (detail %u)",
                static_cast<unsigned>(failure.error), static_cast<unsigned>(failure.detail));
  return text;
}

struct HpdfDocFree {
  void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};

// --- Files -----------------------------------------------------------------

std::string errnoText(int error) { return std::generic_category().message(error); }

std::string timeStamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
  return text;
}

}  // namespace

std::optional<std::string> renderPdf(std::string_view printerBytes, Paper paper,
                                     std::string& error) {
  const PageSize size = pageSizeOf(paper);
  const int columns = static_cast<int>((size.width - 2 * kMargin) / kCharacterPitch);
  const int lines = static_cast<int>((size.height - 2 * kMargin) / kLinePitch);

  Carriage carriage(columns, lines);
  for (const char byte : printerBytes) carriage.take(static_cast<unsigned char>(byte));
  const std::vector<PrintedPage> pages = carriage.finish();

  HpdfFailure failure;
  std::unique_ptr<_HPDF_Doc_Rec, HpdfDocFree> doc(HPDF_New(&keepHpdfError, &failure));
  if (!doc) {
    error = "PDF library could not start";
    return std::nullopt;
  }
  auto failed = [&] {
    if (failure.error == HPDF_OK) return false;
    error = hpdfErrorText(failure);
    return true;
  };

  HPDF_SetCompressionMode(doc.get(), HPDF_COMP_ALL);
  // The face goes into the file, so that every viewer prints the same sheet.
  // Without its file (removed since the build) the standard Courier, which
  // each viewer draws with a face of its own, still keeps the sheet.
  const char* face = HPDF_LoadTTFontFromFile(doc.get(), kPrinterFontFile, HPDF_TRUE);
  if (face == nullptr) {
    HPDF_ResetError(doc.get());
    failure = HpdfFailure{};
    face = "Courier";
  }
  HPDF_Font font = HPDF_GetFont(doc.get(), face, "WinAnsiEncoding");
  if (failed()) return std::nullopt;

  for (const PrintedPage& printed : pages) {
    HPDF_Page page = HPDF_AddPage(doc.get());
    if (failed()) return std::nullopt;
    HPDF_Page_SetWidth(page, size.width);
    HPDF_Page_SetHeight(page, size.height);
    if (!printed.empty()) {
      HPDF_Page_BeginText(page);
      HPDF_Page_SetFontAndSize(page, font, kFontSize);
      bool wide = false;
      for (const Run& run : printed) {
        if (run.wide != wide) {
          HPDF_Page_SetHorizontalScalling(page, run.wide ? 200.0f : 100.0f);
          wide = run.wide;
        }
        const float x = kMargin + static_cast<float>(run.column) * kCharacterPitch;
        const float y =
            size.height - kMargin - static_cast<float>(run.line) * kLinePitch - kBaselineDrop;
        HPDF_Page_TextOut(page, x, y, run.text.c_str());
      }
      HPDF_Page_EndText(page);
    }
    if (failed()) return std::nullopt;
  }

  HPDF_SaveToStream(doc.get());
  if (failed()) return std::nullopt;
  std::string pdf(HPDF_GetStreamSize(doc.get()), '\0');
  size_t filled = 0;
  while (filled < pdf.size()) {
    HPDF_UINT32 chunk = static_cast<HPDF_UINT32>(pdf.size() - filled);
    const HPDF_STATUS status =
        HPDF_ReadFromStream(doc.get(), reinterpret_cast<HPDF_BYTE*>(pdf.data() + filled), &chunk);
    filled += chunk;
    if (status == HPDF_STREAM_EOF || chunk == 0) break;
    if (failed()) return std::nullopt;
  }
  pdf.resize(filled);
  // Reaching the end of the stream is reported as an error too; it is not one.
  if (failure.error != HPDF_OK && failure.error != HPDF_STREAM_EOF && failed()) {
    return std::nullopt;
  }
  return pdf;
}

PrintSpool::PrintSpool(std::filesystem::path folder, Paper paper)
    : folder_(std::move(folder)), paper_(paper) {}

void PrintSpool::add(std::string_view bytes) { pending_.append(bytes); }

std::optional<std::string> PrintSpool::endJob() {
  if (pending_.empty()) return std::nullopt;
  lastJob_ = std::move(pending_);
  pending_.clear();
  const std::string& job = lastJob_;
  lastPdfError_.clear();
  lastPdf_ = renderPdf(job, paper_, lastPdfError_);
  const std::optional<std::string>& pdf = lastPdf_;

  // Worded for the student who waits for the sheet: what was lost, and the
  // folder a teacher can look at.
  const std::string shown =
      (folder_.has_filename() ? folder_.filename() : folder_.parent_path().filename()).string();
  auto failure = [&](int errorNumber) -> std::string {
    const std::string lost = "Printout not kept: ";
    switch (errorNumber) {
      case ENOTDIR:
        return lost + shown + " is not a folder.";
      case ELOOP:
        return lost + shown + " is a link, not a folder.";
      case EROFS:
        return lost + shown + " is read-only.";
      case EACCES:
      case EPERM:
        return lost + shown + " may not be written to.";
      case ENOSPC:
      case EDQUOT:
        return lost + "no room left in " + shown + ".";
      default:
        return "Printout not kept in " + shown + ": " + errnoText(errorNumber) + ".";
    }
  };

  std::error_code made;
  if (folder_.has_parent_path()) std::filesystem::create_directories(folder_.parent_path(), made);
  const OwnedFd folder(openOwnFolder(folder_.string()));
  if (folder.get() < 0) return failure(errno);

  // Both files are written whole aside and only then given their names.
  const std::string stamp = timeStamp(now());
  AsideFile prn;
  AsideFile pdfFile;
  if (!prn.create(folder.get(), stamp + ".prn", 0644) || !prn.writeAndClose(job)) {
    return failure(errno);
  }
  if (pdf &&
      (!pdfFile.create(folder.get(), stamp + ".pdf", 0644) || !pdfFile.writeAndClose(*pdf))) {
    return failure(errno);
  }

  // Both files of a job share one name, taken only when neither of its files
  // exists: no earlier job is replaced, even one kept by another program in
  // the same second.
  for (int attempt = 1;; ++attempt) {
    if (attempt > 1000) return failure(EEXIST);
    const std::string name = attempt == 1 ? stamp : stamp + "_" + std::to_string(attempt);
    if (!prn.moveToFreeName(name + ".prn")) {
      if (errno == EEXIST) continue;
      return failure(errno);
    }
    if (pdf && !pdfFile.moveToFreeName(name + ".pdf")) {
      const int error = errno;
      if (error == EEXIST && prn.moveBackAside()) continue;
      return failure(error);
    }
    break;
  }
  prn.keep();
  pdfFile.keep();
  // The exact bytes are still worth keeping; only the drawing failed.
  if (!pdf) return "Printout kept without its PDF: " + lastPdfError_ + ".";
  return std::nullopt;
}

Paper paperFromName(std::string_view name) {
  if (name.size() == 2 && (name[0] == 'a' || name[0] == 'A') && name[1] == '4') return Paper::A4;
  return Paper::Letter;
}

}  // namespace platform
