// The class's journal of finished tests: results.log beside the record file,
// one line per test, only ever appended to, under the record file's lock.
// The record file keeps each pupil's latest test; the journal keeps them all,
// each with the time it finished and an id of its own, so that a result that
// comes late (an outbox, a class folder that was away) is kept without
// overwriting a newer one, and one sent twice is kept once.
//
// The format, for a spreadsheet or a script: UTF-8 text, lines ended by LF,
// fields separated by a tab. The first line names the fields:
//
//   time  id  student number  name  problems  right  where
//
// time: when the test finished, local time with its zone,
//   2027-01-02T16:20:05.123+01:00; id: 32 lowercase hexadecimal digits;
// student number and name: as the record file stores them (cut to 15 and 7
//   characters, trailing blanks off), so that a line finds the record the
//   drill finds; problems and right: the test's counts; where: "desktop
//   ACCOUNT@HOST" or "browser".
//
// The class's tools note there what they did to the record file, in lines of
// the same fields with a kind of line where a test has its id:
//
//   time  removed  student number  name  (empty)   (empty)  where
//   time  renamed  student number  name  new name  (empty)  where
//
// They are no tests: a reader of tests skips them (one of an earlier version
// names them as lines that are no result), and the pupils the journal names
// follow them, so that a record file made from the journal leaves a removed
// pupil out and keeps a renamed one's new name.
//
// A line that is not all of that (a write cut short by a kill or a full
// disk, a line edited by hand, a kind of line this version does not know) is
// no result: it is named, and skipped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kit {

// The most problems a test of the drill has: a result of more is no test.
inline constexpr int kMostTestProblems = 10;

inline constexpr const char* kJournalHeader =
    "time\tid\tstudent number\tname\tproblems\tright\twhere\n";

// One finished test; the texts of the key and name are code page 437, as
// stored in the record file.
struct TestResult {
  std::string time;
  std::string id;
  std::string key;
  std::string name;
  int problems = 0;
  int right = 0;
  std::string where;
};

// A line of the journal as read, its texts pointing into the line; key and
// name stay UTF-8.
struct JournalEntry {
  std::string_view time;
  std::int64_t milliseconds = 0;  // since the epoch, UTC
  std::string_view id;
  std::string_view key;
  std::string_view name;
  int problems = 0;
  int right = 0;
  std::string_view where;
};

// The key and name as the record file would store them: cut to its fields,
// trailing blanks off.
std::string storedKey(std::string_view typed);
std::string storedName(std::string_view typed);

// "2027-01-02T16:20:05.123+01:00" for `when` in the local zone.
std::string journalStamp(std::chrono::system_clock::time_point when);
// Milliseconds since the epoch of such a time (a "Z" zone too); nothing for
// a text that is not one.
std::optional<std::int64_t> stampMilliseconds(std::string_view time);
// 128 bits from the system's random source, as 32 hexadecimal digits.
std::string newTestId();
// "desktop ACCOUNT@HOST" for a test taken on this machine; "browser" in the page.
std::string thisPlace();

// "" when `result` can be written as a line of the journal; else why not.
std::string resultRefusal(const TestResult& result);
// The line for `result`, with its LF; its key and name as UTF-8.
std::string journalLine(const TestResult& result);
// One line without its LF; nothing, with `why` set, for a line that is no
// result. The header is not a result either.
std::optional<JournalEntry> parseJournalLine(std::string_view line, std::string& why);
// What a tool did to a pupil's records, as a line of the journal notes it;
// its texts point into the line, key and names UTF-8.
struct JournalMark {
  enum class Kind { Removed, Renamed };
  Kind kind = Kind::Removed;
  std::string_view time;
  std::string_view key;
  std::string_view name;
  std::string_view newName;  // renamed only
  std::string_view where;
};
// The line noting that the pupil `key` `name` (code page 437, as stored) was
// removed, or renamed to `newName`, at `time`, from `where`; with its LF.
std::string removalLine(const std::string& time, std::string_view key, std::string_view name,
                        const std::string& where);
std::string renameLine(const std::string& time, std::string_view key, std::string_view name,
                       std::string_view newName, const std::string& where);
// One line without its LF that is a tool's note; nothing when it is not, with
// `why` set when it has a kind of line but is not whole, or is of a kind this
// version does not know, and left empty when it has none (a test's line).
std::optional<JournalMark> parseJournalMark(std::string_view line, std::string& why);

// A JournalEntry back as a TestResult, key and name in code page 437.
TestResult resultOf(const JournalEntry& entry);
// The identity of a pupil in the journal: key, a tab, name (UTF-8 as in the
// line), the same text for a TestResult's code page 437 fields.
std::string pupilOf(const JournalEntry& entry);
std::string pupilOf(const TestResult& result);
// The same of a record's key and name (code page 437).
std::string pupilOf(std::string_view key, std::string_view name);

