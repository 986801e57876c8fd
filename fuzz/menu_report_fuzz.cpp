// Any bytes as the record file the launcher reads for the progress screen and
// the teacher's report. Every whole record is taken (sound, or marked as
// damaged), a part record at the end is a problem, and both reports are UTF-8
// whatever bytes the file holds.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "classfiles/records.h"
#include "fuzz/support.h"
#include "kit/console.h"
#include "kit/shared_block.h"
#include "platform/data_folder.h"

namespace {

// At namespace scope because the exit handler below can capture nothing; every input reuses this
// one folder.
std::filesystem::path folder;

// Takes each sequence's length from the high bits of its lead byte, then wants that many bytes of
// the form 10xxxxxx after it. A stray continuation byte matches no lead pattern and fails; empty
// text passes.
bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    if (lead < 0x80) {
      extra = 0;
    } else if ((lead >> 5) == 0x6) {
      extra = 1;
    } else if ((lead >> 4) == 0xE) {
      extra = 2;
    } else if ((lead >> 3) == 0x1E) {
      extra = 3;
    } else {
      return false;
    }
    // Written as a subtraction, which cannot wrap since i < size. A two-byte lead in the last
    // place has extra 1 and 1 byte left, so it is refused before text[i + 1] is read.
    if (extra >= text.size() - i) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = fuzzing::makeTempFolder("menu-report-fuzz");
  // Registered after `folder` was constructed, so it runs before that path is destroyed. A fault
  // aborts, which skips exit handlers and leaves the folder with its last input.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path path = folder / platform::kRecordFileName;
  // Truncates, so nothing of a longer earlier input remains; an empty input still makes a file.
  fuzzing::writeWholeFile(path, bytes);

  const classfiles::RecordFile file = classfiles::readRecordFile(path);
  if (file.missing) fuzzing::fault("a file that is there reads as missing");
  // Rounded up, so a part record counts as one: two whole records and one byte over make 3, an
  // empty file 0.
  const std::size_t parts = (size + kit::kRecordLength - 1) / kit::kRecordLength;
  if (file.records.size() + file.problems.size() != parts) {
    fuzzing::fault("a record was neither taken nor named as a problem");
  }
  for (const classfiles::StudentRecord& record : file.records) {
    for (const classfiles::Counts& counts : record.groups) {
      if (counts.tries < 0 || counts.tries > 99 || counts.right < 0 || counts.right > 99) {
        fuzzing::fault("a count outside two digits");
      }
      const int mark = classfiles::statusMark(counts);
      if (mark < 1 || mark > 3) fuzzing::fault("a status mark other than 1, 2 or 3");
    }
    // Asks only that some record is found, not this very one, as two may share key and name.
    if (classfiles::findStudent(file, record.key, record.name) == nullptr) {
      fuzzing::fault("a student of the file is not found");
    }
  }
  for (const std::string& problem : file.problems) {
    if (!validUtf8(problem)) fuzzing::fault("a problem line is not UTF-8");
  }
  if (!validUtf8(classfiles::reportTable(file))) fuzzing::fault("the report is not UTF-8");
  if (!validUtf8(classfiles::reportCsv(file))) fuzzing::fault("the CSV report is not UTF-8");

  kit::SharedBlock block;
  // No records means a null student, which must be accepted too; the filled block itself is not
  // checked.
  classfiles::fillProgressTable(block, file.records.empty() ? nullptr : &file.records.front());
  return 0;
}
