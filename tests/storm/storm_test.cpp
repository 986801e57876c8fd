/*
 * Runs the key storms as parameterised tests and tests the checks those storms lean on. Each storm
 * takes one shard (program, key count, seed, voice) through runStorm in a temporary folder, then
 * demands no faults, enough keys and every state of the focus program. The remaining tests are
 * tables of small cases: sound and damaged record files for recordFileFaults, allowed and
 * forbidden block changes for changedEntry, and drawing at the screen's edges for the console's
 * off-screen counters. Their expected values are worked out by hand, so a judge that grew too lax
 * or too strict fails here, apart from the random runs.
 */
#include "tests/storm/storm.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "kit/console.h"
#include "kit/kit.h"
#include "kit/program.h"
#include "kit/shared_block.h"
#include "tests/machine.h"
#include "wiring/programs.h"

namespace {

struct Shard {
  std::string focus;
  long keys;
  std::uint64_t seed;
  // The default lets the ordinary shards be written with three values; only the last one pushed in
  // shards() gives a fourth.
  bool readAloud = false;
};

// At least 200,000 keys for each program of the table, in shards that ctest
// runs side by side: the nth program the storms take (the lessons in the
// table's order, the launcher last) has the seeds 10n+1 to 10n+4.
std::vector<Shard> shards() {
  std::vector<Shard> all;
  std::uint64_t tens = 0;
  for (const std::string& program : storm::stormedPrograms()) {
    // Raised before it is used, so the first program gets seeds 11 to 14 and the second 21 to 24.
    tens += 10;
    // Four shards of 50,000 keys make up the 200,000 for each program; changing either number
    // changes that total.
    for (std::uint64_t seed = tens + 1; seed <= tens + 4; ++seed)
      all.push_back({program, 50000, seed});
  }
  // Reading aloud through the desktop's voice and its helper: the drill,
  // whose pictures say the most, in a shorter storm (the helper works in
  // real time beside it).
  all.push_back({"mixdrill", 30000, 91, true});
  return all;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Shard;
// without it a failing parameter is printed as raw bytes.
void PrintTo(const Shard& shard, std::ostream* out) {
  *out << shard.focus << ", " << shard.keys << " keys, seed " << shard.seed
       << (shard.readAloud ? ", read aloud" : "");
}

class KeyStorm : public ::testing::TestWithParam<Shard> {};

TEST_P(KeyStorm, keepsEveryInvariantAndReachesEveryState) {
  const Shard& shard = GetParam();
  // A new folder for each shard gives runStorm the empty one it requires and keeps shards running
  // side by side out of each other's files.
  testing_machine::TempFolder folder;
  // Filled by position: the order must stay that of StormPlan's members.
  const storm::StormPlan plan{shard.focus, shard.keys, shard.seed, shard.readAloud};
  const storm::StormReport report = storm::runStorm(plan, folder.path());
  // Built once before the checks, so that each failure message carries the seed's whole story.
  const std::string told = storm::summary(plan, report);

  EXPECT_TRUE(report.faults.empty()) << told;
  // A focus program missing from the map makes at() throw, which fails the test too, rather than
  // counting as zero keys.
  EXPECT_GE(report.keys.at(shard.focus), shard.keys) << told;
  for (const std::string& state : storm::stateTable(shard.focus))
    EXPECT_TRUE(report.reached.count(state)) << state << " never reached\n" << told;
  // The record file of a failed storm stays to be looked at.
  if (HasFailure()) folder.keep();
}

// GoogleTest wants unique names of letters, digits and underscores, so a program's name must hold
// no other characters. The voice shard becomes mixdrill_seed91_aloud, and the suffix keeps it
// apart from a silent shard with the same focus and seed.
std::string shardName(const ::testing::TestParamInfo<Shard>& info) {
  return info.param.focus + "_seed" + std::to_string(info.param.seed) +
         (info.param.readAloud ? "_aloud" : "");
}

INSTANTIATE_TEST_SUITE_P(Programs, KeyStorm, ::testing::ValuesIn(shards()), shardName);

// Key padded to 15 bytes, name to 7, then the digits: with 32 digits a record is 54 bytes, the
// name at offset 15 and the digits at 22. A longer key or name is cut by resize; the digits are
// taken as given, so the caller must pass 32.
std::string record(std::string key, std::string name, std::string digits) {
  key.resize(15, ' ');
  name.resize(7, ' ');
  return key + name + digits;
}

// The storms' judge of the record file must tell a sound file from each way
// of losing or damaging one.
TEST(RecordFileFaults, passSoundFilesAndNameEveryDamage) {
  const std::string zeros(32, '0');
  const std::string foreign = record("#1~", "Ann", "05040302010099887766554433221100");
  // One whole record and 10 bytes of another, 64 in all: the tail that is no whole record is sound
  // only while the file is untouched.
  const std::string seeded = foreign + "#4~    Cut";
  const std::string own = record("7B", "Sam", zeros);
  std::string ownCounted = own;
  // Offset 38 is 16 digits into the digits (38 - 22), among the counts the drill may rewrite.
  ownCounted.replace(38, 4, "1007");
  std::string ownRenamed = own;
  ownRenamed[15] = 'P';
  std::string foreignTouched = foreign;
  // Offset 53 is the record's last digit. Even a digit for a digit is damage here, since the
  // record belongs to a foreign student.
  foreignTouched[53] = '1';
  std::string ownLetter = own;
  ownLetter[30] = 'x';
  std::string ownNul = own;
  // The name Sam fills offsets 15 to 17, so this replaces the first padding space; padding must be
  // printable as well.
  ownNul[18] = '\0';

  struct Case {
    const char* what;
    std::string before, now;
    bool sound;
  };
  // The letter and NUL cases start from a file without the spoilt record, so only the check of a
  // record's form can catch them, not the comparison with what was there before.
  const Case cases[] = {
      {"the file as seeded", seeded, seeded, true},
      {"a record appended over the part at the end", seeded, foreign + own, true},
      {"the drill's counts rewritten", foreign + own, foreign + ownCounted, true},
      {"a record lost", foreign + own, foreign, false},
      {"an append cut short", foreign + own, foreign + own + own.substr(0, 30), false},
      {"the seeded tail cut", seeded, seeded.substr(0, seeded.size() - 1), false},
      {"another student's counts changed", foreign + own, foreignTouched + own, false},
      {"a name changed", foreign + own, foreign + ownRenamed, false},
      {"a letter among the digits", foreign, foreign + ownLetter, false},
      {"a NUL in a name", foreign, foreign + ownNul, false},
  };
  for (const Case& test : cases) {
    // The 1 marks the first record, `foreign`, as one no storm can type.
    const std::vector<std::string> faults =
        storm::recordFileFaults(seeded, test.before, test.now, 1);
    EXPECT_EQ(faults.empty(), test.sound) << test.what << (faults.empty() ? "" : ": " + faults[0]);
  }
}

// What each program may change in the block it hands back, and what not.
TEST(ChangedEntry, allowsEachProgramItsOwnEntriesOnly) {
  // The entries are filled beforehand so that clearing or replacing one is a real change; an entry
  // already empty would hide it.
  kit::SharedBlock given;
  given.studentNames = {"", "Sam"};
  given.studentKeys = {"", "7B"};
  given.itemLabels[1] = "1";
  struct Case {
    const char* what;
    const char* program;
    void (*change)(kit::SharedBlock&);
    // The name changedEntry must give for the forbidden entry; empty when the change is allowed.
    std::string named;
  };
  const Case cases[] = {
      {"the drill's counts and title", "mixdrill",
       [](kit::SharedBlock& b) {
         b.progress(3, 1, 1) = 7;
         b.titlePicture[0] = 2;
       },
       ""},
      {"the drill's new student", "mixdrill",
       [](kit::SharedBlock& b) { b.studentNames[1].clear(); }, ""},
      {"the worksheet's tables", "sheetgen", [](kit::SharedBlock& b) { b.multiplier[1] = 3; }, ""},
      {"a name the drill made up", "mixdrill",
       [](kit::SharedBlock& b) { b.studentNames[1] = "Pat"; }, "the student's name"},
      {"the key", "mixdrill", [](kit::SharedBlock& b) { b.studentKeys[1] = "7C"; },
       "the student's key"},
      {"a scratch left filled", "mixdrill",
       [](kit::SharedBlock& b) { b.recordScratch[2] = "0000"; }, "the record scratch left filled"},
      {"a label", "sheetgen", [](kit::SharedBlock& b) { b.itemLabels[1] = "A"; }, "itemLabels"},
      {"the worksheet's tables by the drill", "mixdrill",
       [](kit::SharedBlock& b) { b.reducedNumerator[2] = 1; }, "the worksheet tables"},
      {"the counts by the worksheet printer", "sheetgen",
       [](kit::SharedBlock& b) { b.progress(1, 1, 1) = 1; }, "progressTable"},
      {"the student by the worksheet printer", "sheetgen",
       [](kit::SharedBlock& b) { b.studentNames[1].clear(); }, "the student's name"},
      // A program the storm has no checks of its own for gets those of every program.
      {"a label by a new lesson", "fractionwall",
       [](kit::SharedBlock& b) { b.itemLabels[1] = "A"; }, "itemLabels"},
      {"the student and the tables by a new lesson", "fractionwall",
       [](kit::SharedBlock& b) {
         b.studentNames[1].clear();
         b.multiplier[1] = 3;
         b.progress(1, 1, 1) = 1;
       },
       ""},
  };
  for (const Case& test : cases) {
    // A fresh copy for each case, so that one change cannot show up in the next.
    kit::SharedBlock back = given;
    test.change(back);
    EXPECT_EQ(storm::changedEntry(given, back, test.program), test.named) << test.what;
  }
}

// The storms trust these counts to tell a screen that stays in bounds.
TEST(OffScreenCounts, countClampedCursorClippedDrawingAndScrolls) {
  struct Case {
    const char* what;
    void (*draw)(kit::Console&);
    // Expected counts, worked out from a 320 by 200 screen. The line from 318 to 321 loses pixels
    // 320 and 321, so 2; the box loses rows 200 and 201 of 10 pixels each, so 20; the picture at
    // row -1 loses one row of 2.
    long clamps, clipped, scrolls, refused;
  };
  // Static, because lambdas without captures, which the function pointers need, can use a local
  // array only if it has static storage.
  static const std::uint16_t kTooShort[] = {8, 4, 0};  // claims 4 rows of 2 bytes
  static const std::uint16_t kTwoByTwo[] = {4, 2, 0xFFFF};
  const Case cases[] = {
      {"in bounds",
       [](kit::Console& c) {
         // Row and column count from 1, while pixels below count from 0, so 319 and 199 are the
         // last that fit.
         c.moveCursor(25, 39);
         c.showText("x");
         c.fillBox(0, 0, 319, 199, 1);
         c.drawLine(0, 199, 319, 0, 2);
       },
       0, 0, 0, 0},
      {"cursor below the grid", [](kit::Console& c) { c.moveCursor(26, 1); }, 1, 0, 0, 0},
      {"cursor left of the grid", [](kit::Console& c) { c.moveCursor(1, 0); }, 1, 0, 0, 0},
      {"line off the right edge", [](kit::Console& c) { c.drawLine(318, 0, 321, 0, 1); }, 0, 2, 0,
       0},
      {"box over the bottom", [](kit::Console& c) { c.fillBox(0, 198, 9, 201, 1); }, 0, 20, 0, 0},
      {"picture half above",
       [](kit::Console& c) { c.putPicture(0, -1, kTwoByTwo, kit::PutMode::Replace); }, 0, 2, 0, 0},
      {"picture that claims too much",
       [](kit::Console& c) { c.putPicture(0, 0, kTooShort, kit::PutMode::Replace); }, 0, 0, 0, 1},
      {"line past the last row",
       [](kit::Console& c) {
         // From row 25 there is no next row for showLine to go to, so the screen scrolls once.
         c.moveCursor(25, 1);
         c.showLine("x");
       },
       0, 0, 1, 0},
  };
  for (const Case& test : cases) {
    // A new device and console start the counters at zero for each case.
    testing_machine::HeadlessDevice device;
    kit::Console console(device);
    test.draw(console);
    EXPECT_EQ(console.offScreen.cursorClamps, test.clamps) << test.what;
    EXPECT_EQ(console.offScreen.clippedPixels, test.clipped) << test.what;
    EXPECT_EQ(console.offScreen.scrolls, test.scrolls) << test.what;
    EXPECT_EQ(console.offScreen.refusedPictures, test.refused) << test.what;
  }
}

// The frame blanks to the screen's last pixel, in every program, not past it.
TEST(OffScreenCounts, clearBelowBlanksToTheEdgeWithoutClipping) {
  for (const wiring::ProgramRow& row : wiring::programRows()) {
    // The pointer is used after the parts it was read from are gone, so the profile must outlive
    // them.
    const kit::ProgramProfile* profile = row.maker(wiring::lessons()).profile;
    testing_machine::HeadlessDevice device;
    kit::SharedBlock block;
    kit::Kit kit(device, block, *profile);
    // Fills every pixel with a colour other than 0, so that a 0 read back below can only come from
    // clearBelow. The box ends exactly at the last pixel and adds nothing to the clipped count.
    kit.fillBox(0, 0, 319, 199, 3);
    kit.clearRow = 1;
    kit.clearBelow();
    EXPECT_EQ(kit.offScreen.clippedPixels, 0) << profile->title;
    EXPECT_EQ(testing_machine::pixelAt(kit, 319, 199), 0) << profile->title;
    EXPECT_EQ(testing_machine::pixelAt(kit, 0, profile->clearBelowTopPixelRow), 0)
        << profile->title;
  }
}

}  // namespace
