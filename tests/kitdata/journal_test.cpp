// The class's journal: its lines, its reading in pieces, and the appends made
// under the record file's lock, on real files.
#include "kit/journal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kit/console.h"
#include "tests/machine.h"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void appendBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

kit::TestResult result(const std::string& time, char idDigit, const std::string& key,
                       const std::string& name, int problems, int right) {
  return {time, std::string(32, idDigit), key, name, problems, right, "desktop ann@lab-3"};
}

struct Scanned {
  std::vector<std::string> ids;
  std::vector<std::pair<long, std::string>> faults;
  std::vector<std::string> marks;  // kind, key, name and new name, by tabs
};

Scanned scanInPieces(const std::string& bytes, std::size_t piece) {
  Scanned scanned;
  kit::JournalScanner scanner(
      [&](const kit::JournalEntry& entry, long) { scanned.ids.emplace_back(entry.id); },
      [&](long line, const std::string& why) { scanned.faults.emplace_back(line, why); });
  scanner.onMark([&](const kit::JournalMark& mark, long) {
    scanned.marks.push_back(
        std::string(mark.kind == kit::JournalMark::Kind::Removed ? "removed" : "renamed") + '\t' +
        std::string(mark.key) + '\t' + std::string(mark.name) + '\t' + std::string(mark.newName));
  });
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    scanner.feed(std::string_view(bytes).substr(at, piece));
  scanner.finish();
  return scanned;
}

TEST(JournalLines, aResultRoundTripsThroughItsLineInUtf8) {
  // Code page 437's 0x81 is u with diaeresis.
  const kit::TestResult written =
      result("2027-01-02T16:20:05.123+01:00", 'a', "K-7 b", "J\x81rgen", 10, 7);
  const std::string line = kit::journalLine(written);
  EXPECT_EQ(line, "2027-01-02T16:20:05.123+01:00\t" + std::string(32, 'a') +
                      "\tK-7 b\tJ\xC3\xBCrgen\t10\t7\tdesktop ann@lab-3\n");
  std::string why;
  const auto entry = kit::parseJournalLine(std::string_view(line).substr(0, line.size() - 1), why);
  ASSERT_TRUE(entry) << why;
  const kit::TestResult back = kit::resultOf(*entry);
  EXPECT_EQ(back.key, written.key);
  EXPECT_EQ(back.name, written.name);
  EXPECT_EQ(back.problems, 10);
  EXPECT_EQ(back.right, 7);
  // 15:20:05.123 UTC
  EXPECT_EQ(entry->milliseconds, 1798903205123LL);
}

