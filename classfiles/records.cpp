#include "classfiles/records.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unordered_set>

#include "kit/console.h"
#include "platform/code_page_437.h"
#include "platform/posix_io.h"

namespace classfiles {

namespace {

bool isNameLetter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // The code page's accented letters (Ç to Ü, á to Ñ) and ß.
  return (c >= 128 && c <= 154) || (c >= 160 && c <= 165) || c == 225;
}

constexpr std::size_t kRecordBytes = kit::kRecordLength;
constexpr std::size_t kDigitsAt = kKeyWidth + kNameWidth;

std::string trimTrailingBlanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::string cut(std::string_view text, int width) {
  return std::string(text.substr(0, static_cast<std::size_t>(width)));
}

// Every code page byte becomes one character of the report.
std::size_t displayWidth(std::string_view cp437) { return cp437.size(); }

std::string padRight(std::string_view cp437, std::size_t width) {
  std::string out = codePage437ToUtf8(cp437);
  for (std::size_t n = displayWidth(cp437); n < width; ++n) out.push_back(' ');
  return out;
}

std::string padLeft(const std::string& ascii, std::size_t width) {
  return std::string(width > ascii.size() ? width - ascii.size() : 0, ' ') + ascii;
}

// A spreadsheet reads a cell that starts with one of these as a formula,
// even inside quotes.
bool readsAsFormula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

std::string csvField(std::string_view cp437) {
  std::string text = codePage437ToUtf8(cp437);
  const bool formula = readsAsFormula(text);
  if (!formula && text.find_first_of(",\"\n\r") == std::string::npos &&
      text == trimTrailingBlanks(text) && (text.empty() || text.front() != ' '))
    return text;
  // The apostrophe makes the cell text; spreadsheets show it without it.
  std::string quoted = formula ? "\"'" : "\"";
  for (char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// Each group's columns in the table: tries, right and percent, under a title
// that may be wider than they are.
constexpr std::string_view kCountsHeading = "tries  right      %";

std::size_t columnWidth(int group) {
  return std::max(groupTitle(group).size(), kCountsHeading.size());
}

// Adds the whole records at the start of `bytes` to `file`, numbered on from
// `number`; returns how many bytes they took.
std::size_t takeRecords(std::string_view bytes, std::size_t& number, RecordFile& file) {
  std::size_t at = 0;
  for (; bytes.size() - at >= kRecordBytes; at += kRecordBytes) {
    std::string problem;
    ++number;
    if (auto record =
            parseRecord(bytes.substr(at, kRecordBytes), static_cast<int>(number), problem))
      file.records.push_back(std::move(*record));
    else
      file.problems.push_back(problem);
  }
  return at;
}

// The `rest` bytes after record `number`, where a record was cut short.
void notePartialRecord(std::size_t rest, std::size_t number, RecordFile& file) {
  if (rest == 0) return;
  file.problems.push_back("record " + std::to_string(number + 1) + ": only " +
                          std::to_string(rest) + " of " + std::to_string(kRecordBytes) +
                          " bytes, the file ends inside it; left out");
}

std::string tooManyRecords(std::size_t records) {
  return "it holds " + std::to_string(records) + " records, and a record file holds at most " +
         std::to_string(kit::kMaxRecords);
}

}  // namespace

bool fieldAccepts(FieldKind kind, unsigned char c) {
  if (kind == FieldKind::Name)
    return isNameLetter(c) || c == ' ' || c == '-' || c == '\'' || c == '.';
  // Any printable character of the code page; 255 is an invisible blank.
  return (c >= 32 && c < 127) || (c >= 128 && c < 255);
}

std::string codePage437ToUtf8(std::string_view text) { return platform::utf8OfCodePage437(text); }

std::optional<StudentRecord> parseRecord(std::string_view bytes, int number, std::string& problem) {
  if (bytes.size() != kRecordBytes) {
    problem = "record " + std::to_string(number) + ": " + std::to_string(bytes.size()) +
              " bytes, not " + std::to_string(kRecordBytes) + "; left out";
    return std::nullopt;
  }
  StudentRecord record;
  record.number = number;
  record.key = trimTrailingBlanks(bytes.substr(0, kKeyWidth));
  record.name = trimTrailingBlanks(bytes.substr(kKeyWidth, kNameWidth));
  const std::string_view digits = bytes.substr(kDigitsAt, kit::kProgressDigits);
  for (char c : digits) {
    if (c < '0' || c > '9') {
      problem = "record " + std::to_string(number) + " (key \"" + codePage437ToUtf8(record.key) +
                "\", name \"" + codePage437ToUtf8(record.name) +
                "\"): its progress digits read \"" + codePage437ToUtf8(digits) +
                "\", which is not 32 digits; left out";
      record.damage = problem;
      return record;
    }
  }
  for (std::size_t g = 0; g < kGroups; ++g) {
    auto two = [&](std::size_t at) { return (digits[at] - '0') * 10 + (digits[at + 1] - '0'); };
    record.groups[g] = {two(4 * g), two(4 * g + 2)};
  }
  // Counts no drill makes (more right than tried, a test longer than the
  // drill's longest) would show as 9900 % and run the teacher's chart off
  // its frame: the record is damaged, as one with a letter in its digits is.
  for (int g = 0; g < kGroups; ++g) {
    const Counts& counts = record.groups[static_cast<std::size_t>(g)];
    std::string why;
    if (counts.right > counts.tries)
      why = std::to_string(counts.right) + " right of " + std::to_string(counts.tries) +
            (counts.tries == 1 ? " try" : " tries");
    else if (g == kDrillGroup && counts.tries > kDrillMostTries)
      why = std::to_string(counts.tries) + " tries, and a test has at most " +
            std::to_string(kDrillMostTries) + " problems";
    if (why.empty()) continue;
    problem = "record " + std::to_string(number) + " (key \"" + codePage437ToUtf8(record.key) +
              "\", name \"" + codePage437ToUtf8(record.name) + "\"): its " + groupTitle(g) +
              " reads " + why + ", which no drill makes; left out";
    record.damage = problem;
    record.groups = {};
    return record;
  }
  return record;
}

platform::Result<void> recordFileWritable(const std::filesystem::path& path) {
  struct stat status {};
  // Only a plain file is asked: what else stands there (a link too) is said
  // when it is read.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  const int fd = platform::openWithoutWaiting(path.c_str(), O_WRONLY | O_NOFOLLOW);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno != EACCES && errno != EPERM && errno != EROFS) return {};
  return platform::fail(std::strerror(errno));
}

std::optional<std::string> readRecordBytes(const std::filesystem::path& path,
                                           std::string& problem) {
  problem.clear();
  // A named pipe in its place must not hold the window, nor a link planted
  // in a class folder show a classmate's own file.
  const int fd = platform::openWithoutWaiting(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    if (std::string why = platform::openRefusal(AT_FDCWD, path.c_str(), error); error == ELOOP)
      problem = why + "; no record was read";
    else
      problem = "the record file cannot be opened: " + why + "; no record was read";
    return std::nullopt;
  }
  const struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (const platform::Result<void> fit = kit::checkRecordFile(fd, kRecordBytes); !fit) {
    problem = fit.reason() + "; no record was read";
    return std::nullopt;
  }
  // A drill on this machine or another that shares the folder writes under
  // an exclusive lock: the shared one keeps this read from meeting a record
  // half written. Taken after the check above, so that nothing waits on a
  // file that is no record file.
  int locked;
  do {
    locked = ::flock(fd, LOCK_SH);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    problem = "the record file cannot be locked: " + std::string(std::strerror(errno)) +
              "; no record was read";
    return std::nullopt;
  }

  // Never more than a record file may hold, even if the file grows while it
  // is read; what cannot be read keeps the whole records read before it.
  constexpr std::size_t kLimit = static_cast<std::size_t>(kit::kMaxRecords) * kRecordBytes;
  std::string bytes;
  const auto wholeSoFar = [&bytes] {
    bytes.resize(bytes.size() / kRecordBytes * kRecordBytes);
    return std::move(bytes);
  };
  std::array<char, 1 << 16> chunk;
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      problem = "the record file cannot be read after record " +
                std::to_string(bytes.size() / kRecordBytes) + ": " + std::strerror(error);
      return wholeSoFar();
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > kLimit + kRecordBytes - 1) {
      problem = "it grew past " + std::to_string(kit::kMaxRecords) +
                " records while it was read; the rest was not read";
      return wholeSoFar();
    }
    bytes.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return bytes;
}

RecordFile recordFileOf(const std::optional<std::string>& bytes, const std::string& problem) {
  RecordFile file;
  if (bytes) file = parseRecordFile(*bytes);
  file.missing = !bytes && problem.empty();
  if (!problem.empty()) {
    file.problems.push_back(problem);
    file.unreadable = true;
  }
  return file;
}

RecordFile readRecordFile(const std::filesystem::path& path) {
  std::string problem;
  const std::optional<std::string> bytes = readRecordBytes(path, problem);
  return recordFileOf(bytes, problem);
}

RecordFile parseRecordFile(std::string_view bytes) {
  RecordFile file;
  if (const std::size_t records = bytes.size() / kRecordBytes; records > kit::kMaxRecords) {
    file.problems.push_back(tooManyRecords(records) + "; no record was read");
    file.unreadable = true;
    return file;
  }
  std::size_t number = 0;
  const std::size_t taken = takeRecords(bytes, number, file);
  notePartialRecord(bytes.size() - taken, number, file);
  return file;
}

std::vector<std::string> problemsOf(const RecordFile& file) {
  std::vector<std::string> lines;
  for (const StudentRecord& record : file.records)
    if (!record.damage.empty()) lines.push_back(record.damage);
  lines.insert(lines.end(), file.problems.begin(), file.problems.end());
  return lines;
}

const StudentRecord* findStudent(const RecordFile& file, std::string_view key,
                                 std::string_view name) {
  const std::string storedKey = trimTrailingBlanks(cut(key, kKeyWidth));
  const std::string storedName = trimTrailingBlanks(cut(name, kNameWidth));
  for (const StudentRecord& record : file.records)
    if (record.key == storedKey && record.name == storedName) return &record;
  return nullptr;
}

std::string groupTitle(int group) {
  if (group == kDrillGroup) return "Improper fractions test";
  return "Slot " + std::to_string(group / 2 + 1) + "." + std::to_string(group % 2 + 1);
}

bool holdsCounts(const Counts& counts) { return counts.tries != 0 || counts.right != 0; }

std::vector<int> groupsInUse(const RecordFile& file) {
  std::vector<int> groups;
  for (int g = 0; g < kGroups; ++g) {
    const bool used =
        g == kDrillGroup ||
        std::any_of(file.records.begin(), file.records.end(), [g](const StudentRecord& record) {
          return record.damage.empty() && holdsCounts(record.groups[static_cast<std::size_t>(g)]);
        });
    if (used) groups.push_back(g);
  }
  return groups;
}

int percentOf(const Counts& counts) {
  if (counts.tries <= 0) return 0;
  return static_cast<int>(std::floor(
      static_cast<float>(counts.right) / static_cast<float>(counts.tries) * 100.0f + 0.5f));
}

int statusMark(const Counts& counts) {
  using Block = kit::SharedBlock;
  if (counts.tries == 0) return Block::kNotTried;
  if (counts.tries <= 4) return Block::kTried;
  const float share = static_cast<float>(counts.right) / static_cast<float>(counts.tries);
  return share >= 0.8f ? Block::kMastered : Block::kTried;
}

void fillProgressTable(kit::SharedBlock& block, const StudentRecord* record) {
  for (int g = 0; g < kGroups; ++g) {
    const Counts counts = record ? record->groups[static_cast<std::size_t>(g)] : Counts{};
    const int slot = g / 2 + 1;
    const int half = g % 2 + 1;
    block.progress(slot, half, kit::SharedBlock::kTriesField) =
        static_cast<std::int16_t>(counts.tries);
    block.progress(slot, half, kit::SharedBlock::kRightField) =
        static_cast<std::int16_t>(counts.right);
    block.progress(slot, half, kit::SharedBlock::kStatusField) =
        static_cast<std::int16_t>(statusMark(counts));
  }
}

std::string csvCell(std::string_view cp437) { return csvField(cp437); }

// "2027-01-02": the date of a journal's time, as it was there.
constexpr std::size_t kDateWidth = 10;

std::string reportTable(const RecordFile& file, const kit::JournalSummary* journal) {
  const std::vector<int> groups = groupsInUse(file);
  std::ostringstream out;
  out << padRight("Student number", kKeyWidth) << "  " << padRight("Name", kNameWidth);
  for (int g : groups) out << "  " << padLeft(groupTitle(g), columnWidth(g));
  if (journal != nullptr) out << "  " << padRight("Last test", kDateWidth) << "  Tests";
  out << "\n" << std::string(kKeyWidth, ' ') << "  " << std::string(kNameWidth, ' ');
  for (int g : groups) out << "  " << padLeft(std::string(kCountsHeading), columnWidth(g));
  out << "\n";
  for (const StudentRecord& record : file.records) {
    if (!record.damage.empty()) continue;
    out << padRight(record.key, kKeyWidth) << "  " << padRight(record.name, kNameWidth);
    for (int g : groups) {
      const Counts& counts = record.groups[static_cast<std::size_t>(g)];
      const std::string percent = counts.tries > 0 ? std::to_string(percentOf(counts)) : "-";
      // Each count right-aligned under its word, two blanks at least between them.
      const std::string cells = padLeft(std::to_string(counts.tries), 5) +
                                padLeft(std::to_string(counts.right), 7) + padLeft(percent, 7);
      out << "  " << padLeft(cells, columnWidth(g));
    }
    if (journal != nullptr) {
      const kit::PupilTests* tests = journal->find(record.key, record.name);
      out << "  " << padRight(tests ? tests->time.substr(0, kDateWidth) : "-", kDateWidth) << "  "
          << padLeft(std::to_string(tests ? tests->tests : 0), 5);
    }
    out << "\n";
  }
  return out.str();
}

std::string reportCsv(const RecordFile& file, const kit::JournalSummary* journal) {
  const std::vector<int> groups = groupsInUse(file);
  std::ostringstream out;
  out << "student number,name";
  for (int g : groups) {
    const std::string title = groupTitle(g);
    out << ',' << title << " tries," << title << " right," << title << " percent";
  }
  if (journal != nullptr) out << ",latest test,tests";
  out << "\r\n";
  for (const StudentRecord& record : file.records) {
    if (!record.damage.empty()) continue;
    out << csvField(record.key) << ',' << csvField(record.name);
    for (int g : groups) {
      const Counts& counts = record.groups[static_cast<std::size_t>(g)];
      out << ',' << counts.tries << ',' << counts.right << ',';
      if (counts.tries > 0) out << percentOf(counts);
    }
    if (journal != nullptr) {
      const kit::PupilTests* tests = journal->find(record.key, record.name);
      out << ',' << (tests ? tests->time : "") << ',' << (tests ? tests->tests : 0);
    }
    out << "\r\n";
  }
  return out.str();
}

namespace {

std::string whoIs(const StudentRecord& record) {
  return codePage437ToUtf8(record.name) + " (" + codePage437ToUtf8(record.key) + ")";
}

std::string studentsCounted(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " student" : " students");
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += (out.empty() ? "" : ", ") + text;
  return out;
}

RecordsMerge refusedMerge(const std::string& why) {
  RecordsMerge merge;
  merge.refused = true;
  merge.message = "The file was not added: " + why + ". Nothing was changed.";
  return merge;
}

}  // namespace

