/*
 * Writes test results as lines of seven tab-separated fields, reads them back, and folds them into
 * an index and a summary of pupils. JournalScanner cuts incoming bytes into lines, tries each as a
 * result and then as a mark (a removal or a renaming), and passes it to a callback or reports a
 * fault. JournalIndex and JournalSummary must get results and marks in file order, because a mark
 * acts only on what came before it. Pupils are looked up by UTF-8 key, tab and name, as in the
 * file, while TestResult and the records hold code page 437. planAppend uses the same scanner to
 * keep the index in step with the lines it plans.
 */
#include "kit/journal.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <random>

#include "platform/code_page_437.h"

namespace kit {

namespace {

// A record is 15 bytes of key, 7 of name and the 32 of drillDigits, 54 in all, which is what
// records() reserves for each pupil.
constexpr std::size_t kKeyWidth = 15;
constexpr std::size_t kNameWidth = 7;
constexpr std::size_t kIdLength = 32;
// Far above any test's count; a larger number is no line of ours.
constexpr int kMaxCount = 9999;
// A line longer than this is no result, and is not kept in memory whole.
constexpr std::size_t kMaxLine = 4096;

std::string cutAndTrimmed(std::string_view typed, std::size_t width) {
  // Cutting comes before trimming, so a space left at the cut goes too: "Anna B C" at width 7
  // becomes "Anna B ", then "Anna B". A second pass changes nothing, and resultRefusal relies on
  // that.
  std::string_view text = typed.substr(0, width);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string toUtf8(std::string_view text) { return platform::utf8OfCodePage437(text); }

// UTF-8 back to code page 437; nothing for a character the code page lacks.
std::optional<std::string> toCodePage437(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 128) {
      if (lead < 32 || lead == 127) return std::nullopt;
      out.push_back(static_cast<char>(lead));
      ++at;
      continue;
    }
    // The lead byte gives the length of the sequence. A stray continuation byte gets 0 and is
    // refused, as are leads from 0xF0 up, whose four-byte characters the code page does not have.
    const std::size_t length = lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead >= 0xF0 || at + length > text.size()) return std::nullopt;
    char32_t c = lead & (length == 2 ? 0x1F : 0x0F);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 41 = 233, which is é.
      c = (c << 6) | (next & 0x3F);
    }
    bool found = false;
    for (std::size_t i = 0; i < platform::kCodePage437UpperHalf.size() && !found; ++i) {
      if (platform::kCodePage437UpperHalf[i] == c) {
        // The table starts at code 128, so the character at index 2 becomes byte 130.
        out.push_back(static_cast<char>(128 + i));
        found = true;
      }
    }
    if (!found) return std::nullopt;
    at += length;
  }
  return out;
}

bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value) {
  // Too short a text fails before value is touched; a wrong character fails later and leaves value
  // half read. Use value only after true.
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromCivil(int year, int month, int day) {
  // January and February count as the last months of the year before, so a leap day falls at the
  // very end of a year and shifts no other month.
  year -= month <= 2 ? 1 : 0;
  // Division rounds toward zero, so negative years are moved down first to land in the right
  // 400-year era.
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 gives the days before the month: 0 for March, 31 for
  // April, 61 for May.
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era has 146097 days. For 1970-01-01 the year is 1969, era 4, day of era 135080: 584388 +
  // 135080 - 719468 = 0.
  return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

std::optional<int> countOf(std::string_view text) {
  int value = 0;
  // Four characters at most, so the number cannot overflow an int. Leading zeros pass: "007" is 7.
  if (text.empty() || text.size() > 4) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts a minus sign and stops at the first character that is no digit, so both the
  // sign of the value and the end position need checking.
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > kMaxCount)
    return std::nullopt;
  return value;
}

bool plainText(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
  return true;
}

}  // namespace

std::string storedKey(std::string_view typed) { return cutAndTrimmed(typed, kKeyWidth); }
std::string storedName(std::string_view typed) { return cutAndTrimmed(typed, kNameWidth); }