TEST(JournalLines, whatIsNoResultIsRefusedWithItsReason) {
  const std::string id(32, 'b');
  const struct {
    std::string line;
    std::string reason;
  } cases[] = {
      {"2027-01-02T16:20:05+01:00\t" + id + "\tK\tAnn\t10\t7", "7 fields"},
      {"2027-01-02 16:20:05+01:00\t" + id + "\tK\tAnn\t10\t7\tbrowser", "time"},
      {"2027-01-02T16:20:05\t" + id + "\tK\tAnn\t10\t7\tbrowser", "time"},
      {"2027-13-02T16:20:05Z\t" + id + "\tK\tAnn\t10\t7\tbrowser", "time"},
      {"2027-01-02T16:20:05Z\t" + std::string(32, 'B') + "\tK\tAnn\t10\t7\tbrowser", "id"},
      {"2027-01-02T16:20:05Z\t" + id.substr(1) + "\tK\tAnn\t10\t7\tbrowser", "id"},
      {"2027-01-02T16:20:05Z\t" + id + "\tK\tAnn\t7\t10\tbrowser", "counts"},
      {"2027-01-02T16:20:05Z\t" + id + "\tK\tAnn\t-1\t0\tbrowser", "counts"},
      {"2027-01-02T16:20:05Z\t" + id + "\tK\t\t10\t7\tbrowser", "name"},
      {"2027-01-02T16:20:05Z\t" + id + "\tK\tAnn\t10\t7\tbrowser\textra", "more than 7"},
      {std::string(kit::kJournalHeader).substr(0, std::string(kit::kJournalHeader).size() - 1),
       "header"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(kit::parseJournalLine(c.line, why)) << c.line;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.line << ": " << why;
  }
  std::string why;
  EXPECT_TRUE(
      kit::parseJournalLine("2027-01-02T16:20:05Z\t" + id + "\tK\tAnn\t10\t7\tbrowser\r", why))
      << "a line a spreadsheet saved again with CR LF: " << why;
}

TEST(JournalLines, stampsOfOneInstantInAnyZoneAreOneTime) {
  const auto utc = kit::stampMilliseconds("2027-01-02T15:20:05.5Z");
  ASSERT_TRUE(utc);
  EXPECT_EQ(kit::stampMilliseconds("2027-01-02T16:20:05.500+01:00"), utc);
  EXPECT_EQ(kit::stampMilliseconds("2027-01-02T10:50:05.500-04:30"), utc);
  const auto now = std::chrono::system_clock::now();
  const auto stamped = kit::stampMilliseconds(kit::journalStamp(now));
  ASSERT_TRUE(stamped) << kit::journalStamp(now);
  EXPECT_EQ(*stamped,
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
}

TEST(JournalLines, testIdsAreTheirOwn) {
  const std::string first = kit::newTestId();
  EXPECT_TRUE(kit::idBits(first));
  EXPECT_NE(first, kit::newTestId());
}

TEST(JournalScan, piecesOfAnySizeGiveTheSameLinesAndACutLastLineIsNamed) {
  const std::string bytes =
      std::string(kit::kJournalHeader) +
      kit::journalLine(result("2027-01-02T16:20:05+01:00", '1', "K", "Ann", 2, 1)) +
      "scribbled by hand\n" +
      kit::journalLine(result("2027-01-02T16:21:05+01:00", '2', "K", "Ann", 3, 3)) +
      kit::journalLine(result("2027-01-02T16:22:05+01:00", '3', "K", "Ann", 4, 4)).substr(0, 40);
  for (std::size_t piece : {1u, 7u, 64u, 4096u}) {
    const Scanned scanned = scanInPieces(bytes, piece);
    EXPECT_EQ(scanned.ids, (std::vector<std::string>{std::string(32, '1'), std::string(32, '2')}))
        << piece;
    ASSERT_EQ(scanned.faults.size(), 2u) << piece;
    EXPECT_EQ(scanned.faults[0].first, 3);
    EXPECT_EQ(scanned.faults[1].first, 5);
    EXPECT_NE(scanned.faults[1].second.find("cut short"), std::string::npos);
  }
}

// The tools' notes: read as notes by this version, in pieces of any size, and
// refused as results (by the class server's check of a posted line, and by an
// earlier version's reader, which skips them); a kind of line this version
// does not know is named, and skipped.
TEST(JournalScan, theToolsNotesAreNoResultsAndAnUnknownKindOfLineIsNamed) {
  const std::string removal =
      kit::removalLine("2027-01-03T08:00:00+01:00", "K", "J\x81rgen", "desktop tech@lab-3");
  const std::string rename =
      kit::renameLine("2027-01-03T08:01:00+01:00", "K2", "Ben", "Benny", "desktop tech@lab-3");
  EXPECT_EQ(removal,
            "2027-01-03T08:00:00+01:00\tremoved\tK\tJ\xC3\xBCrgen\t\t\tdesktop tech@lab-3\n");
  const std::string bytes =
      std::string(kit::kJournalHeader) +
      kit::journalLine(result("2027-01-02T16:20:05+01:00", '1', "K", "J\x81rgen", 2, 1)) + removal +
      rename + "2027-01-03T08:02:00+01:00\tmerged\tK\tAnn\t\t\tdesktop tech@lab-3\n" +
      "2027-01-03T08:03:00+01:00\trenamed\tK\tAnn\t\t\tdesktop tech@lab-3\n";
  for (std::size_t piece : {1u, 9u, 4096u}) {
    const Scanned scanned = scanInPieces(bytes, piece);
    EXPECT_EQ(scanned.ids, std::vector<std::string>{std::string(32, '1')}) << piece;
    EXPECT_EQ(scanned.marks,
              (std::vector<std::string>{"removed\tK\tJ\xC3\xBCrgen\t", "renamed\tK2\tBen\tBenny"}))
        << piece;
    ASSERT_EQ(scanned.faults.size(), 2u) << piece;
    EXPECT_EQ(scanned.faults[0].first, 5);
    EXPECT_NE(scanned.faults[0].second.find("does not know (\"merged\")"), std::string::npos)
        << scanned.faults[0].second;
    EXPECT_EQ(scanned.faults[1].first, 6);
    EXPECT_NE(scanned.faults[1].second.find("no new name"), std::string::npos)
        << scanned.faults[1].second;
  }
  for (const std::string& note : {removal, rename}) {
    std::string why;
    EXPECT_FALSE(kit::parseJournalLine(std::string_view(note).substr(0, note.size() - 1), why));
    EXPECT_NE(why.find("its id is not"), std::string::npos) << why;
  }
}

// The pupils the journal names follow the notes: the records it makes are
// the ones the tools left, and the latest test an append measures against is
// the one the record file holds.
TEST(JournalSummary, aPupilRemovedIsLeftOutUntilTestedAgainAndOneRenamedKeepsTheirPlace) {
  const auto line = [](const std::string& text) {
    return std::string_view(text).substr(0, text.size() - 1);
  };
  const std::vector<std::string> lines = {
      kit::journalLine(result("2027-01-02T10:00:00Z", '1', "K1", "Ann", 10, 3)),
      kit::journalLine(result("2027-01-02T10:01:00Z", '2', "K2", "Ben", 4, 4)),
      kit::journalLine(result("2027-01-02T10:02:00Z", '3', "K3", "Cy", 5, 1)),
      kit::removalLine("2027-01-02T11:00:00Z", "K1", "Ann", "desktop tech@lab-3"),
      kit::renameLine("2027-01-02T11:01:00Z", "K2", "Ben", "Benny", "desktop tech@lab-3"),
      // Ann back in class, and a test of hers from before arriving late.
      kit::journalLine(result("2027-01-02T12:00:00Z", '4', "K1", "Ann", 6, 6)),
      kit::journalLine(result("2027-01-02T09:00:00Z", '5', "K1", "Ann", 8, 1)),
  };
  kit::JournalSummary summary;
  kit::JournalIndex index;
  for (const std::string& text : lines) {
    std::string why;
    if (const auto entry = kit::parseJournalLine(line(text), why)) {
      summary.add(*entry);
      index.note(*entry);
    } else {
      const auto mark = kit::parseJournalMark(line(text), why);
      ASSERT_TRUE(mark) << text << why;
      summary.mark(*mark);
      index.mark(*mark);
      if (mark->kind == kit::JournalMark::Kind::Removed) {
        EXPECT_EQ(index.latest.count("K1\tAnn"), 0u) << "no latest test: the next is kept";
      }
    }
  }
  EXPECT_EQ(summary.tests(), 5);
  EXPECT_EQ(summary.find("K2", "Ben"), nullptr);
  ASSERT_NE(summary.find("K2", "Benny"), nullptr);
  EXPECT_EQ(summary.find("K2", "Benny")->tests, 1);
  ASSERT_NE(summary.find("K1", "Ann"), nullptr);
  EXPECT_EQ(summary.find("K1", "Ann")->tests, 2) << "only those since she came back";
  const std::string zeros16(16, '0'), zeros12(12, '0');
  EXPECT_EQ(summary.records(), "K2             Benny  " + zeros16 + "0404" + zeros12 +
                                   "K3             Cy     " + zeros16 + "0501" + zeros12 +
                                   "K1             Ann    " + zeros16 + "0606" + zeros12);
  EXPECT_EQ(index.latest.count("K2\tBen"), 0u);
  EXPECT_EQ(index.latest.count("K2\tBenny"), 1u);
}

class JournalAppend : public ::testing::Test {
 protected:
  fs::path records() const { return folder_.path() / "students.rec"; }
  fs::path journal() const { return folder_.path() / "results.log"; }
  // One append under the record file's lock, as every writer makes it.
  bool append(const kit::TestResult& test, kit::JournalIndex* index = nullptr) {
    console_.openRecordFile(records().string());
    const bool newest = console_.appendResult(journal().string(), test, index);
    console_.closeFile();
    return newest;
  }

  testing_machine::TempFolder folder_;
  testing_machine::HeadlessDevice device_;
  kit::Console console_{device_};
};

TEST_F(JournalAppend, aLateOlderTestIsKeptButIsNotTheLatestAndATestSentTwiceIsKeptOnce) {
  const auto older = result("2027-01-02T09:00:00+01:00", 'a', "K1", "Ann", 10, 3);
  const auto newer = result("2027-01-02T08:30:00Z", 'b', "K1", "Ann", 10, 10);
  const auto otherPupil = result("2027-01-02T08:00:00Z", 'c', "K2", "Ben", 5, 5);
  EXPECT_TRUE(append(newer));
  EXPECT_FALSE(append(older)) << "08:00 UTC finished before 08:30 UTC";
  EXPECT_TRUE(append(otherPupil)) << "another pupil's tests do not count";
  EXPECT_TRUE(append(newer)) << "sent again: still the latest";
  EXPECT_FALSE(append(older));
  EXPECT_EQ(contents(journal()), std::string(kit::kJournalHeader) + kit::journalLine(newer) +
                                     kit::journalLine(older) + kit::journalLine(otherPupil));
}

TEST_F(JournalAppend, aKeptIndexReadsWhatOthersAppendedAndANewFileWhole) {
  kit::JournalIndex index;
  EXPECT_TRUE(append(result("2027-01-02T10:00:00Z", 'a', "K1", "Ann", 10, 3), &index));
  // Another writer (a desktop drill) appends meanwhile.
  EXPECT_TRUE(append(result("2027-01-02T11:00:00Z", 'b', "K1", "Ann", 10, 9)));
  EXPECT_FALSE(append(result("2027-01-02T10:30:00Z", 'c', "K1", "Ann", 10, 5), &index));
  // The journal taken away and made anew (a teacher's new term): read whole.
  fs::remove(journal());
  EXPECT_TRUE(append(result("2027-01-02T10:45:00Z", 'd', "K1", "Ann", 10, 6), &index));
  EXPECT_FALSE(append(result("2027-01-02T10:30:00Z", 'c', "K1", "Ann", 10, 5), &index));
  EXPECT_EQ(contents(journal()).find(std::string(32, 'b')), std::string::npos);
}

// A class restored from a backup has its journal written over in place: a
// long-lived writer's index (the class server's) reads it anew, so that a test
// in it sent again is kept once and the latest is the restored journal's.
TEST_F(JournalAppend, aKeptIndexReadsAJournalWrittenOverInPlaceAnew) {
  kit::JournalIndex index;
  EXPECT_TRUE(append(result("2027-01-02T10:00:00Z", 'a', "K1", "Ann", 10, 3), &index));
  const auto restoredLate = result("2027-01-02T11:00:00Z", 'b', "K1", "Ann", 10, 9);
  const std::string restored =
      std::string(kit::kJournalHeader) +
      kit::journalLine(result("2027-01-02T09:00:00Z", 'c', "K2", "Ben", 4, 4)) +
      kit::journalLine(restoredLate);
  {
    std::fstream over(journal(), std::ios::binary | std::ios::in | std::ios::out);
    over << restored;
  }
  fs::resize_file(journal(), restored.size());
  EXPECT_TRUE(append(restoredLate, &index)) << "sent again, and still the latest";
  EXPECT_FALSE(append(result("2027-01-02T10:30:00Z", 'd', "K1", "Ann", 10, 5), &index))
      << "older than the restored journal's latest";
  EXPECT_EQ(contents(journal()),
            restored + kit::journalLine(result("2027-01-02T10:30:00Z", 'd', "K1", "Ann", 10, 5)));
}

TEST_F(JournalAppend, aLineCutShortStaysALineOfItsOwnAndTheNextTestIsWhole) {
  const auto first = result("2027-01-02T10:00:00Z", 'a', "K1", "Ann", 10, 3);
  const auto second = result("2027-01-02T10:05:00Z", 'b', "K1", "Ann", 10, 4);
  append(first);
  const std::string cut = kit::journalLine(second).substr(0, 50);
  appendBytes(journal(), cut);
  EXPECT_TRUE(append(second)) << "the cut copy of it was never kept";
  const std::string bytes = contents(journal());
  EXPECT_EQ(bytes, std::string(kit::kJournalHeader) + kit::journalLine(first) + cut + "\n" +
                       kit::journalLine(second));
  const Scanned scanned = scanInPieces(bytes, 4096);
  EXPECT_EQ(scanned.ids.size(), 2u);
  ASSERT_EQ(scanned.faults.size(), 1u);
  EXPECT_EQ(scanned.faults[0].first, 3);
}

TEST_F(JournalAppend, aJournalThatIsNoPlainFileOrALinkIsRefusedAndTheRecordFileStays) {
  fs::create_directory(journal());
  EXPECT_THROW(append(result("2027-01-02T10:00:00Z", 'a', "K1", "Ann", 1, 1)), kit::FileError);
  fs::remove(journal());
  const fs::path elsewhere = folder_.path() / "elsewhere";
  appendBytes(elsewhere, "");
  fs::create_symlink(elsewhere, journal());
  EXPECT_THROW(append(result("2027-01-02T10:00:00Z", 'a', "K1", "Ann", 1, 1)), kit::FileError);
  EXPECT_EQ(contents(elsewhere), "");
  // The lock was given back: the record file opens again.
  console_.openRecordFile(records().string());
  console_.closeFile();
}

TEST(JournalSummary, theRecordsItMakesHoldEachPupilsLatestTestInTheOrderFirstNamed) {
  kit::JournalSummary summary;
  const std::vector<kit::TestResult> tests = {
      result("2027-01-02T10:00:00Z", '1', "K1", "Ann", 10, 3),
      result("2027-01-02T10:01:00Z", '2', "K2", "Ben", 4, 4),
      result("2027-01-02T11:00:00Z", '3', "K1", "Ann", 10, 9),
      result("2027-01-02T10:30:00Z", '4', "K1", "Ann", 10, 5),  // late, older
  };
  for (const kit::TestResult& test : tests) {
    const std::string line = kit::journalLine(test);
    std::string why;
    summary.add(*kit::parseJournalLine(std::string_view(line).substr(0, line.size() - 1), why));
  }
  EXPECT_EQ(summary.tests(), 4);
  const kit::PupilTests* ann = summary.find("K1", "Ann");
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->tests, 3);
  EXPECT_EQ(ann->time, "2027-01-02T11:00:00Z");
  const std::string zeros16(16, '0'), zeros12(12, '0');
  EXPECT_EQ(summary.records(), "K1             Ann    " + zeros16 + "1009" + zeros12 +
                                   "K2             Ben    " + zeros16 + "0404" + zeros12);
}

// A store that keeps the journal's text elsewhere than in a file (a
// database's table) decides by the same rule: the text indexed and the batch
// planned give what an append to a file of that text gives, a pupil removed
// or renamed, a late older test and a test sent twice included.
TEST_F(JournalAppend, theRuleOverTheJournalsTextDecidesAsAnAppendToTheFile) {
  const std::string text =
      std::string(kit::kJournalHeader) +
      kit::journalLine(result("2027-01-02T10:00:00Z", 'a', "K1", "Ann", 10, 3)) +
      kit::journalLine(result("2027-01-02T11:00:00Z", 'b', "K2", "Ben", 10, 9)) +
      kit::removalLine("2027-01-02T12:00:00Z", "K1", "Ann", "desktop tech@lab-3") +
      kit::renameLine("2027-01-02T12:01:00Z", "K2", "Ben", "Benny", "desktop tech@lab-3");
  const std::vector<kit::TestResult> batch = {
      result("2027-01-02T09:00:00Z", 'c', "K1", "Ann", 10, 4),    // removed: the latest again
      result("2027-01-02T10:30:00Z", 'd', "K2", "Benny", 10, 5),  // older than Ben's, renamed
      result("2027-01-02T11:00:00Z", 'b', "K2", "Ben", 10, 9),    // sent again
      result("2027-01-02T08:00:00Z", 'e', "K1", "Ann", 10, 6),    // older than 'c' just before
      result("2027-01-02T08:00:00Z", 'e', "K1", "Ann", 10, 6),    // twice in one batch
  };
  appendBytes(journal(), text);
  console_.openRecordFile(records().string());
  const std::vector<bool> inFile = console_.appendResults(journal().string(), batch, nullptr);
  console_.closeFile();

  kit::JournalIndex index = kit::indexJournal(text);
  const kit::JournalAppend plan = kit::planAppend(index, batch);
  EXPECT_EQ(plan.newest, inFile);
  EXPECT_EQ(plan.newest, (std::vector<bool>{true, false, true, false, false}));
  EXPECT_EQ(text + plan.lines, contents(journal()));
  EXPECT_EQ(plan.lineCount, 3);
  EXPECT_EQ(index.scanned, text.size());
}

}  // namespace
