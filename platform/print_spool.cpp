#include "platform/print_spool.h"

#include <fcntl.h>
#include <hpdf.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <type_traits>
#include <vector>

#include "platform/data_folder.h"
#include "platform/late_library.h"
#include "platform/local_time.h"
#include "platform/posix_io.h"

namespace platform {

namespace {

// A monospaced TrueType face with Courier's advance, found at build time.
constexpr const char* kPrinterFontFile = FRACTIONS_PRINTER_FONT;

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

std::string winAnsiOf(const std::string& codePage437) {
  std::string text = codePage437;
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 128) c = static_cast<char>(kUpperHalfToWinAnsi[byte - 128]);
  }
  return text;
}

// libharu, loaded the first time a PDF is drawn: a lesson that prints nothing
// (the drill, the launcher but for its report's PDF) neither maps it nor the
// libraries it brings.
struct Hpdf {
  decltype(&HPDF_New) newDoc = nullptr;
  decltype(&HPDF_Free) free = nullptr;
  decltype(&HPDF_SetCompressionMode) setCompressionMode = nullptr;
  decltype(&HPDF_SetInfoAttr) setInfoAttr = nullptr;
  decltype(&HPDF_LoadTTFontFromFile) loadTTFontFromFile = nullptr;
  decltype(&HPDF_ResetError) resetError = nullptr;
  decltype(&HPDF_GetFont) getFont = nullptr;
  decltype(&HPDF_AddPage) addPage = nullptr;
  decltype(&HPDF_Page_SetWidth) setWidth = nullptr;
  decltype(&HPDF_Page_SetHeight) setHeight = nullptr;
  decltype(&HPDF_Page_BeginText) beginText = nullptr;
  decltype(&HPDF_Page_SetFontAndSize) setFontAndSize = nullptr;
  decltype(&HPDF_Page_SetHorizontalScalling) setHorizontalScaling = nullptr;
  decltype(&HPDF_Page_TextOut) textOut = nullptr;
  decltype(&HPDF_Page_EndText) endText = nullptr;
  decltype(&HPDF_SaveToStream) saveToStream = nullptr;
  decltype(&HPDF_GetStreamSize) getStreamSize = nullptr;
  decltype(&HPDF_ReadFromStream) readFromStream = nullptr;

  // Nothing, with the reason in `why`, when the library is not there.
  static const Hpdf* get(std::string& why) { return loadedOnce<Hpdf>(&load, why); }

 private:
  static std::optional<Hpdf> load(std::string& why) {
    LateLibrary library("libhpdf-2.3.0.so");
    if (!library.opened()) {
      const char* said = library.whyNot();
      why = std::string("the PDF library cannot be loaded: ") + (said ? said : "not found");
      return std::nullopt;
    }
    Hpdf h;
    library.take(h.newDoc, "HPDF_New");
    library.take(h.free, "HPDF_Free");
    library.take(h.setCompressionMode, "HPDF_SetCompressionMode");
    library.take(h.setInfoAttr, "HPDF_SetInfoAttr");
    library.take(h.loadTTFontFromFile, "HPDF_LoadTTFontFromFile");
    library.take(h.resetError, "HPDF_ResetError");
    library.take(h.getFont, "HPDF_GetFont");
    library.take(h.addPage, "HPDF_AddPage");
    library.take(h.setWidth, "HPDF_Page_SetWidth");
    library.take(h.setHeight, "HPDF_Page_SetHeight");
    library.take(h.beginText, "HPDF_Page_BeginText");
    library.take(h.setFontAndSize, "HPDF_Page_SetFontAndSize");
    library.take(h.setHorizontalScaling, "HPDF_Page_SetHorizontalScalling");
    library.take(h.textOut, "HPDF_Page_TextOut");
    library.take(h.endText, "HPDF_Page_EndText");
    library.take(h.saveToStream, "HPDF_SaveToStream");
    library.take(h.getStreamSize, "HPDF_GetStreamSize");
    library.take(h.readFromStream, "HPDF_ReadFromStream");
    if (!library.foundAll()) {
      why = "the PDF library lacks a function";
      return std::nullopt;
    }
    return h;  // the library stays loaded for the life of the program
  }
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
  const Hpdf* library;
  void operator()(HPDF_Doc doc) const { library->free(doc); }
};

// --- Files -----------------------------------------------------------------

std::string errnoText(int error) { return std::generic_category().message(error); }

}  // namespace

std::optional<std::string> renderPdf(std::string_view printerBytes, Paper paper, std::string& error,
                                     std::string_view title) {
  return renderPdf(layOutPrint(printerBytes, paper), error, title);
}