// Gives local time with milliseconds and the zone's offset, in the form that stampMilliseconds
// reads back.
std::string journalStamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  char text[48];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff / 60;
  // The sign is taken off before hours and minutes are split: -210 minutes must come out as
  // "-03:30", with no second minus in front of the 30.
  const long shown = offset < 0 ? -offset : offset;
  char rest[64];
  std::snprintf(rest, sizeof rest, ".%03d%c%02ld:%02ld",
                static_cast<int>(milliseconds < 0 ? milliseconds + 1000 : milliseconds),
                offset < 0 ? '-' : '+', shown / 60, shown % 60);
  return std::string(text) + rest;
}

std::optional<std::int64_t> stampMilliseconds(std::string_view time) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length check comes first because the fixed positions below reach index 18, and at least
  // one character of zone must follow.
  if (time.size() < 20 || !digitsAt(time, 0, 4, year) || time[4] != '-' ||
      !digitsAt(time, 5, 2, month) || time[7] != '-' || !digitsAt(time, 8, 2, day) ||
      time[10] != 'T' || !digitsAt(time, 11, 2, hour) || time[13] != ':' ||
      !digitsAt(time, 14, 2, minute) || time[16] != ':' || !digitsAt(time, 17, 2, second))
    return std::nullopt;
  // A second of 60 is let through for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::size_t at = 19;
  int milliseconds = 0;
  if (at < time.size() && time[at] == '.') {
    ++at;
    const std::size_t start = at;
    while (at < time.size() && time[at] >= '0' && time[at] <= '9') {
      // Digits after the third are read but dropped: ".123456" counts as 123 milliseconds.
      if (at - start < 3) milliseconds = milliseconds * 10 + (time[at] - '0');
      ++at;
    }
    if (at == start || at - start > 9) return std::nullopt;
    // Short fractions are filled up to three digits: ".5" is read as 5 and becomes 500.
    for (std::size_t digits = at - start; digits < 3; ++digits) milliseconds *= 10;
  }
  int offsetMinutes = 0;
  if (at + 1 == time.size() && time[at] == 'Z') {
    at += 1;
  } else {
    int zoneHours = 0, zoneMinutes = 0;
    // The zone must be exactly the last six characters. That is tested first, so the reads after
    // it stay inside the text.
    if (at + 6 != time.size() || (time[at] != '+' && time[at] != '-') ||
        !digitsAt(time, at + 1, 2, zoneHours) || time[at + 3] != ':' ||
        !digitsAt(time, at + 4, 2, zoneMinutes) || zoneHours > 23 || zoneMinutes > 59)
      return std::nullopt;
    offsetMinutes = (zoneHours * 60 + zoneMinutes) * (time[at] == '-' ? -1 : 1);
  }
  // The offset is subtracted to reach UTC: 12:00 at +02:00 is 10:00. Stamps from different zones
  // can therefore be compared as plain numbers.
  const std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                               second - offsetMinutes * 60;
  return seconds * 1000 + milliseconds;
}

std::string newTestId() {
  std::random_device source;
  std::string id;
  constexpr char kHex[] = "0123456789abcdef";
  for (int word = 0; word < 4; ++word) {
    const std::uint32_t bits = source();
    // Eight hex digits from each of four words, highest first, make the 32 lowercase digits that
    // idBits demands.
    for (int nibble = 7; nibble >= 0; --nibble) id.push_back(kHex[(bits >> (nibble * 4)) & 15]);
  }
  return id;
}

std::string thisPlace() {
#ifdef __EMSCRIPTEN__
  return "browser";
#else
  std::string account;
  // An account without a passwd entry is named by its number, so the place still says who ran the
  // program.
  if (const struct passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name)
    account = entry->pw_name;
  else
    account = std::to_string(::geteuid());
  std::array<char, 256> host{};
  // One byte less than the array is offered, so the last zero stays even if a long host name is
  // cut without an end mark.
  if (::gethostname(host.data(), host.size() - 1) != 0) host[0] = '\0';
  std::string place = "desktop " + account + "@" + host.data();
  // Tabs and line ends would break the line.
  for (char& c : place)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return place;
#endif
}