// Reads a journal as it comes, in pieces of any size: each whole line goes to
// `take` when it is a result, else to `fault`, with its number from 1 (the
// header is line 1). What is left at the end without its LF is a line cut
// short: `finish` names it to `fault`. A tool's note goes to `onMark`'s
// function when one is given, else it is passed over.
class JournalScanner {
 public:
  using Take = std::function<void(const JournalEntry&, long line)>;
  using Fault = std::function<void(long line, const std::string& why)>;
  using Mark = std::function<void(const JournalMark&, long line)>;
  JournalScanner(Take take, Fault fault, long firstLine = 1)
      : take_(std::move(take)), fault_(std::move(fault)), line_(firstLine) {}
  JournalScanner& onMark(Mark mark) {
    mark_ = std::move(mark);
    return *this;
  }
  void feed(std::string_view bytes);
  void finish();
  // Bytes of whole lines taken so far, from where the scan began.
  std::uint64_t wholeBytes() const { return whole_; }
  long nextLine() const { return line_; }

 private:
  void takeLine(std::string_view line, std::size_t length);
  Take take_;
  Fault fault_;
  Mark mark_;
  long line_;
  std::uint64_t fed_ = 0;
  std::uint64_t whole_ = 0;
  std::string rest_;  // the start of a line not yet ended
  std::size_t restLength_ = 0;
};

// Scans the open file `fd` from byte `from` to its end; false with errno set
// when a read fails.
bool scanJournalFile(int fd, off_t from, JournalScanner& scanner);

// What an append needs of the journal: the ids in it and each pupil's latest
// test. Kept between appends by a long-lived writer (the class server), who
// then reads only what others appended since.
struct JournalIndex {
  struct IdHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& id) const {
      return static_cast<std::size_t>(id.first ^ (id.second * 0x9e3779b97f4a7c15ULL));
    }
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t scanned = 0;  // bytes of whole lines read
  long nextLine = 1;
  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, IdHash> ids;
  std::unordered_map<std::string, std::int64_t, TextHash, std::equal_to<>> latest;
  // The last bytes of what was read, up to `scanned`: a journal written
  // over in place (a class restored) shows it is not the one read before.
  std::string tail;
  void clear() { *this = JournalIndex{}; }
  // Notes a result read or appended; false when its id was there already.
  bool note(const JournalEntry& entry);
  // A pupil removed has no latest test; a pupil renamed takes theirs along.
  void mark(const JournalMark& mark);
};

// The index of a journal's whole text (its header line included), as an
// append reads it: for a store that keeps the journal's text elsewhere than
// in a file.
JournalIndex indexJournal(std::string_view text);

// What appending `results` to the journal `index` was made of does, each
// decided as if appended alone, in order (a pupil's second test in the same
// append is measured against the first): whether each is its pupil's latest
// test, and the lines to append, a result whose id is there already left out.
// `index` notes the lines.
struct JournalAppend {
  std::vector<bool> newest;
  std::string lines;
  long lineCount = 0;
};
JournalAppend planAppend(JournalIndex& index, std::span<const TestResult> results);

// The id's 128 bits, or nothing for a text that is not 32 hexadecimal digits.
std::optional<std::pair<std::uint64_t, std::uint64_t>> idBits(std::string_view id);

// Each pupil's tests in a journal, fed its results in the journal's order:
// for the report, and for the record file the journal makes.
struct PupilTests {
  std::string key;  // code page 437, as stored
  std::string name;
  long tests = 0;
  // The latest test: of tests that finished at the same time, the one
  // written last, as an append decides.
  std::int64_t milliseconds = 0;
  std::string time;
  int problems = 0;
  int right = 0;
};
class JournalSummary {
 public:
  void add(const JournalEntry& entry);
  // A pupil removed is no longer named (a later test names them again, after
  // the others); a pupil renamed keeps their place and tests under the new
  // name.
  void mark(const JournalMark& mark);
  // In the order the journal first names them.
  const std::vector<PupilTests>& pupils() const { return pupils_; }
  // The pupil with the record file's key and name (code page 437), or null.
  const PupilTests* find(std::string_view key, std::string_view name) const;
  long tests() const { return tests_; }
  // The record file the journal makes: each pupil's record where the
  // journal first names them, holding their latest test. A record's other
  // groups hold nothing: the journal keeps the drill's tests only.
  std::string records() const;

 private:
  std::unordered_map<std::string, std::size_t, JournalIndex::TextHash, std::equal_to<>> place_;
  std::vector<PupilTests> pupils_;
  long tests_ = 0;
};

// The 32 digits of a record holding only the drill's test of `problems` and
// `right`, as the drill writes them.
std::string drillDigits(int problems, int right);

}  // namespace kit
