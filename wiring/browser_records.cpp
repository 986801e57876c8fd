// What the page's records buttons ask of the launcher's record code: the
// teacher's report of a record file's bytes, and another device's records
// added to this one's. The page's class records
// (platform/browser/scripts/class_records.js) call these with the bytes they
// read from the browser's store. Built only for the browser.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "classfiles/journal_report.h"
#include "classfiles/printouts_note.h"
#include "classfiles/records.h"
#include "kit/console.h"
#include "platform/browser/page_functions.h"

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

// The lines a teacher should read below the table: what the report leaves
// out, what in the journal is no result, and where the two disagree.
std::string problemLines(const classfiles::RecordFile& file,
                         const classfiles::JournalRead& journal) {
  std::string lines;
  for (const std::string& problem : classfiles::problemsOf(file)) lines += problem + "\n";
  for (const std::string& problem : journal.problems) lines += "results.log: " + problem + "\n";
  for (const std::string& line : classfiles::disagreements(file, journal)) lines += line + "\n";
  return lines;
}

}  // namespace

extern "C" {

// The most bytes the page reads of a file to add: one record past what a
// record file may hold, so that a longer file is seen to be longer and is
// refused for its length without being read whole.
double fractions_records_limit() {
  return static_cast<double>(kit::kMaxRecords + 1) * kit::kRecordLength;
}

// The record file's bytes and the journal's (`journalLength` below 0: there is
// none). `which`: 0 the table, 1 the CSV, 2 the problems, one a line, 3 every
// test as CSV (UTF-8).
char* fractions_records_report(const char* bytes, int length, const char* journalBytes,
                               int journalLength, int which) {
  const classfiles::RecordFile file = classfiles::parseRecordFile(bytesOf(bytes, length));
  std::string history = classfiles::historyCsvHeader();
  classfiles::JournalRead journal;
  journal.missing = journalLength < 0;
  if (!journal.missing) {
    journal = classfiles::parseJournal(bytesOf(journalBytes, journalLength),
                                       [&history, which](const kit::JournalEntry& entry, long) {
                                         if (which == 3)
                                           history += classfiles::historyCsvRow(entry);
                                       });
  }
  const kit::JournalSummary* summary = journal.missing ? nullptr : &journal.summary;
  if (which == 0) return handedOut(classfiles::reportTable(file, summary));
  if (which == 1) return handedOut(classfiles::reportCsv(file, summary));
  if (which == 3) return handedOut(history);
  return handedOut(problemLines(file, journal));
}

// Adds `theirs` to `ours`; `fileLength` is the whole file's, of which the page
// read no more than fractions_records_limit. Returns the teacher's message;
// `*merged` is the new file (`*mergedLength` bytes), or null when the file was
// refused or added no one. The caller frees all three.
char* fractions_records_merge(const char* ours, int oursLength, const char* theirs,
                              int theirsLength, double fileLength, char** merged,
                              int* mergedLength) {
  const std::string_view start = bytesOf(theirs, theirsLength);
  const auto length = fileLength > static_cast<double>(start.size())
                          ? static_cast<std::uint64_t>(fileLength)
                          : static_cast<std::uint64_t>(start.size());
  const classfiles::RecordsMerge merge =
      classfiles::mergeRecords(bytesOf(ours, oursLength), start, length);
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

// Another machine's journal `theirs` added to this browser's record file and
// journal (`journalLength` below 0: none yet), by the rule a late test
// follows. Returns the teacher's message; `*records` and `*journal` are the
// new files (null when nothing was added). The caller frees all three.
char* fractions_journal_merge(const char* ours, int oursLength, const char* journal,
                              int journalLength, const char* theirs, int theirsLength,
                              char** records, int* recordsLength, char** mergedJournal,
                              int* mergedLength) {
  const classfiles::JournalMerge merge = classfiles::mergeJournal(
      bytesOf(ours, oursLength), bytesOf(journal, journalLength), bytesOf(theirs, theirsLength));
  *records = nullptr;
  *mergedJournal = nullptr;
  *recordsLength = 0;
  *mergedLength = 0;
  if (merge.added > 0) {
    *records = static_cast<char*>(std::malloc(merge.records.size() + 1));
    *mergedJournal = static_cast<char*>(std::malloc(merge.journal.size() + 1));
    if (*records == nullptr || *mergedJournal == nullptr) {
      std::free(*records);
      std::free(*mergedJournal);
      *records = nullptr;
      *mergedJournal = nullptr;
      return handedOut("The file was not added: there is no memory left.");
    }
    std::memcpy(*records, merge.records.data(), merge.records.size());
    std::memcpy(*mergedJournal, merge.journal.data(), merge.journal.size());
    *recordsLength = static_cast<int>(merge.records.size());
    *mergedLength = static_cast<int>(merge.journal.size());
  }
  return handedOut(merge.message);
}

// The report's worksheets line, as the desktop's report has it, for the
// printouts kept in the browser's store: `names` are their names in
// printouts/, one a line.
char* fractions_printouts_line(const char* names) {
  std::vector<std::string> listed;
  std::string_view rest = names;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    if (end > 0) listed.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  std::string line = classfiles::keptWorksheetsLine(listed, "this browser");
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return handedOut(line);
}
}