// Packs the id into two 64-bit halves, digits 0 to 15 in the first. Capital letters are refused,
// so an id has just one spelling and equal bits mean equal text.
std::optional<std::pair<std::uint64_t, std::uint64_t>> idBits(std::string_view id) {
  if (id.size() != kIdLength) return std::nullopt;
  std::pair<std::uint64_t, std::uint64_t> bits{0, 0};
  for (std::size_t i = 0; i < kIdLength; ++i) {
    const char c = id[i];
    int nibble;
    if (c >= '0' && c <= '9')
      nibble = c - '0';
    else if (c >= 'a' && c <= 'f')
      nibble = c - 'a' + 10;
    else
      return std::nullopt;
    std::uint64_t& half = i < 16 ? bits.first : bits.second;
    half = (half << 4) | static_cast<std::uint64_t>(nibble);
  }
  return bits;
}

// Returns the reason a result may not be written, or an empty string when it may. The reason reads
// as the rest of a sentence.
std::string resultRefusal(const TestResult& result) {
  if (!stampMilliseconds(result.time)) return "the time is not a date and time with its zone";
  if (!idBits(result.id)) return "the id is not 32 lowercase hexadecimal digits";
  // Storing the texts again must change nothing; otherwise the pupil in the journal would differ
  // from the one in the record file.
  if (result.key != storedKey(result.key) || result.name != storedName(result.name))
    return "the student number and name are not as the record file stores them";
  if (result.name.empty()) return "there is no name";
  // A tab or line end inside a text would split the line into wrong fields when it is read back.
  if (!plainText(result.key) || !plainText(result.name) || !plainText(result.where))
    return "a text holds a control character";
  if (result.problems < 0 || result.problems > kMostTestProblems || result.right < 0 ||
      result.right > result.problems)
    return "the counts are not a test's (at most " + std::to_string(kMostTestProblems) +
           " problems, and no more right)";
  return "";
}

// Field order is shared with parseJournalLine, which reads by position; change both together.
// Nothing is checked here, as that is the work of resultRefusal.
std::string journalLine(const TestResult& result) {
  std::string line;
  line.reserve(128);
  line += result.time;
  line += '\t';
  line += result.id;
  line += '\t';
  line += toUtf8(result.key);
  line += '\t';
  line += toUtf8(result.name);
  line += '\t';
  line += std::to_string(result.problems);
  line += '\t';
  line += std::to_string(result.right);
  line += '\t';
  line += result.where;
  line += '\n';
  return line;
}

// On failure why holds the reason; on success it is left as it was.
std::optional<JournalEntry> parseJournalLine(std::string_view line, std::string& why) {
  // Lets a line that ended in CR LF pass, since the scanner cuts at the LF only.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::array<std::string_view, 7> fields;
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    // Tested before the store, so an eighth field never lands outside the array. An empty line
    // still counts as one field.
    if (count == fields.size()) {
      why = "it has more than 7 fields";
      return std::nullopt;
    }
    fields[count++] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (count != fields.size()) {
    why = "it has " + std::to_string(count) + " of the 7 fields";
    return std::nullopt;
  }
  // The last character of kJournalHeader is left out, as the line comes without its end. This must
  // precede the time check, and takeLine compares the reason word for word.
  if (line ==
      std::string_view(kJournalHeader).substr(0, std::string_view(kJournalHeader).size() - 1)) {
    why = "it is the header";
    return std::nullopt;
  }
  JournalEntry entry;
  const std::optional<std::int64_t> milliseconds = stampMilliseconds(fields[0]);
  if (!milliseconds) {
    why = "its time is not a date and time with its zone";
    return std::nullopt;
  }
  if (!idBits(fields[1])) {
    why = "its id is not 32 lowercase hexadecimal digits";
    return std::nullopt;
  }
  const std::optional<int> problems = countOf(fields[4]);
  const std::optional<int> right = countOf(fields[5]);
  // More right answers than problems is refused too, so 8 of 10 passes and 11 of 10 does not.
  if (!problems || !right || *right > *problems || *problems > kMostTestProblems) {
    why = "its counts are not a test's";
    return std::nullopt;
  }
  if (fields[3].empty()) {
    why = "it has no name";
    return std::nullopt;
  }
  entry.time = fields[0];
  entry.milliseconds = *milliseconds;
  entry.id = fields[1];
  entry.key = fields[2];
  entry.name = fields[3];
  entry.problems = *problems;
  entry.right = *right;
  entry.where = fields[6];
  return entry;
}

