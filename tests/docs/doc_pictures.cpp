/*
 * Replays typed keys through the launcher and the programs it starts, and returns the last screen
 * presented. docPictures() lists the key scripts; drawPicture() runs one on a headless device over
 * a temporary folder holding one student's record. Each program names the next and leaves its
 * hand-over as bytes on the device, and the loop goes on until the keys run out.
 */
#include "tests/docs/doc_pictures.h"

#include <png.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>

#include "classfiles/records.h"
#include "kit/kit.h"
#include "kit/shared_block.h"
#include "menu/options.h"
#include "platform/class_folder.h"
#include "platform/data_folder.h"
#include "platform/palette.h"
#include "tests/lesson_menu.h"
#include "tests/machine.h"
#include "wiring/launcher_start.h"
#include "wiring/program_session.h"
#include "wiring/programs.h"

namespace doc_pictures {

namespace {

// The student every picture shows, signed in as a student types it.
const std::string kSignIn = " Sam\r7B\r";

// Sam's record: the drill's test 8 right in 10 tries, and 3 right in 5 in
// slot 1.1, so that the progress screen has both kinds of line to show.
std::string samsRecord() {
  // Fixed-width fields: 15 characters of key and 7 of name, padded with spaces, then two groups of
  // 16 digits. Each group starts with two digits of tries and two of right answers, so "0503" is 3
  // right in 5 and "1008" is 8 right in 10.
  std::string key = "7B";
  std::string name = "Sam";
  key.resize(15, ' ');
  name.resize(7, ' ');
  return key + name + "0503" + std::string(12, '0') + "1008" + std::string(12, '0');
}

}  // namespace

const std::vector<DocPicture>& docPictures() {
  using lesson_menu::keyFor;
  // Built on the first call and kept, so the returned reference stays good. Each draw for
  // drill-problem is the middle of an equal slice of [0, 1): 1.5 / 7 is about 0.214, halfway
  // through the second of seven, so rounding cannot tip it into a neighbour.
  static const std::vector<DocPicture> pictures = {
      {"launcher-title", ""},
      {"launcher-sign-in", " Sam\r7B"},
      {"launcher-lessons", kSignIn},
      {"launcher-progress", kSignIn + keyFor("My progress")},
      {"drill-options", kSignIn + keyFor("Improper fractions drill")},
      // A demonstration of two problems: the first, drawn out to its end,
      // is 17/3 (3 parts, 2 extra, 5 wholes) in diamonds (character 4).
      {"drill-problem",
       kSignIn + keyFor("Improper fractions drill") + "12",
       {1.5f / 7, 1.5f / 7, 4.5f / 6, 3.5f / 6}},
      {"worksheet-start", kSignIn + keyFor("Reducing fractions worksheets")},
  };
  return pictures;
}

platform::Pixels drawPicture(const DocPicture& picture) {
  testing_machine::TempFolder folder;
  platform::ClassFolder classFolder = *platform::ClassFolder::open(folder.path());
  // The temporary stream closes at the end of this statement, so the record is written out before
  // a program runs.
  std::ofstream(folder.path() / platform::kRecordFileName, std::ios::binary) << samsRecord();

  // One device serves the whole chain, so keys that one program leaves unread go on to the next.
  testing_machine::HeadlessDevice device;
  device.folder = &classFolder;
  device.type(picture.keys);
  kit::HandOver handOver;
  handOver.settings = wiring::startSettings(classfiles::Options{});
  kit::ProgramParts parts = wiring::launcherProgram();
  bool fresh = true;
  for (;;) {
    try {
      const std::string next = wiring::runOnDevice(device, handOver, !fresh, parts).next;
      if (next.empty()) break;
      platform::Result<kit::HandOver> received = kit::decodeHandOver(device.handOverBytes);
      std::optional<kit::ProgramParts> nextParts = wiring::findProgram(next);
      // Both are checked before either is moved from, and the error names the picture and the
      // program.
      if (!received || !nextParts)
        throw std::runtime_error(picture.name + ": cannot start " + next + " " +
                                 (received ? "" : received.reason()));
      handOver = std::move(*received);
      parts = std::move(*nextParts);
      if (!picture.lessonDraws.empty()) {
        // The old factory is copied into the lambda before parts.make is replaced, so the wrapper
        // calls it and not itself. The draws are set once the lesson is made but before it runs;
        // the first launcher never gets them.
        parts.make = [make = parts.make, &picture](platform::Device& on, kit::HandOver& given) {
          std::unique_ptr<kit::Kit> lesson = make(on, given);
          lesson->scriptedRandom.assign(picture.lessonDraws.begin(), picture.lessonDraws.end());
          return lesson;
        };
      }
      fresh = false;
    } catch (testing_machine::ScriptEnded&) {
      // The normal way out: the keys ran out while a program was still running.
      return device.lastPresented;
    }
  }
  throw std::runtime_error(picture.name + ": the programs ended before its keys did");
}

}  // namespace doc_pictures
