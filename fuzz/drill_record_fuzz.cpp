// Any bytes as the drill's student record file, with a student whose key and
// name come from the input too. The input is
//
//   key length (u8, taken mod 20), the key; name length (u8, mod 10), the name
//   the rest: the record file
//
// Loading finds the student or appends a record after the whole ones;
// either way no whole record of someone else changes, and saving rewrites
// only the student's record, in digits.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "kit/console.h"
#include "kit/shared_block.h"
#include "mixdrill/drill.h"
#include "platform/class_folder.h"
#include "platform/data_folder.h"
#include "tests/machine.h"

namespace {

constexpr std::size_t kRecord = kit::kRecordLength;

std::string_view takeText(std::string_view& input, std::size_t modulus) {
  if (input.empty()) return {};
  const std::size_t length = static_cast<unsigned char>(input[0]) % modulus;
  input.remove_prefix(1);
  const std::string_view text = input.substr(0, length);
  input.remove_prefix(text.size());
  return text;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The whole records of `before` other than number `kept` (from 1) are in
// `after` unchanged.
void checkOthersKept(const std::string& before, const std::string& after, std::size_t kept) {
  for (std::size_t n = 1; n * kRecord <= before.size(); ++n) {
    if (n == kept) continue;
    if (after.compare((n - 1) * kRecord, kRecord, before, (n - 1) * kRecord, kRecord) != 0) {
      fuzzing::fault("another student's record changed");
    }
  }
}

void checkOwnRecord(const std::string& file, std::size_t number, std::string_view key,
                    std::string_view name) {
  if (number == 0 || number * kRecord > file.size())
    fuzzing::fault("the record is not in the file");
  const std::string_view record = std::string_view(file).substr((number - 1) * kRecord, kRecord);
  if (trimmed(record.substr(0, mixdrill::kKeyWidth)) !=
          trimmed(key.substr(0, mixdrill::kKeyWidth)) ||
      trimmed(record.substr(mixdrill::kKeyWidth, mixdrill::kNameWidth)) !=
          trimmed(name.substr(0, mixdrill::kNameWidth))) {
    fuzzing::fault("the record found or written is not the student's");
  }
}

}  // namespace

std::filesystem::path folder;
namespace {
std::optional<platform::ClassFolder> classFolder;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = fuzzing::makeTempFolder("drill-record-fuzz");
  classFolder.emplace(*platform::ClassFolder::open(folder));
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string key(takeText(input, 20));
  const std::string name(takeText(input, 10));
  const std::string before(input);
  fuzzing::writeWholeFile(folder / platform::kRecordFileName, before);

  testing_machine::HeadlessDevice device;
  device.folder = &*classFolder;
  kit::SharedBlock block;
  mixdrill::Drill drill(device, block);
  drill.studentKey = key;
  drill.studentName = name;
  drill.recordFileName = platform::kRecordFileName;

  try {
    drill.loadStudentRecord();
  } catch (const kit::FileError&) {
    return 0;
  }
  for (const std::string& scratch : block.recordScratch) {
    if (!scratch.empty()) fuzzing::fault("loading left the scratch texts filled");
  }
  const std::string loaded = fuzzing::readWholeFile(folder / platform::kRecordFileName);
  if (drill.recordNumber < 1) fuzzing::fault("record number not from 1");
  const auto number = static_cast<std::size_t>(drill.recordNumber);
  checkOthersKept(before, loaded, number);
  if (loaded.size() != before.size() && loaded.size() != (before.size() / kRecord + 1) * kRecord) {
    fuzzing::fault("loading changed the file by more than one new record");
  }
  checkOwnRecord(loaded, number, key, name);

  try {
    drill.saveStudentRecord();
  } catch (const kit::FileError&) {
    return 0;
  }
  const std::string saved = fuzzing::readWholeFile(folder / platform::kRecordFileName);
  if (saved.size() != loaded.size()) fuzzing::fault("saving changed the file's length");
  checkOthersKept(loaded, saved, number);
  checkOwnRecord(saved, number, key, name);
  const std::string_view digits = std::string_view(saved).substr(
      (number - 1) * kRecord + mixdrill::kKeyWidth + mixdrill::kNameWidth,
      mixdrill::kProgressDigits);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) {
    fuzzing::fault("saving wrote a progress field that is not digits");
  }
  return 0;
}