namespace {

constexpr std::string_view kRemoved = "removed";
constexpr std::string_view kRenamed = "renamed";

std::string markLine(const std::string& time, std::string_view kind, std::string_view key,
                     std::string_view name, std::string_view newName, const std::string& where) {
  std::string line = time;
  line += '\t';
  line += kind;
  line += '\t';
  line += toUtf8(key);
  line += '\t';
  line += toUtf8(name);
  line += '\t';
  line += toUtf8(newName);
  // Two tabs leave the sixth field empty, so a mark has seven fields like a result, with the place
  // last. A removal has an empty fifth field as well.
  line += "\t\t";
  line += where;
  line += '\n';
  return line;
}

// A kind of line where a test has its id: a word of small letters, never as
// long as an id.
bool isKindWord(std::string_view field) {
  return !field.empty() && field.size() < kIdLength &&
         std::all_of(field.begin(), field.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::string removalLine(const std::string& time, std::string_view key, std::string_view name,
                        const std::string& where) {
  return markLine(time, kRemoved, key, name, "", where);
}

std::string renameLine(const std::string& time, std::string_view key, std::string_view name,
                       std::string_view newName, const std::string& where) {
  return markLine(time, kRenamed, key, name, newName, where);
}

// Nothing returned has two meanings: with why empty the line is no mark at all, with why filled it
// is a mark that cannot be used. JournalScanner::takeLine depends on the difference to report the
// fitting reason.
std::optional<JournalMark> parseJournalMark(std::string_view line, std::string& why) {
  why.clear();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  if (fields.size() < 2 || !isKindWord(fields[1])) return std::nullopt;
  const std::string_view kind = fields[1];
  // An unknown kind is reported by name before its fields are counted, since another kind may have
  // another number of them.
  if (kind != kRemoved && kind != kRenamed) {
    why = "it is of a kind of line this version does not know (\"" + std::string(kind) + "\")";
    return std::nullopt;
  }
  if (fields.size() != 7) {
    why = "it is a line of the kind \"" + std::string(kind) + "\" with " +
          std::to_string(fields.size()) + " of the 7 fields";
    return std::nullopt;
  }
  if (!stampMilliseconds(fields[0])) {
    why = "its time is not a date and time with its zone";
    return std::nullopt;
  }
  const bool renamed = kind == kRenamed;
  // The middle test refuses both a renaming without a new name and a removal that has one.
  if (fields[3].empty() || fields[4].empty() == renamed || !fields[5].empty()) {
    why = renamed ? "it names no pupil, or no new name" : "it names no pupil";
    return std::nullopt;
  }
  JournalMark mark;
  mark.kind = renamed ? JournalMark::Kind::Renamed : JournalMark::Kind::Removed;
  mark.time = fields[0];
  mark.key = fields[2];
  mark.name = fields[3];
  mark.newName = fields[4];
  mark.where = fields[6];
  return mark;
}

TestResult resultOf(const JournalEntry& entry) {
  TestResult result;
  result.time = entry.time;
  result.id = entry.id;
  // Text with a character outside the code page is kept as the UTF-8 it was, so the pupil does not
  // lose the name.
  result.key = toCodePage437(entry.key).value_or(std::string(entry.key));
  result.name = toCodePage437(entry.name).value_or(std::string(entry.name));
  result.problems = entry.problems;
  result.right = entry.right;
  result.where = entry.where;
  return result;
}

// The tab keeps key and name apart: "1" with "2x" and "12" with "x" would otherwise be the same
// pupil.
std::string pupilOf(const JournalEntry& entry) {
  std::string pupil;
  pupil.reserve(entry.key.size() + entry.name.size() + 1);
  pupil += entry.key;
  pupil += '\t';
  pupil += entry.name;
  return pupil;
}

std::string pupilOf(const TestResult& result) { return pupilOf(result.key, result.name); }

// Key and name come in code page 437 and are converted, so the outcome matches the one made from a
// journal entry, which is UTF-8 already.
std::string pupilOf(std::string_view key, std::string_view name) {
  return toUtf8(key) + '\t' + toUtf8(name);
}

void JournalScanner::takeLine(std::string_view line, std::size_t length) {
  std::string why;
  std::string markWhy;
  // Length comes first, because line may hold only the beginning of an overlong line while length
  // is its true size.
  if (length > kMaxLine) {
    fault_(line_, "it is " + std::to_string(length) + " bytes long, longer than any result");
  } else if (const std::optional<JournalEntry> entry = parseJournalLine(line, why)) {
    take_(*entry, line_);
  } else if (why == "it is the header") {
    if (line_ != 1) fault_(line_, why);
  } else if (const std::optional<JournalMark> mark = parseJournalMark(line, markWhy)) {
    // Without a handler from onMark, a good mark is passed over and is no fault.
    if (mark_) mark_(*mark, line_);
  } else {
    fault_(line_, markWhy.empty() ? why : markWhy);
  }
  // Counted whatever became of the line, so faults and callbacks name the line's true place in the
  // file.
  ++line_;
}

void JournalScanner::feed(std::string_view bytes) {
  // Offset of this block's first byte, taken before fed_ moves on; whole_ is worked out from it.
  const std::uint64_t base = fed_;
  fed_ += bytes.size();
  // Only up to what a line may be is kept: a longer one is named by its length.
  const auto keep = [this](std::string_view part) {
    restLength_ += part.size();
    // rest_ stops at 4097 bytes, one more than a line may have, while restLength_ goes on
    // counting.
    if (rest_.size() <= kMaxLine) rest_.append(part.substr(0, kMaxLine + 1 - rest_.size()));
  };
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) {
      keep(bytes.substr(at));
      return;
    }
    // With nothing carried over, the line is taken straight from the block; otherwise its end is
    // first joined to the kept part.
    if (restLength_ == 0) {
      takeLine(bytes.substr(at, end - at), end - at);
    } else {
      keep(bytes.substr(at, end - at));
      takeLine(rest_, restLength_);
      rest_.clear();
      restLength_ = 0;
    }
    // Counts the bytes up to and including the last line end: after "ab\ncd" it is 3, and "cd"
    // waits in rest_.
    whole_ = base + end + 1;
    at = end + 1;
  }
}

// Call it once no more bytes will come. A last line without its end is reported even if its fields
// look complete, because a cut number can still read as a number.
void JournalScanner::finish() {
  if (restLength_ == 0) return;
  fault_(line_, "it is cut short (no end of line): a write that never finished, not a result");
  rest_.clear();
  restLength_ = 0;
}

// Reads from an offset of its own, so the descriptor's position does not move. It does not call
// finish(), which is left to the caller. After a read error, the lines already handed on stay
// handed on.
bool scanJournalFile(int fd, off_t from, JournalScanner& scanner) {
  std::vector<char> buffer(1 << 20);
  off_t at = from;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
    // A signal interrupted the read before it got anything; the same offset is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    scanner.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    at += got;
  }
}

