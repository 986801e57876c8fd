// What the page's records buttons ask of the launcher's record code: the
// teacher's report of a record file's bytes, and another device's records
// added to this one's. platform/browser/storage.js calls these with the bytes it
// read from the browser's store. Built only for the browser.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kit/console.h"
#include "menu/printouts_note.h"
#include "menu/records.h"
#include "platform/data_folder.h"

namespace {

// A copy the caller frees, so the page can hold it past the next call.
char* handedOut(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

std::string_view bytesOf(const char* bytes, int length) {
  return length > 0 ? std::string_view(bytes, static_cast<std::size_t>(length))
                    : std::string_view();
}

// The lines a teacher should read below the table: what the report leaves out.
std::string problemLines(const menu::RecordFile& file) {
  std::string lines;
  for (const std::string& problem : menu::problemsOf(file)) lines += problem + "\n";
  return lines;
}

// The printouts the page keeps are loaded into the data folder with every
// other file: the desktop's count of them, the folder named as the teacher
// knows it.
std::string worksheetLines() {
  std::string lines = menu::printoutsFooter(platform::kBrowserDataFolder);
  const std::string folder =
      std::string(platform::kBrowserDataFolder) + "/" + platform::kPrintoutsFolder;
  for (std::size_t at = lines.find(folder); at != std::string::npos; at = lines.find(folder, at))
    lines.replace(at, folder.size(), "this browser");
  return lines;
}

}  // namespace

extern "C" {

// The most bytes the page reads of a file to add: one record past what a
// record file may hold, so that a longer file is seen to be longer and is
// refused for its length without being read whole.
EMSCRIPTEN_KEEPALIVE double fractions_records_limit() {
  return static_cast<double>(kit::kMaxRecords + 1) * kit::kRecordLength;
}

// `which`: 0 the table, 1 the CSV, 2 the problems, one a line (UTF-8), 3 the
// worksheets' lines below the table, as the desktop's report has them.
EMSCRIPTEN_KEEPALIVE char* fractions_records_report(const char* bytes, int length, int which) {
  const menu::RecordFile file = menu::parseRecordFile(bytesOf(bytes, length));
  if (which == 0) return handedOut(menu::reportTable(file));
  if (which == 1) return handedOut(menu::reportCsv(file));
  if (which == 3) return handedOut(worksheetLines());
  return handedOut(problemLines(file));
}

// Adds `theirs` to `ours`; `theirsFileLength` is the length of the whole file,
// of which the page read at most fractions_records_limit bytes. Returns the
// teacher's message; `*merged` is the new file (`*mergedLength` bytes), or
// null when the file was refused or added no one. The caller frees all three.
EMSCRIPTEN_KEEPALIVE char* fractions_records_merge(const char* ours, int oursLength,
                                                   const char* theirs, int theirsLength,
                                                   double theirsFileLength, char** merged,
                                                   int* mergedLength) {
  const menu::RecordsMerge merge =
      menu::mergeRecords(bytesOf(ours, oursLength), bytesOf(theirs, theirsLength),
                         theirsFileLength > 0 ? static_cast<std::uintmax_t>(theirsFileLength) : 0);
  *merged = nullptr;
  *mergedLength = 0;
  if (!merge.refused && !merge.added.empty()) {
    *merged = static_cast<char*>(std::malloc(merge.merged.size() + 1));
    if (*merged == nullptr) return handedOut("The file was not added: there is no memory left.");
    std::memcpy(*merged, merge.merged.data(), merge.merged.size());
    *mergedLength = static_cast<int>(merge.merged.size());
  }
  return handedOut(merge.message);
}
}