RecordsMerge mergeRecords(std::string_view ours, std::string_view theirs,
                          std::uint64_t theirsLength) {
  const std::uint64_t length = std::max<std::uint64_t>(theirsLength, theirs.size());
  if (length == 0) return refusedMerge("it is empty");
  if (length / kRecordBytes > static_cast<std::uint64_t>(kit::kMaxRecords))
    return refusedMerge(tooManyRecords(static_cast<std::size_t>(length / kRecordBytes)));
  if (length % kRecordBytes != 0) {
    return refusedMerge("it is " + std::to_string(length) + " bytes long, not a whole number of " +
                        std::to_string(kRecordBytes) + "-byte student records");
  }
  const RecordFile incoming = parseRecordFile(theirs);
  for (const StudentRecord& record : incoming.records) {
    if (record.damage.empty()) continue;
    std::string why = record.damage;
    if (const std::size_t end = why.rfind("; left out"); end != std::string::npos) why.erase(end);
    return refusedMerge(why);
  }

  // A part of a record at the end of this device's file (a write cut short)
  // goes, as the drill's next new record would take its place too.
  const std::string_view whole = ours.substr(0, ours.size() / kRecordBytes * kRecordBytes);
  const RecordFile here = parseRecordFile(whole);
  if (here.unreadable) return refusedMerge("this device's record file " + here.problems.front());
  // Students as findStudent tells them apart. Looked up by hash: a class's
  // whole file against another's is a hundred thousand lookups each way.
  auto studentOf = [](const StudentRecord& record) { return record.key + '\0' + record.name; };
  std::unordered_set<std::string> hereStudents;
  hereStudents.reserve(here.records.size());
  for (const StudentRecord& record : here.records) hereStudents.insert(studentOf(record));
  std::unordered_set<std::string> fileStudents;
  fileStudents.reserve(incoming.records.size());

  RecordsMerge merge;
  merge.merged = std::string(whole);
  for (const StudentRecord& record : incoming.records) {
    // A second record of one student in the file: the drill would only
    // ever find the first.
    if (!fileStudents.insert(studentOf(record)).second) {
      merge.repeated.push_back(whoIs(record));
      continue;
    }
    if (hereStudents.contains(studentOf(record))) {
      merge.skipped.push_back(whoIs(record));
      continue;
    }
    merge.merged.append(
        theirs.substr(static_cast<std::size_t>(record.number - 1) * kRecordBytes, kRecordBytes));
    merge.added.push_back(whoIs(record));
  }
  if (const std::size_t total = merge.merged.size() / kRecordBytes;
      total > static_cast<std::size_t>(kit::kMaxRecords))
    return refusedMerge("this device's record file would then hold " + std::to_string(total) +
                        " records, and a record file holds at most " +
                        std::to_string(kit::kMaxRecords));

  const std::size_t added = merge.added.size();
  merge.message = added == 0   ? "Added no records."
                  : added == 1 ? "Added the record of 1 student."
                               : "Added the records of " + std::to_string(added) + " students.";
  if (!merge.skipped.empty()) {
    merge.message += " Skipped " + studentsCounted(merge.skipped.size()) +
                     " this device already has, whose record here stays: " + joined(merge.skipped) +
                     ".";
  }
  if (const std::size_t repeats = merge.repeated.size(); repeats > 0) {
    merge.message += " Left out " +
                     (repeats == 1 ? std::string("1 later record of a student")
                                   : std::to_string(repeats) + " later records of students") +
                     " the file already holds: " + joined(merge.repeated) + ".";
  }
  return merge;
}

}  // namespace classfiles