bool JournalIndex::note(const JournalEntry& entry) {
  const auto bits = idBits(entry.id);
  // False for a malformed id or one already seen, so a test that stands in the journal twice
  // counts once.
  if (!bits || !ids.insert(*bits).second) return false;
  // Kept between calls so that its memory is used again for the next entry.
  thread_local std::string pupil;
  pupil.assign(entry.key);
  pupil += '\t';
  pupil.append(entry.name);
  const auto found = latest.find(std::string_view(pupil));
  // The newest time wins whatever the order of the lines, so an older test added late does not set
  // a pupil back.
  if (found == latest.end())
    latest.emplace(pupil, entry.milliseconds);
  else if (entry.milliseconds > found->second)
    found->second = entry.milliseconds;
  return true;
}

// Takes the pupil out of latest but leaves ids alone: a removed test stays known, and planAppend
// will not write it a second time.
void JournalIndex::mark(const JournalMark& mark) {
  const std::string pupil = std::string(mark.key) + '\t' + std::string(mark.name);
  const auto found = latest.find(std::string_view(pupil));
  if (found == latest.end()) return;
  // Copied before the erase, which makes found invalid.
  const std::int64_t milliseconds = found->second;
  latest.erase(found);
  if (mark.kind != JournalMark::Kind::Renamed) return;
  const std::string renamed = std::string(mark.key) + '\t' + std::string(mark.newName);
  const auto [there, made] = latest.emplace(renamed, milliseconds);
  // The new name may already belong to a pupil; the later of the two times is kept.
  if (!made) there->second = std::max(there->second, milliseconds);
}

