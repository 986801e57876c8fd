// The class's journal (kit/journal.h) for the teacher: each pupil's latest
// test and number of tests for the report, every test as CSV, where the
// record file and the journal disagree, and the record file made again from
// the journal.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "classfiles/records.h"
#include "kit/journal.h"

namespace classfiles {

struct JournalRead {
  bool missing = false;  // no journal (no test kept since it came in)
  kit::JournalSummary summary;
  // What is no result, a readable line each ("line 7: it is cut short ...").
  std::vector<std::string> problems;
};

// Reads the journal at `path` whole, as it comes: memory for each pupil, not
// for each test. `each`, when given, gets every result in the journal's order.
JournalRead readJournal(const std::filesystem::path& path,
                        const kit::JournalScanner::Take& each = nullptr);

// The journal's bytes at `path`, as readJournal meets them: nothing when
// there is none, or with `problem` saying why it cannot be read (what was
// read before a read failed is kept), and the journal they make.
std::optional<std::string> readJournalBytes(const std::filesystem::path& path,
                                            std::string& problem);
JournalRead journalOf(const std::optional<std::string>& bytes, const std::string& problem,
                      const kit::JournalScanner::Take& each = nullptr);

// The same of a journal's whole bytes (the browser's store hands them over so).
JournalRead parseJournal(std::string_view bytes, const kit::JournalScanner::Take& each = nullptr);

// Where the sound records of `file` and the journal's latest tests differ, a
// readable line each: a record whose drill counts are not its pupil's latest
// test. Records of pupils the journal does not name (kept before it, added
// from another machine's record file, or renamed before the journal noted
// renames) and pupils of the journal with no record (removed) are not
// compared.
std::vector<std::string> disagreements(const RecordFile& file, const JournalRead& journal);

// Another machine's journal added to this one's: each of its tests this
// journal does not have (by id) is appended, in its order, and changes the
// record file as a test arriving late does: the pupil's record takes it only
// when it is their latest, and a pupil with no record gets one after the
// last. Lines of the file that are no result are left out and counted; the
// notes of its tools are about its own records, and are passed over.
struct JournalMerge {
  std::string records;  // this device's record file after the merge
  std::string journal;  // and its journal
  long added = 0;       // tests added
  long known = 0;       // tests this journal had already
  long left = 0;        // lines of the file that are no result
  std::string message;  // one line for the teacher
};
JournalMerge mergeJournal(std::string_view oursRecords, std::string_view oursJournal,
                          std::string_view theirs);
// Whether `bytes` starts as a journal does (its header line).
bool looksLikeJournal(std::string_view bytes);

// The header and a row of the history CSV (--report --history).
std::string historyCsvHeader();
std::string historyCsvRow(const kit::JournalEntry& entry);

// The data folder's record file and journal read together, under the record
// file's shared lock, so that no test is halfway between them.
struct ClassResults {
  RecordFile records;
  JournalRead journal;
  // The journal's tests a week, by the Monday of each test's own date.
  std::map<std::string, long> weeks;
};
// `each`, when given, gets every result of the journal.
ClassResults readClassResults(const std::filesystem::path& dataFolder,
                              const kit::JournalScanner::Take& each = nullptr);

// The two files' bytes as readClassResults reads them, under the same lock,
// for a store that keeps them elsewhere than in a folder: each nothing when
// there is none, or with its problem saying why it cannot be read.
struct ClassBytes {
  std::optional<std::string> records;
  std::optional<std::string> journal;
  std::string recordsProblem;
  std::string journalProblem;
};
ClassBytes readClassBytes(const std::filesystem::path& dataFolder);
// What readClassResults makes of them.
ClassResults classResultsOf(const ClassBytes& bytes,
                            const kit::JournalScanner::Take& each = nullptr);
// The same of the parts, where they are kept in another value.
ClassResults classResultsOf(const std::optional<std::string>& records,
                            const std::string& recordsProblem,
                            const std::optional<std::string>& journal,
                            const std::string& journalProblem,
                            const kit::JournalScanner::Take& each = nullptr);

// The Monday of the week of a journal's time, by its own date
// ("2027-01-04" for "2027-01-06T09:00:00+01:00"); "" for no such date.
std::string weekOf(std::string_view time);

// The class report on paper, as printer bytes (code page 437) for the
// worksheets' PDF code: a title, `printedOn`, each student's drill test with
// their latest test's date and number of tests, a bar of their latest
// percentage, and the class's tests a week.
std::string reportPrintout(const ClassResults& results, const std::string& printedOn);

// --rebuild-records: the record file made from the journal, under the record
// file's lock; the file it replaces kept beside it as students.rec.old.
// Prints what it did (or why not) with `name` first; returns the exit code.
int rebuildRecords(const std::filesystem::path& dataFolder, const std::string& name);

// --add-results FILE: another machine's journal added to the data folder's,
// under the record file's lock, by the rule of mergeJournal: the new tests
// appended to the journal in one write, the records changed in place.
// Prints what it did (or why not) with `name` first; returns the exit code.
int addResults(const std::filesystem::path& dataFolder, const std::filesystem::path& theirs,
               const std::string& name);

// --report --history: every test of the journal as CSV on standard output.
int printHistory(const std::filesystem::path& dataFolder, const std::string& name);

}  // namespace classfiles
