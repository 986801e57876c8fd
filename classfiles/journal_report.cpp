/*
 * Reads a class's results journal and its record file together, and makes from them a printed
 * report, a CSV history, a merge with another journal or a rebuilt record file. Journal bytes pass
 * through a scanner whose callbacks fill a JournalRead: tests and marks go into its summary, and
 * unreadable lines into its problems. Code that reads both files takes the record file's lock
 * shared, and code that changes them takes it exclusive, in both cases before our journal is
 * opened, so the two files are seen in step. When results are added, the journal is written before
 * the records, because records can be made again from the journal but not the other way round.
 */
#include "classfiles/journal_report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kit/console.h"
#include "platform/data_folder.h"
#include "platform/posix_io.h"

namespace classfiles {

namespace {

constexpr std::size_t kRecordSize = kit::kRecordLength;

// Key and name are code page 437 bytes as stored, so both are turned into UTF-8 before they go
// into a message.
std::string shownPupil(std::string_view key, std::string_view name) {
  return codePage437ToUtf8(name) + " (" + codePage437ToUtf8(key) + ")";
}

// The arguments come as problems, then right, but the text puts right first: countsText(20, 15)
// gives "15 of 20".
std::string countsText(int problems, int right) {
  return std::to_string(right) + " of " + std::to_string(problems);
}

// The record file's lock, taken on a descriptor of its own; nothing when
// there is no record file to lock.
class RecordFileLock {
 public:
  // Reports nothing to its caller: when the file cannot be opened or is not a plain one, the
  // object simply holds no lock, and the read that follows has to name the trouble.
  RecordFileLock(const std::filesystem::path& path, int how) {
    fd_ = platform::openWithoutWaiting(path.c_str(), O_RDONLY);
    if (fd_ < 0) return;
    struct stat status {};
    // Only a plain file is waited on: the report names anything else.
    if (!platform::plainFileRefusal(fd_, status).empty()) return;
    int locked;
    do {
      // The call waits until the present holder lets go. A signal ends that wait with EINTR, which
      // is no refusal, so the lock is asked for again.
      locked = ::flock(fd_, how);
    } while (locked != 0 && errno == EINTR);
  }
  // A copy would share the descriptor number, and the first of the two to be destroyed would give
  // up the lock under the other.
  RecordFileLock(const RecordFileLock&) = delete;
  RecordFileLock& operator=(const RecordFileLock&) = delete;
  // Closing the descriptor releases the lock, so the lock lasts as long as the object's scope.
  ~RecordFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

}  // namespace

namespace {

// The callbacks hold a reference to `read`, so it must outlive the scanner and stay where it is
// until the scan is over. `each` is copied in and may be empty.
kit::JournalScanner scannerInto(JournalRead& read, const kit::JournalScanner::Take& each) {
  kit::JournalScanner scanner(
      [&read, each](const kit::JournalEntry& entry, long line) {
        read.summary.add(entry);
        if (each) each(entry, line);
      },
      [&read](long line, const std::string& why) {
        read.problems.push_back("line " + std::to_string(line) + " is no result: " + why);
      });
  // A mark, such as a student removed or renamed, goes to the summary alone; this callback does
  // not pass it to `each`, which takes tests.
  scanner.onMark([&read](const kit::JournalMark& mark, long) { read.summary.mark(mark); });
  return scanner;
}

}  // namespace

JournalRead parseJournal(std::string_view bytes, const kit::JournalScanner::Take& each) {
  JournalRead read;
  kit::JournalScanner scanner = scannerInto(read, each);
  // finish() tells the scanner that no more bytes will come, so that a last line without its line
  // end is dealt with as well.
  scanner.feed(bytes);
  scanner.finish();
  return read;
}

namespace {

// The journal at `path` opened to be read, or -1 with `read` saying why
// (missing, or a problem).
int openJournal(const std::filesystem::path& path, JournalRead& read) {
  // With O_NOFOLLOW a symbolic link in the journal's place fails to open and ends up among the
  // problems instead of being read.
  const int fd = platform::openWithoutWaiting(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) {
    // A missing journal is kept apart from the problems: a class that has had no test yet is a
    // normal state, and printHistory still returns 0 for it.
    if (errno == ENOENT)
      read.missing = true;
    else
      read.problems.push_back(std::string("it cannot be opened: ") + std::strerror(errno));
    return -1;
  }
  struct stat status {};
  if (const std::string why = platform::plainFileRefusal(fd, status); !why.empty()) {
    ::close(fd);
    read.problems.push_back(why + "; no test was read");
    return -1;
  }
  return fd;
}

// Takes its reason from errno, so it has to be called straight after the read that failed, before
// another call can change errno.
std::string cutShort() {
  return std::string("it cannot be read to its end: ") + std::strerror(errno);
}

}  // namespace

JournalRead readJournal(const std::filesystem::path& path, const kit::JournalScanner::Take& each) {
  JournalRead read;
  const platform::OwnedFd fd(openJournal(path, read));
  if (fd.get() < 0) return read;
  kit::JournalScanner scanner = scannerInto(read, each);
  // When the read fails, the tests scanned so far stay in the summary and `each` has already had
  // them. finish() is skipped, because the last line was cut by the failure and not by the file's
  // end.
  if (!kit::scanJournalFile(fd.get(), 0, scanner)) {
    read.problems.push_back(cutShort());
    return read;
  }
  scanner.finish();
  return read;
}

// There are three outcomes to tell apart: no bytes and no problem means the journal is missing, no
// bytes with a problem means it could not be opened, and bytes with a problem are the part read
// before a failure. journalOf() relies on exactly this.
std::optional<std::string> readJournalBytes(const std::filesystem::path& path,
                                            std::string& problem) {
  // An empty problem is what marks a missing journal, so text left from an earlier call must not
  // stay here.
  problem.clear();
  JournalRead opening;
  const platform::OwnedFd fd(openJournal(path, opening));
  if (fd.get() < 0) {
    if (!opening.problems.empty()) problem = opening.problems.front();
    return std::nullopt;
  }
  std::string bytes;
  // Read once into its room: a year's journal is tens of megabytes.
  struct stat status {};
  // The size only sets room aside. The loop below goes on until a read returns nothing, so a file
  // that has grown or shrunk since is still read to its end.
  if (::fstat(fd.get(), &status) == 0 && status.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(status.st_size));
  std::array<char, 1 << 16> chunk;
  for (off_t at = 0;;) {
    // The offset moves only by what was received, so a read broken off by a signal is repeated at
    // the same place and no byte is lost or doubled.
    const ssize_t got = ::pread(fd.get(), chunk.data(), chunk.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = cutShort();
      return bytes;
    }
    if (got == 0) return bytes;
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
    at += got;
  }
}

// Turns what readJournalBytes() gave back into a JournalRead, with the missing journal, the one
// that would not open and the one read in part told apart as readJournal() does. The bytes can
// thus be copied under the lock and parsed after it is released.
JournalRead journalOf(const std::optional<std::string>& bytes, const std::string& problem,
                      const kit::JournalScanner::Take& each) {
  JournalRead read;
  if (!bytes) {
    if (problem.empty())
      read.missing = true;
    else
      read.problems.push_back(problem);
    return read;
  }
  kit::JournalScanner scanner = scannerInto(read, each);
  scanner.feed(*bytes);
  // A read that failed part way names no line cut short at its end.
  if (problem.empty())
    scanner.finish();
  else
    read.problems.push_back(problem);
  return read;
}

std::vector<std::string> disagreements(const RecordFile& file, const JournalRead& journal) {
  std::vector<std::string> lines;
  for (const kit::PupilTests& pupil : journal.summary.pupils()) {
    const StudentRecord* record = findStudent(file, pupil.key, pupil.name);
    const std::string who = shownPupil(pupil.key, pupil.name);
    // A student removed or renamed since (the class's tools) has tests but
    // no record: nothing is wrong with the file.
    if (record == nullptr) continue;
    if (!record->damage.empty()) continue;  // named as damaged already
    // A latest test of 112 problems with 105 right therefore agrees with a record that holds 12
    // and 5, and only a difference in those last digits is reported.
    const Counts& counts = record->groups[static_cast<std::size_t>(kDrillGroup)];
    // The record keeps the last two digits of each count.
    if (counts.tries != pupil.problems % 100 || counts.right != pupil.right % 100) {
      lines.push_back("the record of " + who + " holds " + countsText(counts.tries, counts.right) +
                      ", and results.log's latest test of theirs (" + pupil.time + ") " +
                      countsText(pupil.problems, pupil.right));
    }
  }
  return lines;
}

// An empty file fails this too, as the header has to be there in full. The lines after the header
// are not looked at here; the scanner judges them one by one.
bool looksLikeJournal(std::string_view bytes) { return bytes.starts_with(kit::kJournalHeader); }

// Works on bytes in memory and writes no file; addResults() does the writing. Our own journal is
// indexed first, so that each test of theirs can be checked against it and against those of theirs
// already taken.
JournalMerge mergeJournal(std::string_view oursRecords, std::string_view oursJournal,
                          std::string_view theirs) {
  JournalMerge merge;
  // Whole records only, as the drill appends after them.
  merge.records = oursRecords.substr(0, oursRecords.size() - oursRecords.size() % kRecordSize);
  // What was in our journal stays at the front unchanged and new text only goes after it.
  // addResults() depends on this when it cuts off the first journal.size() bytes to find what to
  // append.
  merge.journal = oursJournal;
  kit::JournalIndex index;
  kit::JournalScanner ours([&index](const kit::JournalEntry& entry, long) { index.note(entry); },
                           [](long, const std::string&) {});
  // Our own marks go into the index in their place among our tests. The scanner for theirs is
  // given no mark handler, so a removal or renaming in the other file is not carried out here.
  ours.onMark([&index](const kit::JournalMark& mark, long) { index.mark(mark); });
  ours.feed(oursJournal);
  ours.finish();
  // The header becomes part of what is appended to an empty journal, and it also makes sure that
  // back() below has a byte to look at.
  if (merge.journal.empty()) merge.journal = kit::kJournalHeader;
  // A line of ours cut short stays a line of its own.
  if (merge.journal.back() != '\n') merge.journal += '\n';
  // This list is used to find a student's record, and it must stay in step with merge.records: the
  // record numbered n starts at byte (n - 1) * kRecordSize.
  RecordFile file = parseRecordFile(merge.records);
  const std::size_t countsAt = kKeyWidth + kNameWidth;
  kit::JournalScanner scanner(
      [&](const kit::JournalEntry& entry, long) {
        const std::string pupil = kit::pupilOf(entry);
        // Looked up before index.note() below, which takes in this very test. If our latest for
        // the pupil is at 5000 ms, one at 4000 goes into the journal but leaves the record's
        // counts alone; one at 5000 or later sets them.
        const auto before = index.latest.find(std::string_view(pupil));
        const bool newest = before == index.latest.end() || entry.milliseconds >= before->second;
        // A test the index already has is only counted. Adding the same file a second time
        // therefore adds nothing.
        if (!index.note(entry)) {
          ++merge.known;
          return;
        }
        ++merge.added;
        const kit::TestResult result = kit::resultOf(entry);
        merge.journal += kit::journalLine(result);
        const std::string digits = kit::drillDigits(result.problems, result.right);
        // For a student with a record, only the four digits of the drill's group are replaced, so
        // the counts of the other groups stay as they are.
        if (const StudentRecord* own = findStudent(file, result.key, result.name)) {
          if (newest)
            merge.records.replace(static_cast<std::size_t>(own->number - 1) * kRecordSize +
                                      countsAt + 4 * kDrillGroup,
                                  4, digits.substr(4 * kDrillGroup, 4));
          return;
        }
        // Builds a fixed-width record: resize() fills a short key or name with blanks and cuts a
        // long one, so the counts begin at countsAt.
        std::string record = result.key;
        record.resize(kKeyWidth, ' ');
        record += result.name;
        record.resize(countsAt, ' ');
        // A student can have a later test in our journal and yet no record. The new record then
        // starts with zeros, so that the older test does not pass for the latest.
        merge.records += record + (newest ? digits : std::string(32, '0'));
        // The new student joins the list at once, so that their next test finds this record
        // instead of adding another. The number is taken after the append: with two records
        // before, the third gets number 3.
        StudentRecord added;
        added.number = static_cast<int>(merge.records.size() / kRecordSize);
        added.key = result.key;
        added.name = result.name;
        file.records.push_back(added);
      },
      [&merge](long, const std::string&) { ++merge.left; });
  scanner.feed(theirs);
  scanner.finish();
  const auto tests = [](long count) {
    return std::to_string(count) + (count == 1 ? " test" : " tests");
  };
  merge.message = "Added " + tests(merge.added) + " from the file";
  if (merge.known > 0)
    merge.message +=
        "; " + tests(merge.known) + (merge.known == 1 ? " was" : " were") + " here already";
  if (merge.left > 0)
    merge.message += "; " + std::to_string(merge.left) +
                     (merge.left == 1 ? " line is" : " lines are") + " no result, and left out";
  merge.message += ".";
  return merge;
}

std::string historyCsvHeader() {
  // The column order here and in historyCsvRow() has to be changed together.
  return "time,student number,name,problems,right,percent,where,id\r\n";
}

// A test with no problems has no percentage, so its cell is left empty and nothing is divided by
// zero.
std::string historyCsvRow(const kit::JournalEntry& entry) {
  const kit::TestResult result = kit::resultOf(entry);
  const Counts counts{entry.problems, entry.right};
  std::string row = result.time + ',' + csvCell(result.key) + ',' + csvCell(result.name) + ',' +
                    std::to_string(entry.problems) + ',' + std::to_string(entry.right) + ',' +
                    (entry.problems > 0 ? std::to_string(percentOf(counts)) : "") + ',' +
                    csvCell(result.where) + ',' + result.id + "\r\n";
  return row;
}

ClassBytes readClassBytes(const std::filesystem::path& dataFolder) {
  // The lock needs a named object: a temporary would release it at the end of this line, before
  // either file was read. Only the copying is done under it, so a waiting drill does not also wait
  // for the parsing.
  const RecordFileLock held(dataFolder / platform::kRecordFileName, LOCK_SH);
  ClassBytes bytes;
  bytes.journal = readJournalBytes(dataFolder / platform::kJournalFileName, bytes.journalProblem);
  bytes.records = readRecordBytes(dataFolder / platform::kRecordFileName, bytes.recordsProblem);
  return bytes;
}

namespace {

// What takes each test of the journal for the results: the week it counts
// in, then `each`.
kit::JournalScanner::Take weekCounter(ClassResults& results,
                                      const kit::JournalScanner::Take& each) {
  // The last day and its week live inside the callback, which is why it is mutable. `results` is
  // held by reference and must outlive the scan.
  return [&results, each, lastDay = std::string(), lastWeek = std::string()](
             const kit::JournalEntry& entry, long line) mutable {
    // Tests come in runs of one day: the week is worked out once a day.
    if (entry.time.substr(0, 10) != lastDay) {
      lastDay = entry.time.substr(0, 10);
      lastWeek = weekOf(entry.time);
    }
    // A week not seen before starts at zero. A test whose date weekOf() cannot read is counted
    // under the empty week.
    results.weeks[lastWeek] += 1;
    if (each) each(entry, line);
  };
}

}  // namespace

// Parses the copies that readClassBytes() made, so the lock may be gone by now.
ClassResults classResultsOf(const ClassBytes& bytes, const kit::JournalScanner::Take& each) {
  return classResultsOf(bytes.records, bytes.recordsProblem, bytes.journal, bytes.journalProblem,
                        each);
}

ClassResults classResultsOf(const std::optional<std::string>& records,
                            const std::string& recordsProblem,
                            const std::optional<std::string>& journal,
                            const std::string& journalProblem,
                            const kit::JournalScanner::Take& each) {
  ClassResults results;
  results.journal = journalOf(journal, journalProblem, weekCounter(results, each));
  results.records = recordFileOf(records, recordsProblem);
  return results;
}

// The same, the journal read as it comes: memory for each pupil, not for
// each test, however long the class's year was.
ClassResults readClassResults(const std::filesystem::path& dataFolder,
                              const kit::JournalScanner::Take& each) {
  // The lock spans both reads, so a test that a drill keeps meanwhile cannot show in one file and
  // be absent from the other. Unlike readClassBytes(), this holds it through the parsing too.
  const RecordFileLock held(dataFolder / platform::kRecordFileName, LOCK_SH);
  ClassResults results;
  results.journal =
      readJournal(dataFolder / platform::kJournalFileName, weekCounter(results, each));
  results.records = readRecordFile(dataFolder / platform::kRecordFileName);
  return results;
}

// Gives the date of the Monday that begins the week of `time`, of which only the first ten
// characters are used, or "" when they are no date.
std::string weekOf(std::string_view time) {
  // The date as written, at noon UTC: the day of the week is the date's own.
  const std::optional<std::int64_t> noon =
      kit::stampMilliseconds(std::string(time.substr(0, 10)) + "T12:00:00Z");
  if (!noon) return "";
  // Noon of day 10 is 10.5 days in milliseconds, which the division cuts to 10. Then (10 + 3) % 7
  // is 6, a Sunday, and the week's Monday is day 4. Day 4 itself gives 0 and stays.
  const std::int64_t days = *noon / 86400000;
  // 1970-01-01 was a Thursday: Monday is 3 days before it.
  const std::int64_t monday = days - ((days + 3) % 7 + 7) % 7;
  const std::time_t seconds = static_cast<std::time_t>(monday * 86400);
  std::tm utc{};
  // The day number was worked out in UTC, so it is turned back in UTC as well; local time could
  // move it to the day before.
  gmtime_r(&seconds, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &utc);
  return text;
}

// Rows go to standard output as the journal is read, and problems to standard error afterwards, so
// output sent to a file holds CSV alone. Rows printed before a failed read stay printed, and the
// exit code of 1 tells of the failure.
int printHistory(const std::filesystem::path& dataFolder, const std::string& name) {
  const std::filesystem::path path = dataFolder / platform::kJournalFileName;
  const RecordFileLock held(dataFolder / platform::kRecordFileName, LOCK_SH);
  std::string text = historyCsvHeader();
  std::fwrite(text.data(), 1, text.size(), stdout);
  const JournalRead read = readJournal(path, [](const kit::JournalEntry& entry, long) {
    const std::string row = historyCsvRow(entry);
    std::fwrite(row.data(), 1, row.size(), stdout);
  });
  if (read.missing)
    std::fprintf(stderr, "%s: no tests kept yet in %s\n", name.c_str(), dataFolder.c_str());
  for (const std::string& problem : read.problems)
    std::fprintf(stderr, "%s: %s: %s\n", name.c_str(), path.c_str(), problem.c_str());
  return read.problems.empty() ? 0 : 1;
}

std::string reportPrintout(const ClassResults& results, const std::string& printedOn) {
  // A null pointer stands for a missing journal, and leaves out the two journal columns and the
  // weekly list. A journal with problems is still shown, with the tests that could be read.
  const kit::JournalSummary* journal = results.journal.missing ? nullptr : &results.journal.summary;
  // Never cuts: a text longer than its column is printed whole and pushes the rest of its line to
  // the right.
  const auto padded = [](std::string text, std::size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
  };
  const auto right = [](const std::string& text, std::size_t width) {
    // The sizes are unsigned, so without this comparison a text wider than its column would ask
    // for a huge number of blanks.
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
  };
  // Byte 14: the rest of the line double width.
  std::string out =
      "\x0e"
      "CLASS REPORT\r\n" +
      printedOn + "\r\n\r\n";
  out += padded("Student number", 15) + "  " + padded("Name", 7) + "  Tries  Right      %";
  if (journal != nullptr) out += "  Last test   Tests";
  out += "\r\n";
  // The bars are gathered during the same pass as the table and put after it once all the rows are
  // out.
  std::string bars = "Latest percentage in the improper fractions test:\r\n";
  for (const StudentRecord& record : results.records.records) {
    if (!record.damage.empty()) continue;
    const Counts& counts = record.groups[static_cast<std::size_t>(kDrillGroup)];
    const std::string percent = counts.tries > 0 ? std::to_string(percentOf(counts)) : "-";
    out += padded(record.key, 15) + "  " + padded(record.name, 7) + "  " +
           right(std::to_string(counts.tries), 5) + "  " + right(std::to_string(counts.right), 5) +
           "  " + right(percent, 5);
    if (journal != nullptr) {
      // A student may have a record but no test in the journal, and is then shown with "-" and 0.
      const kit::PupilTests* tests = journal->find(record.key, record.name);
      out += "  " + padded(tests ? tests->time.substr(0, 10) : "-", 10) + "  " +
             right(std::to_string(tests ? tests->tests : 0), 5);
    }
    out += "\r\n";
    if (counts.tries > 0) {
      // Since the record keeps two digits of each count, 105 problems with 98 right are held as 5
      // and 98, more right than tried. The clamp keeps such a bar inside its 25 places; 78 percent
      // draws 78 / 4 = 19 marks, and 100 fills it.
      const int shown = std::clamp(percentOf(counts), 0, 100);
      bars += padded(record.key, 15) + " " + padded(record.name, 7) + " |" +
              padded(std::string(static_cast<std::size_t>(shown / 4), '#'), 25) + "| " + percent +
              "%\r\n";
    }
  }
  out += "\r\n" + bars;
  if (journal != nullptr) {
    out += "\r\nThe class's tests a week (" + std::to_string(journal->tests()) + " in all):\r\n";
    for (const auto& [week, tests] : results.weeks)
      out += "Week of " + week + "  " + right(std::to_string(tests), 6) + "\r\n";
  }
  return out;
}

namespace {

// The whole of the open plain file `fd`, read as it comes (nothing set aside
// for the most it may be); "" when that worked, else why not.
std::string readUpTo(int fd, std::size_t most, std::string& bytes) {
  bytes.clear();
  struct stat status {};
  if (std::string why = platform::plainFileRefusal(fd, status); !why.empty()) return why;
  std::vector<char> chunk(1 << 20);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::string("it cannot be read: ") + std::strerror(errno);
    if (got == 0) return "";
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
    at += got;
    // Checked after each piece, so the text never grows by more than one piece beyond the limit. A
    // file of exactly `most` bytes is accepted.
    if (bytes.size() > most)
      return "it is longer than " + std::to_string(most) + " bytes, the most that is added";
  }
}

// The record file at `path` for writing, made if missing, with its lock
// taken; -1 with `why` set when it cannot be.
int openHeldRecordFile(const std::filesystem::path& path, std::string& why) {
  const int fd = platform::openMakingIfMissing(
      AT_FDCWD, path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  // The reason arrives as finished text, made from errno before the close here can change it.
  const auto fail = [&](std::string reason) {
    why = std::move(reason);
    ::close(fd);
    return -1;
  };
  struct stat status {};
  if (std::string refusal = platform::plainFileRefusal(fd, status); !refusal.empty())
    return fail(refusal);
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return fail(std::strerror(errno));
  // The descriptor and its lock pass to the caller, who must keep it open until the last write:
  // closing it releases the lock.
  return fd;
}

}  // namespace

// Reads their file, takes the lock, reads our two files, merges in memory and only then writes. A
// refusal before the writing leaves our existing records and tests as they were.
int addResults(const std::filesystem::path& dataFolder, const std::filesystem::path& theirs,
               const std::string& name) {
  const std::filesystem::path recordPath = dataFolder / platform::kRecordFileName;
  const std::filesystem::path journalPath = dataFolder / platform::kJournalFileName;
  const auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "%s: no test was added: %s\n", name.c_str(), why.c_str());
    return 1;
  };
  // Theirs first, before anything here is held: a file far too long or no
  // journal at all is refused whole.
  constexpr std::size_t kMostRead = std::size_t{1} << 29;
  std::string bytes;
  {
    const platform::OwnedFd fd(platform::openWithoutWaiting(theirs.c_str(), O_RDONLY));
    if (fd.get() < 0) return refuse(theirs.string() + ": " + std::strerror(errno));
    if (const std::string why = readUpTo(fd.get(), kMostRead, bytes); !why.empty())
      return refuse(theirs.string() + ": " + why);
  }
  if (!looksLikeJournal(bytes))
    return refuse(theirs.string() + " is no journal: it does not start with the journal's header");
  std::string unheld;
  // Held until the function returns, so no drill that takes this lock can add a test between the
  // reading of our files and the writing of the merged ones.
  const platform::OwnedFd fd(openHeldRecordFile(recordPath, unheld));
  if (fd.get() < 0) return refuse(recordPath.string() + ": " + unheld);
  std::string records;
  if (const std::string why = platform::readWholePlainFile(
          fd.get(), static_cast<std::size_t>(kit::kMaxRecords) * kit::kRecordLength + 53, records);
      !why.empty())
    return refuse(recordPath.string() + ": " + why);
  std::string journal;
  // O_APPEND puts each write at the file's end wherever the offset stands, so the reading before
  // it needs no seek back.
  const platform::OwnedFd ours(platform::openMakingIfMissing(
      AT_FDCWD, journalPath, O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (ours.get() < 0) return refuse(journalPath.string() + ": " + std::strerror(errno));
  if (const std::string why = readUpTo(ours.get(), kMostRead, journal); !why.empty())
    return refuse(journalPath.string() + ": " + why);
  const JournalMerge merge = mergeJournal(records, journal, bytes);
  // When every test was known already, neither file is written, and the message alone says so.
  if (merge.added > 0) {
    // The journal first, in one write: a record is never ahead of its tests.
    const std::string added = merge.journal.substr(journal.size());
    if (!platform::writeAll(ours.get(), added) || ::fdatasync(ours.get()) != 0) {
      // Kept at once, because ftruncate() may change errno. The journal is cut back to the length
      // it had, to take the half-written tests out again.
      const int error = errno;
      static_cast<void>(::ftruncate(ours.get(), static_cast<off_t>(journal.size())));
      return refuse(journalPath.string() + ": " + std::strerror(error));
    }
    // The text holds all the records, changed or not, so this one write from the start covers both
    // new counts and new students. A short write counts as a failure.
    if (::pwrite(fd.get(), merge.records.data(), merge.records.size(), 0) !=
            static_cast<ssize_t>(merge.records.size()) ||
        ::fdatasync(fd.get()) != 0)
      return refuse(recordPath.string() + ": " + std::strerror(errno) +
                    " (the tests are in the journal: fractions --rebuild-records makes the "
                    "records from it)");
  }
  std::printf("%s\n", merge.message.c_str());
  return 0;
}

// The lock comes before the journal is read, so that no drill keeps a test which the rebuilt
// records would then lack.
int rebuildRecords(const std::filesystem::path& dataFolder, const std::string& name) {
  const std::filesystem::path recordPath = dataFolder / platform::kRecordFileName;
  const std::filesystem::path journalPath = dataFolder / platform::kJournalFileName;
  const auto refuse = [&](const std::string& why) {
    std::fprintf(stderr, "%s: the record file was not rebuilt: %s\n", name.c_str(), why.c_str());
    return 1;
  };
  std::string unheld;
  const platform::OwnedFd fd(openHeldRecordFile(recordPath, unheld));
  if (fd.get() < 0) return refuse(recordPath.string() + ": " + unheld);

  // Lines that are no result do not stop the rebuild: they are named, the tests that could be read
  // are used, and the exit code becomes 1.
  const JournalRead journal = readJournal(journalPath);
  for (const std::string& problem : journal.problems)
    std::fprintf(stderr, "%s: %s: %s\n", name.c_str(), journalPath.c_str(), problem.c_str());
  if (journal.missing) return refuse("there is no " + journalPath.string() + " to rebuild it from");
  // Without this check, a journal that holds no test would replace the class's records with an
  // empty file.
  if (journal.summary.tests() == 0) return refuse(journalPath.string() + " holds no test");
  const std::string records = journal.summary.records();
  if (records.size() / kit::kRecordLength > static_cast<std::size_t>(kit::kMaxRecords))
    return refuse("the journal names more students than a record file holds");

  std::string old;
  if (const std::string why = platform::readWholePlainFile(
          fd.get(), static_cast<std::size_t>(kit::kMaxRecords) * kit::kRecordLength + 53, old);
      !why.empty())
    return refuse(recordPath.string() + ": " + why);
  // With nothing to change, the function stops before the .old file is touched. A second run
  // therefore does not put the rebuilt records in place of the older ones kept there.
  if (old == records) {
    std::printf("%s already holds what %s makes: %zu records from %ld tests\n", recordPath.c_str(),
                journalPath.c_str(), records.size() / kit::kRecordLength, journal.summary.tests());
    return journal.problems.empty() ? 0 : 1;
  }
  // The file it replaces stays beside it: the journal knows only the drill's
  // tests, and nothing of records kept before it.
  const std::filesystem::path oldPath =
      dataFolder / (std::string(platform::kRecordFileName) + ".old");
  if (!old.empty()) {
    // The copy has to be complete and under its name before the record file is written over below;
    // if any step fails, the records are left alone.
    platform::AsideFile aside;
    if (!aside.create(AT_FDCWD, oldPath, 0666) || !aside.writeAndClose(old) ||
        !aside.replace(oldPath))
      return refuse("the old record file cannot be kept as " + oldPath.string() + ": " +
                    std::strerror(errno));
  }
  // In place, under the lock, so that a drill waiting on it writes into the
  // new file; a cut write leaves the journal to rebuild from again.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0 || !platform::writeAll(fd.get(), records) ||
      ::ftruncate(fd.get(), static_cast<off_t>(records.size())) != 0 || ::fdatasync(fd.get()) != 0)
    return refuse(recordPath.string() + ": " + std::strerror(errno));
  std::printf("%s rebuilt from %s: %zu records from %ld tests%s\n", recordPath.c_str(),
              journalPath.c_str(), records.size() / kit::kRecordLength, journal.summary.tests(),
              old.empty() ? "" : ("; the file it replaces is " + oldPath.string()).c_str());
  // The records have been written by now; 1 here only says that some of the journal could not be
  // used.
  return journal.problems.empty() ? 0 : 1;
}

}  // namespace classfiles
