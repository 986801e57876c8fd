/*
 * Judges, from bytes alone, what a signed-in pupil may see and write, and folds finished tests
 * into a record file held in a string. Nothing is kept between calls except one constant
 * placeholder record, and an Outcome left at its default status of 200 means yes. A record to be
 * written needs recordRefusal first and placeRefusal after it, since the second indexes by a
 * number whose lower bound only the first has checked. A result goes through resultOfLine, which
 * gives the TestResult that keepResults then works into the bytes.
 */
#include "server/record_rules.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "classfiles/records.h"
#include "kit/console.h"
#include "kit/record_layout.h"

namespace server {

namespace {

// Longer than any field it fills: a key or name past this is no pupil's.
constexpr std::size_t kMaxTyped = 40;

// A place no pupil's record can take: no typed key or name holds a NUL.
const std::string& placeHolder() {
  // The NULs match nobody because pupilRefusal turns away control characters. The length must stay
  // that of a whole record, or recordsSeenBy would shift the records after it.
  static const std::string record =
      std::string(kit::kKeyWidth + kit::kNameWidth, '\0') + std::string(kit::kProgressDigits, '0');
  return record;
}

// Wrapping the record in a file of one leaves the matching to findStudent, so this answer cannot
// drift from the lookups in placeRefusal and keepResults.
bool belongsTo(const classfiles::StudentRecord& record, const Pupil& pupil) {
  classfiles::RecordFile one;
  one.records.push_back(record);
  return classfiles::findStudent(one, pupil.key, pupil.name) != nullptr;
}

Outcome refused(int status, std::string reason) { return {status, std::move(reason)}; }

}  // namespace

std::string pupilRefusal(const Pupil& pupil) {
  for (const std::string* field : {&pupil.key, &pupil.name}) {
    if (field->empty() || field->size() > kMaxTyped)
      return "a student number and a name of 1 to " + std::to_string(kMaxTyped) +
             " characters are needed";
    // The cast keeps code page 437's letters above 127 from counting as negative and so as control
    // characters.
    for (char c : *field)
      if (static_cast<unsigned char>(c) < 32 || c == 127)
        return "a student number or name holds a control character";
  }
  // front() needs a character to be there: the loop above has already returned for an empty key or
  // name.
  if (pupil.key.front() == ' ' || pupil.name.front() == ' ')
    return "a student number or name starts with a blank";
  return "";
}

std::string recordsSeenBy(const Pupil* pupil, std::string_view whole) {
  const classfiles::RecordFile file = classfiles::parseRecordFile(whole);
  std::string bytes(whole);
  for (const classfiles::StudentRecord& record : file.records) {
    if (pupil != nullptr && belongsTo(record, *pupil)) continue;
    // Records count from 1, so record 3 starts at twice the record length. The parsed file was
    // made from `whole`, and only the copy is changed, so the loop's records stay as they were
    // read.
    bytes.replace(static_cast<std::size_t>(record.number - 1) * kit::kRecordLength,
                  kit::kRecordLength, placeHolder());
  }
  return bytes;
}

Outcome recordRefusal(const Pupil& pupil, long number, std::string_view record) {
  if (record.size() != static_cast<std::size_t>(kit::kRecordLength))
    return refused(400, "a record is " + std::to_string(kit::kRecordLength) + " bytes, not " +
                            std::to_string(record.size()));
  std::string problem;
  const std::optional<classfiles::StudentRecord> parsed =
      classfiles::parseRecord(record, static_cast<int>(number), problem);
  if (!parsed) return refused(400, problem);
  // A record can parse and still carry damage, so both answers are looked at before its key and
  // name are compared.
  if (!parsed->damage.empty()) return refused(400, "the record is damaged: " + parsed->damage);
  if (!belongsTo(*parsed, pupil)) return refused(403, "the record is not the signed-in pupil's");
  if (number < 1 || number > kit::kMaxRecords)
    return refused(409, "there is no record number " + std::to_string(number));
  return {};
}

// With 3 records in the file, number 5 is past the end, 4 is an append, and 1 to 3 must be the
// pupil's own. Expects a number of at least 1.
Outcome placeRefusal(const Pupil& pupil, long number, std::string_view whole) {
  const classfiles::RecordFile file = classfiles::parseRecordFile(whole);
  const long count = static_cast<long>(file.records.size());
  if (number > count + 1)
    return refused(409, "record " + std::to_string(number) + " is past the end: the file holds " +
                            std::to_string(count) + " records");
  const classfiles::StudentRecord* own = classfiles::findStudent(file, pupil.key, pupil.name);
  if (number <= count && !belongsTo(file.records[static_cast<std::size_t>(number - 1)], pupil)) {
    // A pupil with no record yet who meant to append: another pupil's
    // browser appended first, and the page tries again after the last.
    if (own == nullptr)
      return refused(409, "record " + std::to_string(number) +
                              " is another pupil's; the file now holds " + std::to_string(count) +
                              " records");
    return refused(403, "record " + std::to_string(number) + " is another pupil's");
  }
  // An append by a pupil who has a record would give them two, so the answer names the one to
  // write instead.
  if (number == count + 1 && own != nullptr)
    return refused(409, "the pupil's record is record " + std::to_string(own->number));
  return {};
}

// `result` is filled before the last checks, so it may be used only when the status is 200. The
// place is settled before resultRefusal sees it: "desktop " with nothing after its 8 characters
// becomes "browser".
Outcome resultOfLine(const Pupil& pupil, std::string_view line, kit::TestResult& result) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::string why;
  const std::optional<kit::JournalEntry> entry = kit::parseJournalLine(line, why);
  if (!entry) return refused(400, "the result is not a line of the journal: " + why);
  result = kit::resultOf(*entry);
  // A desktop drill saving through the server names its account and machine
  // as it would in the class folder; whatever else a client says, a browser.
  if (!result.where.starts_with("desktop ") || result.where.size() <= 8) result.where = "browser";
  if (const std::string refusal = kit::resultRefusal(result); !refusal.empty())
    return refused(400, "the result cannot be kept: " + refusal);
  // The pupil's key and name are as typed, the result's as stored, so the typed ones are brought
  // to the stored form before comparing.
  if (result.key != kit::storedKey(pupil.key) || result.name != kit::storedName(pupil.name))
    return refused(403, "the result is not the signed-in pupil's");
  return {};
}