std::string drillDigits(int problems, int right) {
  std::string digits(32, '0');
  const auto put = [&](std::size_t at, int value) {
    digits[at] = static_cast<char>('0' + (value / 10) % 10);
    digits[at + 1] = static_cast<char>('0' + value % 10);
  };
  // Problems go to places 16 and 17, right answers to 18 and 19. For 10 and 8 that is sixteen
  // zeros, "1008" and twelve zeros.
  put(16, problems);
  put(18, right);
  return digits;
}

// Ids are not looked at here, so an entry given twice is counted twice. Pupils stand in the order
// of their first entry.
void JournalSummary::add(const JournalEntry& entry) {
  ++tests_;
  thread_local std::string pupil;
  pupil.assign(entry.key);
  pupil += '\t';
  pupil.append(entry.name);
  auto found = place_.find(std::string_view(pupil));
  if (found == place_.end()) {
    // The size before push_back is the place the new pupil will get.
    found = place_.emplace(pupil, pupils_.size()).first;
    PupilTests first;
    const TestResult result = resultOf(entry);
    first.key = result.key;
    first.name = result.name;
    first.milliseconds = entry.milliseconds;
    pupils_.push_back(std::move(first));
  }
  PupilTests& tests = pupils_[found->second];
  tests.tests += 1;
  // With equal times the entry that comes later wins, as planAppend also has it.
  if (entry.milliseconds >= tests.milliseconds || tests.tests == 1) {
    tests.milliseconds = entry.milliseconds;
    tests.time.assign(entry.time);
    tests.problems = entry.problems;
    tests.right = entry.right;
  }
}

