#include "server/class_records.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "classfiles/records.h"
#include "kit/console.h"
#include "platform/data_folder.h"

namespace server {

namespace {

// Longer than any field it fills: a key or name past this is no pupil's.
constexpr std::size_t kMaxTyped = 40;

// A place no pupil's record can take: no typed key or name holds a NUL.
const std::string& placeHolder() {
  static const std::string record =
      std::string(kit::kKeyWidth + kit::kNameWidth, '\0') + std::string(kit::kProgressDigits, '0');
  return record;
}

bool belongsTo(const classfiles::StudentRecord& record, const Pupil& pupil) {
  classfiles::RecordFile one;
  one.records.push_back(record);
  return classfiles::findStudent(one, pupil.key, pupil.name) != nullptr;
}

// The whole records of the open record file, byte for byte.
std::string wholeRecords(kit::Console& console) {
  const long count = console.fileLength() / kit::kRecordLength;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(count) * kit::kRecordLength);
  for (long number = 1; number <= count; ++number)
    bytes += console.readRecord(static_cast<double>(number));
  return bytes;
}

Outcome refused(int status, std::string reason) { return {status, std::move(reason)}; }

}  // namespace

std::string pupilRefusal(const Pupil& pupil) {
  for (const std::string* field : {&pupil.key, &pupil.name}) {
    if (field->empty() || field->size() > kMaxTyped)
      return "a student number and a name of 1 to " + std::to_string(kMaxTyped) +
             " characters are needed";
    for (char c : *field)
      if (static_cast<unsigned char>(c) < 32 || c == 127)
        return "a student number or name holds a control character";
  }
  if (pupil.key.front() == ' ' || pupil.name.front() == ' ')
    return "a student number or name starts with a blank";
  return "";
}

Outcome ClassRecords::viewFor(const Pupil* pupil, std::string& bytes) {
  bytes.clear();
  if (const auto reached = folder_.reach(); !reached) return refused(503, reached.reason());
  // Looking makes no file: a teacher may point the server at a lab's folder.
  struct stat status {};
  if (::fstatat(folder_.fd(), platform::kRecordFileName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT)
      return refused(503, std::string("the record file cannot be read: ") + std::strerror(errno));
    // No test taken yet, unless the folder went in the meantime.
    if (const auto reached = folder_.reach(); !reached) return refused(503, reached.reason());
    return {};
  }
  try {
    auto console = std::make_unique<kit::Console>(device_);
    console->openRecordFile(platform::kRecordFileName, kit::kRecordLength);
    const std::string whole = wholeRecords(*console);
    console->closeFile();
    const classfiles::RecordFile file = classfiles::parseRecordFile(whole);
    bytes = whole;
    for (const classfiles::StudentRecord& record : file.records) {
      if (pupil != nullptr && belongsTo(record, *pupil)) continue;
      bytes.replace(static_cast<std::size_t>(record.number - 1) * kit::kRecordLength,
                    kit::kRecordLength, placeHolder());
    }
    return {};
  } catch (const kit::FileError& fault) {
    bytes.clear();
    return refused(503, fault.what());
  }
}

Outcome ClassRecords::writeRecord(const Pupil& pupil, long number, std::string_view record) {
  if (record.size() != static_cast<std::size_t>(kit::kRecordLength))
    return refused(400, "a record is " + std::to_string(kit::kRecordLength) + " bytes, not " +
                            std::to_string(record.size()));
  std::string problem;
  const std::optional<classfiles::StudentRecord> parsed =
      classfiles::parseRecord(record, static_cast<int>(number), problem);
  if (!parsed) return refused(400, problem);
  if (!parsed->damage.empty()) return refused(400, "the record is damaged: " + parsed->damage);
  if (!belongsTo(*parsed, pupil)) return refused(403, "the record is not the signed-in pupil's");
  if (number < 1 || number > kit::kMaxRecords)
    return refused(409, "there is no record number " + std::to_string(number));
  if (const auto reached = folder_.reach(); !reached) return refused(503, reached.reason());
  try {
    auto console = std::make_unique<kit::Console>(device_);
    console->openRecordFile(platform::kRecordFileName, kit::kRecordLength);
    const classfiles::RecordFile file = classfiles::parseRecordFile(wholeRecords(*console));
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
    if (number == count + 1 && own != nullptr)
      return refused(409, "the pupil's record is record " + std::to_string(own->number));
    console->writeRecord(static_cast<double>(number), record);
    console->closeFile();
    return {};
  } catch (const kit::FileError& fault) {
    return refused(503, fault.what());
  }
}

