// The student record file as the launcher reads it: for the progress screen,
// for the progress table it hands over, and for the teacher's report.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/journal.h"
#include "kit/record_layout.h"
#include "kit/shared_block.h"
#include "platform/result.h"

namespace classfiles {

// The record's layout is the class's (kit/record_layout.h), the drill's too.
using kit::kDrillGroup;
using kit::kGroups;
using kit::kKeyWidth;
using kit::kNameWidth;
// The most problems a test of the drill has: its count of tries never passes it.
inline constexpr int kDrillMostTries = kit::kMostTestProblems;

// What the sign-in takes, and so what a name given to the class's tools may be.
inline constexpr int kNameLimit = 20;  // the longest praise phrase with ", " + name + "!" fits 40
inline constexpr int kKeyLimit = 15;   // the record file's key field

// What a text field takes.
enum class FieldKind { Name, Key };

// Whether code page 437 character `c` may be typed into a field of `kind`.
bool fieldAccepts(FieldKind kind, unsigned char c);

struct Counts {
  int tries = 0;
  int right = 0;
};

struct StudentRecord {
  int number = 0;   // from 1, its place in the file
  std::string key;  // trailing blanks removed, as the drill compares them
  std::string name;
  std::array<Counts, kGroups> groups{};  // all 0 in a damaged record
  // Empty for a sound record; else the readable line that names the damage.
  // A damaged record stays in the file's list because the drill still finds
  // it for its student (and writes it anew at the next test).
  std::string damage;
};

struct RecordFile {
  std::vector<StudentRecord> records;  // every whole record, in file order
  std::vector<std::string> problems;   // what is not a whole record, one readable line each
  bool missing = false;                // there was no file (no test taken yet)
  bool unreadable = false;             // the file as a whole could not be read: see problems
};

RecordFile readRecordFile(const std::filesystem::path& path);
// The same in two steps, for a store that keeps the file's bytes elsewhere:
// the bytes at `path` under the record file's shared lock (nothing when
// there is no file, or with `problem` saying why it cannot be read; the whole
// records read before a failure are kept), and the file they make.
std::optional<std::string> readRecordBytes(const std::filesystem::path& path, std::string& problem);
RecordFile recordFileOf(const std::optional<std::string>& bytes, const std::string& problem);

// Whether the record file at `path` can be written, found at sign-in rather
// than after a whole test: a failure says why not (an old file of another
// account's, a read-only file); one not there yet can be (the first test
// makes it).
platform::Result<void> recordFileWritable(const std::filesystem::path& path);
// The same from a whole file's bytes (the browser's storage hands them over so).
RecordFile parseRecordFile(std::string_view bytes);
// Splits one 54-byte record; one whose digits are damaged comes back with
// `damage` (and `problem`) set. Nothing, with `problem` set, only when
// `bytes` is not 54 bytes.
std::optional<StudentRecord> parseRecord(std::string_view bytes, int number, std::string& problem);

// Every line the teacher should read about the file: the damaged records in
// file order, then the rest of the file's problems.
std::vector<std::string> problemsOf(const RecordFile& file);

// The record the drill uses for this student, damaged or not: the first whose
// fields equal the key and name as they would be stored (cut to the field,
// trailing blanks off), so a name too long for its field is still found.
const StudentRecord* findStudent(const RecordFile& file, std::string_view key,
                                 std::string_view name);

// The name of a group wherever a student or teacher reads it.
std::string groupTitle(int group);
// The groups worth a column: the drill's, and any other that a sound record
// of `file` holds counts in, in group order.
std::vector<int> groupsInUse(const RecordFile& file);
bool holdsCounts(const Counts& counts);

// Rounded to the nearest whole percent, halves upwards; 0 with no tries.
int percentOf(const Counts& counts);
// 1 = more than four tries with at least 80 % right, 2 = tried but not that,
// 3 = not tried: the drill's status mark.
int statusMark(const Counts& counts);

// Fields 1 (tries), 2 (right) and 5 (status mark) of slots 1..4, halves 1..2.
void fillProgressTable(kit::SharedBlock& block, const StudentRecord* record);

// The teacher's report of the sound records, with a column for each group in
// use: an aligned table, or CSV with a header row. Texts of the file are code
// page 437; the report is UTF-8. With the class's journal, each student's
// latest test (its date in the table, its time in the CSV) and the number of
// tests they took close the row.
std::string reportTable(const RecordFile& file, const kit::JournalSummary* journal = nullptr);
std::string reportCsv(const RecordFile& file, const kit::JournalSummary* journal = nullptr);

std::string codePage437ToUtf8(std::string_view text);
// A CSV cell of a code page 437 text, as the report writes it: quoted where
// needed, and an apostrophe before what a spreadsheet would take for a formula.
std::string csvCell(std::string_view cp437);

// Another device's record file added to this one's: the records of students
// this device does not have (key and name as findStudent compares them) are
// appended, in the file's order; where both have a student, this device's
// record stays. A file that is not whole sound records, or one that would
// make this device's file hold more than kMaxRecords, is refused whole.
struct RecordsMerge {
  bool refused = false;
  // This device's file after the merge: its whole records, then the added
  // ones byte for byte. Empty when refused.
  std::string merged;
  std::vector<std::string> added;    // "name (key)" of each student added, in file order
  std::vector<std::string> skipped;  // "name (key)" of each student this device already had
  // "name (key)" of each record of a student the file already held above it:
  // the drill would only ever find the first.
  std::vector<std::string> repeated;
  std::string message;  // one line for the teacher, UTF-8
};
// `theirsLength` is the whole file's length when `theirs` is only its start
// (the page reads no further than a record file can reach), so that a file
// far too long is refused with its true size.
RecordsMerge mergeRecords(std::string_view ours, std::string_view theirs,
                          std::uint64_t theirsLength);
inline RecordsMerge mergeRecords(std::string_view ours, std::string_view theirs) {
  return mergeRecords(ours, theirs, theirs.size());
}

}  // namespace classfiles