namespace {

// The PDF's strings are in its own encoding, Latin-1 where these names are
// concerned: a character beyond it (code page 437 has a few) becomes "?".
std::string pdfDocText(std::string_view utf8) {
  std::string text;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    std::size_t length = byte < 0x80 ? 1 : byte >> 5 == 6 ? 2 : byte >> 4 == 14 ? 3 : 4;
    length = std::min(length, utf8.size() - i);
    if (length == 1 && byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
    } else if (length == 2 && byte < 0xC4) {
      text += static_cast<char>(((byte & 0x1F) << 6) | (utf8[i + 1] & 0x3F));
    } else {
      text += '?';
    }
    i += length;
  }
  return text;
}

}  // namespace

std::optional<std::string> renderPdf(const PrintLayout& layout, std::string& error,
                                     std::string_view title) {
  const PaperSize& size = layout.size;

  const Hpdf* hpdf = Hpdf::get(error);
  if (hpdf == nullptr) return std::nullopt;
  HpdfFailure failure;
  std::unique_ptr<_HPDF_Doc_Rec, HpdfDocFree> doc(hpdf->newDoc(&keepHpdfError, &failure),
                                                  HpdfDocFree{hpdf});
  if (!doc) {
    error = "PDF library could not start";
    return std::nullopt;
  }
  auto failed = [&] {
    if (failure.error == HPDF_OK) return false;
    error = hpdfErrorText(failure);
    return true;
  };

  hpdf->setCompressionMode(doc.get(), HPDF_COMP_ALL);
  // A viewer's window and a print queue show it: whose sheet this is.
  if (!title.empty()) {
    hpdf->setInfoAttr(doc.get(), HPDF_INFO_TITLE, pdfDocText(title).c_str());
    if (failed()) return std::nullopt;
  }
  // The face goes into the file, so that every viewer prints the same sheet.
  // Without its file (removed since the build) the standard Courier, which
  // each viewer draws with a face of its own, still keeps the sheet.
  const char* face = hpdf->loadTTFontFromFile(doc.get(), kPrinterFontFile, HPDF_TRUE);
  if (face == nullptr) {
    hpdf->resetError(doc.get());
    failure = HpdfFailure{};
    face = "Courier";
  }
  HPDF_Font font = hpdf->getFont(doc.get(), face, "WinAnsiEncoding");
  if (failed()) return std::nullopt;

  for (const PrintPage& printed : layout.pages) {
    HPDF_Page page = hpdf->addPage(doc.get());
    if (failed()) return std::nullopt;
    hpdf->setWidth(page, size.width);
    hpdf->setHeight(page, size.height);
    if (!printed.blank()) {
      hpdf->beginText(page);
      hpdf->setFontAndSize(page, font, kPrintFontSize);
      bool wide = false;
      for (size_t line = 0; line < printed.lines.size(); ++line) {
        const float y = size.height - kPrintMargin - static_cast<float>(line) * kPrintLinePitch -
                        kPrintBaselineDrop;
        for (const PrintRun& run : printed.lines[line]) {
          if (run.doubleWidth != wide) {
            hpdf->setHorizontalScaling(page, run.doubleWidth ? 200.0f : 100.0f);
            wide = run.doubleWidth;
          }
          const float x = kPrintMargin + static_cast<float>(run.column) * kPrintCharacterPitch;
          hpdf->textOut(page, x, y, winAnsiOf(run.text).c_str());
        }
      }
      hpdf->endText(page);
    }
    if (failed()) return std::nullopt;
  }

  hpdf->saveToStream(doc.get());
  if (failed()) return std::nullopt;
  std::string pdf(hpdf->getStreamSize(doc.get()), '\0');
  size_t filled = 0;
  while (filled < pdf.size()) {
    HPDF_UINT32 chunk = static_cast<HPDF_UINT32>(pdf.size() - filled);
    const HPDF_STATUS status =
        hpdf->readFromStream(doc.get(), reinterpret_cast<HPDF_BYTE*>(pdf.data() + filled), &chunk);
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
  lastPdf_ = renderPdf(job, paper_, lastPdfError_, title);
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
  const Result<OwnedFd> opened = openOwnFolder(folder_.string());
  if (!opened) return failure(opened.failure().error);
  const OwnedFd& folder = *opened;

  // Both files are written whole aside and only then given their names.
  const std::string stamp = printoutStamp(now());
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
    if (attempt > kPrintoutsPerSecond) return failure(EEXIST);
    const std::string name = printoutName(stamp, attempt);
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

}  // namespace platform