Outcome ClassRecords::keepResult(const Pupil& pupil, std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::string why;
  const std::optional<kit::JournalEntry> entry = kit::parseJournalLine(line, why);
  if (!entry) return refused(400, "the result is not a line of the journal: " + why);
  Waiting mine{kit::resultOf(*entry), pupil, {}, false};
  // A desktop drill saving through the server names its account and machine
  // as it would in the class folder; whatever else a client says, a browser.
  if (!mine.result.where.starts_with("desktop ") || mine.result.where.size() <= 8)
    mine.result.where = "browser";
  if (const std::string refusal = kit::resultRefusal(mine.result); !refusal.empty())
    return refused(400, "the result cannot be kept: " + refusal);
  if (mine.result.key != kit::storedKey(pupil.key) ||
      mine.result.name != kit::storedName(pupil.name))
    return refused(403, "the result is not the signed-in pupil's");

  std::unique_lock held(waitingHeld_);
  waiting_.push_back(&mine);
  while (!mine.done) {
    if (writing_) {
      written_.wait(held);
      continue;
    }
    writing_ = true;
    const std::vector<Waiting*> batch(waiting_.begin(), waiting_.end());
    waiting_.clear();
    held.unlock();
    keepTogether(batch);
    held.lock();
    for (Waiting* each : batch) each->done = true;
    writing_ = false;
    written_.notify_all();
  }
  return mine.outcome;
}

void ClassRecords::keepTogether(const std::vector<Waiting*>& batch) {
  if (const auto reached = folder_.reach(); !reached) {
    for (Waiting* each : batch) each->outcome = refused(503, reached.reason());
    return;
  }
  try {
    auto console = std::make_unique<kit::Console>(device_);
    console->openRecordFile(platform::kRecordFileName, kit::kRecordLength);
    std::string whole = wholeRecords(*console);
    classfiles::RecordFile file = classfiles::parseRecordFile(whole);
    std::vector<kit::TestResult> results;
    for (const Waiting* each : batch) results.push_back(each->result);
    const std::vector<bool> newest = console->appendResults(
        platform::journalNameFor(platform::kRecordFileName), results, &journal_);
    // Each result's record, in the order they came: a pupil with none yet
    // gets one after the last, and a later result of theirs finds it.
    std::vector<std::pair<long, std::string>> changed;
    const std::size_t countsAt = classfiles::kKeyWidth + classfiles::kNameWidth;
    const std::size_t drillAt = countsAt + kit::kGroupDigits * kit::kDrillGroup;
    for (std::size_t i = 0; i < batch.size(); ++i) {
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
        record += newest[i] ? digits : std::string(kit::kProgressDigits, '0');
        whole.resize(static_cast<std::size_t>(number - 1) * kit::kRecordLength);
        whole += record;
        classfiles::StudentRecord added;
        added.number = static_cast<int>(number);
        added.key = result.key;
        added.name = result.name;
        file.records.push_back(added);
      } else {
        number = own->number;
        if (!newest[i]) continue;
        // The drill's group only: whatever else the record holds stays.
        whole.replace(static_cast<std::size_t>(number - 1) * kit::kRecordLength + drillAt, 4,
                      digits.substr(drillAt - countsAt, 4));
      }
      const std::string record = whole.substr(
          static_cast<std::size_t>(number - 1) * kit::kRecordLength, kit::kRecordLength);
      const auto same = std::find_if(changed.begin(), changed.end(),
                                     [number](const auto& each) { return each.first == number; });
      if (same != changed.end())
        same->second = record;
      else
        changed.emplace_back(number, record);
    }
    console->writeRecords(changed);
    console->closeFile();
  } catch (const kit::FileError& fault) {
    for (Waiting* each : batch) each->outcome = refused(503, fault.what());
  } catch (const std::exception& fault) {
    // Whatever else went wrong, the results that waited get an answer, and
    // the next ones a writer.
    for (Waiting* each : batch) each->outcome = refused(500, fault.what());
  }
}

Outcome ClassRecords::writeUserFile(const Pupil& pupil, std::string_view bytes) {
  if (bytes != kit::textFileLine(pupil.key, pupil.name))
    return refused(400, "user.dat holds the signed-in pupil's line only");
  if (const auto reached = folder_.reach(); !reached) return refused(503, reached.reason());
  try {
    auto console = std::make_unique<kit::Console>(device_);
    console->openTextFileForWriting(platform::kUserFileName);
    console->writeTextLine(pupil.key, pupil.name);
    console->closeFile();
    return {};
  } catch (const kit::FileError& fault) {
    return refused(503, fault.what());
  }
}

}  // namespace server