void JournalSummary::mark(const JournalMark& mark) {
  const std::string pupil = std::string(mark.key) + '\t' + std::string(mark.name);
  const auto found = place_.find(std::string_view(pupil));
  if (found == place_.end()) return;
  std::size_t at = found->second;
  // Those after a pupil taken out move up, as the records do.
  const auto takeOut = [this](std::size_t gone) {
    pupils_.erase(pupils_.begin() + static_cast<std::ptrdiff_t>(gone));
    for (auto it = place_.begin(); it != place_.end();) {
      // Places must keep matching pupils_: with place 1 gone, place 2 becomes 1 and place 0 stays.
      if (it->second == gone) {
        it = place_.erase(it);
        continue;
      }
      if (it->second > gone) --it->second;
      ++it;
    }
  };
  if (mark.kind == JournalMark::Kind::Removed) {
    takeOut(at);
    return;
  }
  const std::string renamed = std::string(mark.key) + '\t' + std::string(mark.newName);
  // Without this return the pupil would be found below as the other one, added to itself and taken
  // out.
  if (renamed == pupil) return;
  // A pupil of that name already (kept before a record of theirs went): one
  // pupil now, in the renamed one's place, with both their tests.
  if (const auto other = place_.find(std::string_view(renamed)); other != place_.end()) {
    const PupilTests& theirs = pupils_[other->second];
    PupilTests& ours = pupils_[at];
    ours.tests += theirs.tests;
    // Test counts add up, but the last result is the newer of the two; at equal times the renamed
    // pupil's own stays.
    if (theirs.milliseconds > ours.milliseconds) {
      ours.milliseconds = theirs.milliseconds;
      ours.time = theirs.time;
      ours.problems = theirs.problems;
      ours.right = theirs.right;
    }
    // Copied because takeOut erases the map entry that other points to.
    const std::size_t gone = other->second;
    takeOut(gone);
    // The renamed pupil moved up if the other stood before it: with 0 gone, place 2 is now 1.
    if (gone < at) --at;
  }
  place_.erase(place_.find(std::string_view(pupil)));
  place_.emplace(renamed, at);
  // The map uses the UTF-8 name, the pupil's record the code page one.
  pupils_[at].name = toCodePage437(mark.newName).value_or(std::string(mark.newName));
}

// Takes key and name in code page 437. The pointer leads into pupils_, so do not keep it across
// add or mark.
const PupilTests* JournalSummary::find(std::string_view key, std::string_view name) const {
  const auto found = place_.find(std::string_view(pupilOf(key, name)));
  return found == place_.end() ? nullptr : &pupils_[found->second];
}

std::string JournalSummary::records() const {
  std::string records;
  records.reserve(pupils_.size() * 54);
  for (const PupilTests& pupil : pupils_) {
    std::string record = pupil.key;
    // resize pads short texts and cuts long ones, so each field keeps its fixed place; the records
    // follow each other with no separator.
    record.resize(kKeyWidth, ' ');
    record += pupil.name;
    record.resize(kKeyWidth + kNameWidth, ' ');
    records += record + drillDigits(pupil.problems, pupil.right);
  }
  return records;
}

JournalIndex indexJournal(std::string_view text) {
  JournalIndex index;
  JournalScanner scanner([&index](const JournalEntry& entry, long) { index.note(entry); },
                         [](long, const std::string&) {});
  // Set before feed, or the marks in the text would be passed over.
  scanner.onMark([&index](const JournalMark& mark, long) { index.mark(mark); });
  scanner.feed(text);
  // finish() is not called, so an unfinished last line is neither noted nor counted: scanned is
  // where it starts, and nextLine is its number.
  index.scanned = scanner.wholeBytes();
  index.nextLine = scanner.nextLine();
  return index;
}

// Changes the index as it goes, so a later result in the batch is judged against the earlier ones.
// The index is thus ahead of the file until the planned lines are written.
JournalAppend planAppend(JournalIndex& index, std::span<const TestResult> results) {
  JournalAppend plan;
  JournalScanner own([&index](const JournalEntry& entry, long) { index.note(entry); },
                     [](long, const std::string&) {});
  for (const TestResult& result : results) {
    const std::string pupil = pupilOf(result);
    const auto before = index.latest.find(std::string_view(pupil));
    const std::int64_t milliseconds = stampMilliseconds(result.time).value_or(0);
    // One answer for each result, in their order, even for those that get no line. It must be
    // worked out before own.feed notes the result and moves the pupil's latest time.
    plan.newest.push_back(before == index.latest.end() || milliseconds >= before->second);
    const auto bits = idBits(result.id);
    // A test already in the journal, or earlier in this batch, is not written again, so sending
    // the same results twice adds nothing.
    if (bits && index.ids.count(*bits) != 0) continue;
    const std::string line = journalLine(result);
    // The line goes through the scanner, so the index learns just what a reading of the file would
    // give it.
    own.feed(line);
    plan.lines += line;
    ++plan.lineCount;
  }
  return plan;
}

}  // namespace kit
