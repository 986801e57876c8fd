// Writes the seed corpora: real hand-overs, the launcher's own pictures, a
// worksheet as the worksheet printer sends it, and record files of three
// students. `fuzz_make_seeds DIR` writes DIR/<target>/<seed>.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "kit/shared_block.h"
#include "menu/content.h"
#include "platform/data_folder.h"
#include "sheetgen/sheet.h"
#include "tests/machine.h"

namespace {

// Builds fuzz inputs in the byte layout each target parses, so a change to a target's layout needs
// the matching seeds changed here. main sets root once and seed writes below it, so no seed can be
// written before that. One hand-over block is filled step by step and supplies both the hand-over
// and the picture seeds; a separate block and a headless device produce the worksheet job.
std::filesystem::path root;

void seed(const char* target, const char* name, std::string_view bytes) {
  const std::filesystem::path folder = root / target;
  // Seeds of one target share a folder, and creating it again is no error.
  std::filesystem::create_directories(folder);
  fuzzing::writeWholeFile(folder / name, bytes);
}

// Low byte first, as the picture target reads it: 319 (0x013F) goes out as 3F 01, and -30, cast to
// 0xFFE2, as E2 FF.
void putU16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

// Flags, the place and a capture rectangle as the picture target reads them,
// then the picture's words.
std::string pictureSeed(std::uint8_t flags, std::int16_t x, std::int16_t y,
                        std::span<const std::uint16_t> words, std::int16_t captureRight,
                        std::int16_t captureBottom) {
  // Bit 1 of the flags must stay clear, because the place is written as two i16, not as doubles.
  // The capture starts at the picture's own place, and its buffer size is the picture's word
  // count.
  std::string out(1, static_cast<char>(flags));
  putU16(out, static_cast<std::uint16_t>(x));
  putU16(out, static_cast<std::uint16_t>(y));
  putU16(out, static_cast<std::uint16_t>(x));
  putU16(out, static_cast<std::uint16_t>(y));
  putU16(out, static_cast<std::uint16_t>(captureRight));
  putU16(out, static_cast<std::uint16_t>(captureBottom));
  putU16(out, static_cast<std::uint16_t>(words.size()));
  for (std::uint16_t w : words) putU16(out, w);
  return out;
}

std::string record(std::string key, std::string name, std::string digits) {
  // resize pads a short text with blanks and cuts a long one, so with 32 digits a record is 15 + 7
  // + 32 = 54 bytes.
  key.resize(15, ' ');
  name.resize(7, ' ');
  return key + name + digits;
}

const std::string kThreeRecords =
    record("ROSE", "ANN", "05040000000000000000000000000000") +
    record("K-17", "TOM", "00000000000000000000000010090000") +
    record("MAPLEWOOD 3RD", "LOUISA", "01010202030304040505060607070808");

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds DIR\n");
    return 2;
  }
  root = std::filesystem::absolute(argv[1]);

  kit::HandOver handOver;
  seed("handover", "empty_block", kit::encodeHandOver(handOver));
  menu::fillLauncherEntries(handOver.block);
  handOver.block.studentNames[1] = "ANN";
  handOver.block.studentKeys[1] = "ROSE";
  handOver.block.recordFileNames[1] = platform::kRecordFileName;
  handOver.block.progress(3, 1, 1) = 5;
  handOver.block.progress(3, 1, 2) = 4;
  handOver.place = {120, 80, 960, 600, false};
  handOver.settings.paper = "a4";
  seed("handover", "launcher_block", kit::encodeHandOver(handOver));

  // The same block as above, so the pictures below need fillLauncherEntries to have run.
  const kit::SharedBlock& block = handOver.block;
  seed("picture", "digit", pictureSeed(0, 40, 30, block.digitPictures[7], 60, 40));
  seed("picture", "continue_xor", pictureSeed(1, 40, 170, block.continuePicture, 319, 199));
  seed("picture", "leaving_off_edge", pictureSeed(0, -30, 150, block.leavingPicture, 10, 199));
  const std::uint16_t odd[] = {6, 3, 0x1BE4, 0x00FF};  // three pixels a row, rows share words
  // From column 318 a row of three pixels reaches 320, one past the last column.
  seed("picture", "odd_width", pictureSeed(1, 318, 198, odd, 321, 201));

  {
    testing_machine::HeadlessDevice device;
    kit::SharedBlock sheetBlock;
    sheetgen::Sheet sheet(device, sheetBlock);
    const int problems[][3] = {{1, 2, 3}, {3, 4, 8}, {9, 10, 12}};
    for (std::size_t i = 1; i <= 3; ++i) {
      const float n = static_cast<float>(problems[i - 1][0]);
      const float d = static_cast<float>(problems[i - 1][1]);
      const float m = static_cast<float>(problems[i - 1][2]);
      sheetBlock.reducedNumerator[i] = n;
      sheetBlock.reducedDenominator[i] = d;
      sheetBlock.multiplier[i] = m;
      auto extra = [](float v) {
        // Digits beyond the first: the third problem, 108 over 120, has two extra in each number,
        // its answer, 9 over 10, none and one.
        return static_cast<float>(std::to_string(static_cast<int>(v)).size() - 1);
      };
      sheetBlock.problemNumeratorExtraDigits[i] = extra(n * m);
      sheetBlock.problemDenominatorExtraDigits[i] = extra(d * m);
      sheetBlock.answerNumeratorExtraDigits[i] = extra(n);
      sheetBlock.answerDenominatorExtraDigits[i] = extra(d);
    }
    sheet.problemCount = 3;
    sheet.printWorksheet();
    // The lowest bit of the first byte picks the paper: 0 for Letter, 1 for A4.
    seed("pdf", "worksheet_letter", std::string(1, '\0') + device.printed);
    seed("pdf", "worksheet_a4", std::string(1, '\1') + device.printed);
    // Longer than a page of either paper, with a line too long for it: the
    // carriage must carry on over the next page.
    std::string longJob(1, '\0');
    for (int line = 1; line <= 70; ++line) longJob += "line " + std::to_string(line) + "\r\n";
    longJob += std::string(90, '=') + "\r\n\x0c";
    seed("pdf", "past_the_page", longJob);
  }

  // The literal is split because a \x escape takes in every hex digit after it, and the A of ANN
  // is one.
  seed("drill_record", "student_found",
       std::string("\x04ROSE\x03"
                   "ANN") +
           kThreeRecords);
  // No record has this key, so loading has to append one. The 9 bytes at the end are a part record
  // after three whole ones.
  seed("drill_record", "new_student",
       std::string("\x05"
                   "OAK 2"
                   "\x04"
                   "BETH") +
           kThreeRecords + "K-17   TO");
  // Keys only, then keys and a student name as long as an edit allows.
  seed("drill_block", "practice_keys", std::string("\x06 1 5\r1"));
  seed("drill_block", "long_name",
       std::string("\x03 3\r\x04", 5) + std::string("\1\xff", 2) + std::string(255, 'X'));
  seed("menu_report", "three_records", kThreeRecords);
  // The first 54 bytes are one sound record; in the second the fourth pair of digits is "0x".
  seed("menu_report", "damaged_digits",
       kThreeRecords.substr(0, 54) + record("ELM", "JO", "0102030x050607080910111213141516"));
  return 0;
}
