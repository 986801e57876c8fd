// The drill started from a block that decodes but whose contents are hostile:
// the launcher's own block with texts, progress counts and picture words
// replaced from the input, then a few typed keys. The input is
//
//   key count (u8, mod 40), the keys (one byte each; 0 is followed by a scan code)
//   edits to the end: entry (u8), then what that entry takes (see applyEdit)
//
// The drill must run until the keys run out, hand over or end, never crash.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "kit/program_run.h"
#include "kit/shared_block.h"
#include "menu/content.h"
#include "mixdrill/drill.h"
#include "platform/class_folder.h"
#include "platform/data_folder.h"
#include "tests/machine.h"

namespace {

std::filesystem::path folder;
std::optional<platform::ClassFolder> classFolder;

class Input {
 public:
  explicit Input(std::string_view bytes) : bytes_(bytes) {}
  bool empty() const { return bytes_.empty(); }
  std::uint8_t u8() {
    if (bytes_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return value;
  }
  std::uint16_t u16() {
    const std::uint16_t low = u8();
    return static_cast<std::uint16_t>(low | u8() << 8);
  }
  std::string text() {
    const std::size_t length = u8();
    const std::string_view part = bytes_.substr(0, length);
    bytes_.remove_prefix(part.size());
    return std::string(part);
  }

 private:
  std::string_view bytes_;
};

template <std::size_t N>
void editText(std::array<std::string, N>& texts, Input& in) {
  const std::size_t at = in.u8() % N;
  texts[at] = in.text();
}

template <std::size_t N>
void editWord(std::array<kit::Words, N>& words, Input& in) {
  const std::size_t at = in.u16() % N;
  words[at] = in.u16();
}

void applyEdit(kit::SharedBlock& block, Input& in) {
  switch (in.u8() % 12) {
    case 0:
      editText(block.optionTitles, in);
      break;
    case 1:
      editText(block.itemLabels, in);
      break;
    case 2:
      editText(block.praisePhrases, in);
      break;
    case 3:
      editText(block.nextActionTitles, in);
      break;
    case 4:
      editText(block.studentNames, in);
      break;
    case 5:
      editText(block.studentKeys, in);
      break;
    case 6:
      block.progressTable[in.u8() % block.progressTable.size()] =
          static_cast<std::int16_t>(in.u16());
      break;
    case 7:
      editWord(block.digitPictures[in.u8() % block.digitPictures.size()], in);
      break;
    case 8:
      editWord(block.continuePicture, in);
      break;
    case 9:
      editWord(block.drillBackdrop, in);
      break;
    case 10:
      editWord(block.leavingPicture, in);
      break;
    default:
      editWord(block.backdropPicture, in);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = fuzzing::makeTempFolder("drill-block-fuzz");
  classFolder.emplace(*platform::ClassFolder::open(folder));
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(std::string_view(reinterpret_cast<const char*>(data), size));
  testing_machine::HeadlessDevice device;
  for (std::size_t keys = in.u8() % 40; keys > 0; --keys) {
    const std::uint8_t key = in.u8();
    device.typeKey(key == 0 ? testing_machine::scanKey(in.u8())
                            : std::string(1, static_cast<char>(key)));
  }

  static const kit::SharedBlock launcherBlock = [] {
    kit::SharedBlock block;
    menu::fillLauncherEntries(block);
    block.studentNames[1] = "ANN";
    block.studentKeys[1] = "ROSE";
    block.recordFileNames[1] = platform::kRecordFileName;  // the file stays in the run's folder
    return block;
  }();
  kit::HandOver handOver;
  handOver.block = launcherBlock;
  while (!in.empty()) applyEdit(handOver.block, in);

  std::filesystem::remove(folder / platform::kRecordFileName);
  device.folder = &*classFolder;
  mixdrill::Drill drill(device, handOver.block);
  try {
    kit::runToEnd(drill, handOver, [&] { drill.startDrill(); });
  } catch (const testing_machine::ScriptEnded&) {
  }
  return 0;
}