Outcome userFileRefusal(const Pupil& pupil, std::string_view bytes) {
  if (bytes != kit::textFileLine(pupil.key, pupil.name))
    return refused(400, "user.dat holds the signed-in pupil's line only");
  return {};
}

// `newest` must be as long as `results`. Each pass looks its pupil up afresh, because adding a
// record may move the ones found before.
std::vector<std::pair<long, std::string>> keepResults(std::string& whole,
                                                      std::span<const kit::TestResult> results,
                                                      const std::vector<bool>& newest) {
  classfiles::RecordFile file = classfiles::parseRecordFile(whole);
  std::vector<std::pair<long, std::string>> changed;
  const std::size_t countsAt = classfiles::kKeyWidth + classfiles::kNameWidth;
  // Where the drill's digits start within a record; less countsAt, it is where the same group
  // starts within `digits`.
  const std::size_t drillAt = countsAt + kit::kGroupDigits * kit::kDrillGroup;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const kit::TestResult& result = results[i];
    const std::string digits = kit::drillDigits(result.problems, result.right);
    const classfiles::StudentRecord* own = classfiles::findStudent(file, result.key, result.name);
    long number;
    if (own == nullptr) {
      // Whole records only: a part of one at the end is taken over, as the drill does.
      number = static_cast<long>(whole.size() / kit::kRecordLength) + 1;
      std::string record = result.key;
      record.resize(classfiles::kKeyWidth, ' ');
      record += result.name;
      record.resize(countsAt, ' ');
      // A new pupil whose result is not the newest still gets a record, with all counts zero.
      record += newest[i] ? digits : std::string(kit::kProgressDigits, '0');
      // With two whole records and part of a third, the number is 3 and the part is cut off here
      // before the new record goes on.
      whole.resize(static_cast<std::size_t>(number - 1) * kit::kRecordLength);
      whole += record;
      classfiles::StudentRecord added;
      added.number = static_cast<int>(number);
      added.key = result.key;
      added.name = result.name;
      // Only number, key and name are filled in: the loop takes the record's other bytes from
      // `whole`, never from here.
      file.records.push_back(added);
    } else {
      number = own->number;
      if (!newest[i]) continue;
      // The drill's group only: whatever else the record holds stays.
      whole.replace(static_cast<std::size_t>(number - 1) * kit::kRecordLength + drillAt, 4,
                    digits.substr(drillAt - countsAt, 4));
    }
    const std::string record =
        whole.substr(static_cast<std::size_t>(number - 1) * kit::kRecordLength, kit::kRecordLength);
    // Results touching records 5, 2 and 5 again give back 5 then 2, with 5 holding its bytes after
    // the last change.
    const auto same = std::find_if(changed.begin(), changed.end(),
                                   [number](const auto& each) { return each.first == number; });
    if (same != changed.end())
      same->second = record;
    else
      changed.emplace_back(number, record);
  }
  return changed;
}

}  // namespace server
