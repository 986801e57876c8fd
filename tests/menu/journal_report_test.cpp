// The teacher's report with the class's journal beside the record file: the
// latest test and the number of tests per pupil, every test as CSV, and what
// in the journal is no result.
#include "classfiles/journal_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "classfiles/class_tools.h"
#include "kit/journal.h"
#include "menu/options.h"
#include "platform/data_folder.h"
#include "tests/menu/menu_fixture.h"

namespace {

using menu_testing::record;

// Repeats `id` 32 times to make the test's id, so '1' gives a string of 32 ones and one character
// tells the tests apart. `key` is the student number.
std::string testLine(const std::string& time, char id, const std::string& key,
                     const std::string& name, int problems, int right) {
  return kit::journalLine({time, std::string(32, id), key, name, problems, right, "browser"});
}

// Binary mode keeps the bytes as they stand in the file. A file that cannot be opened gives "", so
// an empty result does not tell a missing file from an empty one.
std::string readBack(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tests start from a class of three whose record file and journal agree: Sam (7B) with two
// tests, a pupil whose number =1+1 looks like a spreadsheet formula and whose name holds a byte
// beyond ASCII, and Al (3) with a record of zeros and no test. They change these files as they
// need, run a report or a tool on folder_, and compare what was printed or left on disk.
class JournalReport : public menu_testing::InDataFolder {
 protected:
  void SetUp() override {
    InDataFolder::SetUp();
    writeFile(platform::kRecordFileName,
              record("7B", "Sam", menu_testing::drillDigits(10, 9)) +
                  record("=1+1", "Zo\x82", menu_testing::drillDigits(4, 2)) +
                  record("3", "Al", std::string(32, '0')));
    journal_ = std::string(kit::kJournalHeader) +
               testLine("2027-01-04T09:00:00+01:00", '1', "7B", "Sam", 10, 9) +
               testLine("2027-01-05T10:00:00+01:00", '2', "=1+1", "Zo\x82", 4, 2) +
               // Late, from an outbox: older than Sam's first.
               testLine("2027-01-03T09:00:00+01:00", '3', "7B", "Sam", 10, 3);
    writeFile(platform::kJournalFileName, journal_);
  }
  struct Printed {
    int status;
    std::string out;
    std::string err;
  };
  // Both captures must start before print() runs, which happens in the initializer of `printed`.
  // The texts are fetched only afterwards, once print() has written them; its return value becomes
  // the status.
  template <typename Print>
  Printed capture(Print print) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Printed printed{print(), "", ""};
    printed.out = testing::internal::GetCapturedStdout();
    printed.err = testing::internal::GetCapturedStderr();
    return printed;
  }
  // The journal as SetUp wrote it, for tests that append to it or expect it back unchanged.
  std::string journal_;
};

TEST_F(JournalReport, eachPupilHasTheDateOfTheLatestTestAndTheNumberTaken) {
  const Printed table = capture([&] { return menu::printReport(folder_, false, {}); });
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("Name     Improper fractions test  Last test   Tests\n"),
            std::string::npos)
      << table.out;
  // Sam's row: 9 of 10 is 90 percent, and the date is 4 January although the journal's last line
  // is his test of 3 January. The latest test goes by the time in the line, not by its place in
  // the file, and both tests count.
  EXPECT_NE(table.out.find("    10      9     90  2027-01-04      2\n"), std::string::npos)
      << table.out;
  // Al has taken no test, so the table shows a dash for the percentage, which 0 problems cannot
  // give, and another for the date.
  EXPECT_NE(table.out.find("     0      0      -  -               0\n"), std::string::npos)
      << table.out;
  const Printed csv = capture([&] { return menu::printReport(folder_, true, {}); });
  EXPECT_NE(csv.out.find(",latest test,tests\r\n"), std::string::npos) << csv.out;
  // The CSV gives the full time of the latest test, and leaves a field empty where the table has a
  // dash.
  EXPECT_NE(csv.out.find("7B,Sam,10,9,90,2027-01-04T09:00:00+01:00,2\r\n"), std::string::npos)
      << csv.out;
  EXPECT_NE(csv.out.find("3,Al,0,0,,,0\r\n"), std::string::npos) << csv.out;
}

// The rows follow the journal's lines, so 3 January comes last. The number =1+1 gets an apostrophe
// in front and quotes around it, which makes a spreadsheet take it as text and not as a formula.
// The name's byte 0x82 comes out as é in UTF-8 (C3 A9), and 2 right of 4 gives 50 percent.
TEST_F(JournalReport, theHistoryIsEveryTestInTheOrderKept) {
  const Printed history = capture([&] { return classfiles::printHistory(folder_, "fractions"); });
  EXPECT_EQ(history.status, 0);
  EXPECT_EQ(history.out,
            "time,student number,name,problems,right,percent,where,id\r\n"
            "2027-01-04T09:00:00+01:00,7B,Sam,10,9,90,browser," +
                std::string(32, '1') +
                "\r\n"
                "2027-01-05T10:00:00+01:00,\"'=1+1\",Zo\xC3\xA9,4,2,50,browser," +
                std::string(32, '2') +
                "\r\n"
                "2027-01-03T09:00:00+01:00,7B,Sam,10,3,30,browser," +
                std::string(32, '3') + "\r\n");
}

TEST_F(JournalReport, aLineCutShortIsNamedAndNoTestBeforeItIsLost) {
  // The time (25 characters) and the id (32) already make 57, so a line cut to 44 has lost some of
  // its fields and its newline.
  const std::string cut = testLine("2027-01-06T09:00:00+01:00", '4', "3", "Al", 5, 5).substr(0, 44);
  writeFile(platform::kJournalFileName, journal_ + "by hand\n" + cut);
  const Printed table = capture([&] { return menu::printReport(folder_, false, {}); });
  // The two bad lines make the status 1, yet the table is still printed, with Sam's two tests
  // counted as before.
  EXPECT_EQ(table.status, 1);
  EXPECT_NE(table.err.find("results.log: line 5 is no result: it has 1 of the 7 fields"),
            std::string::npos)
      << table.err;
  EXPECT_NE(table.err.find("results.log: line 6 is no result: it is cut short"), std::string::npos)
      << table.err;
  EXPECT_NE(table.out.find("    10      9     90  2027-01-04      2\n"), std::string::npos)
      << table.out;
}

TEST_F(JournalReport, aRecordThatIsNotItsPupilsLatestTestIsNamed) {
  // Al's record is still all zeros while the journal now gives 5 of 5, so the two disagree.
  // Student 9 has a test but no record and is not counted, hence "1 student" below.
  writeFile(platform::kJournalFileName,
            journal_ + testLine("2027-01-06T09:00:00+01:00", '4', "3", "Al", 5, 5) +
                testLine("2027-01-06T09:00:00+01:00", '5', "9", "New", 5, 5));
  const Printed table = capture([&] { return menu::printReport(folder_, false, {}); });
  EXPECT_EQ(table.status, 1);
  EXPECT_NE(table.out.find("The record file and results.log disagree (1 student)"),
            std::string::npos)
      << table.out;
  EXPECT_NE(table.err.find("the record of Al (3) holds 0 of 0, and results.log's latest test of "
                           "theirs (2027-01-06T09:00:00+01:00) 5 of 5"),
            std::string::npos)
      << table.err;
  // A student with tests but no record was removed (or renamed) since.
  EXPECT_EQ(table.err.find("New (9)"), std::string::npos) << table.err;
}

TEST_F(JournalReport, anotherMachinesJournalAddsItsTestsByTheSameRuleAndEachOnce) {
  const std::string ours = record("7B", "Sam", menu_testing::drillDigits(10, 9)) +
                           record("=1+1", "Zo\x82", menu_testing::drillDigits(4, 2));
  // Three tests new to our journal, each a different case: `late` is older than Sam's latest test
  // and must leave his record alone, `later` is newer than the one on record and turns 2 of 4 into
  // 4 of 4, and `newPupil` belongs to a student without a record, who gets one after the others.
  const std::string late = testLine("2027-01-02T09:00:00+01:00", '7', "7B", "Sam", 10, 1);
  const std::string later = testLine("2027-01-09T09:00:00+01:00", '8', "=1+1", "Zo\x82", 4, 4);
  const std::string newPupil = testLine("2027-01-03T09:00:00+01:00", '9', "5", "Neu", 6, 6);
  // Besides the three new tests, the file repeats our test with the id of ones, which is the 1
  // known, and holds a line that is no test, which is the 1 left out.
  const std::string theirs = std::string(kit::kJournalHeader) + late +
                             testLine("2027-01-04T09:00:00+01:00", '1', "7B", "Sam", 10, 9) +
                             "a line by hand\n" + later + newPupil;
  EXPECT_TRUE(classfiles::looksLikeJournal(theirs));
  EXPECT_FALSE(classfiles::looksLikeJournal(ours));
  const classfiles::JournalMerge merge = classfiles::mergeJournal(ours, journal_, theirs);
  EXPECT_EQ(merge.added, 3);
  EXPECT_EQ(merge.known, 1);
  EXPECT_EQ(merge.left, 1);
  EXPECT_EQ(merge.message,
            "Added 3 tests from the file; 1 test was here already; 1 line is no result, and "
            "left out.");
  // The new lines go after ours in the order of their own file and are not sorted by time: 2, 9
  // and 3 January.
  EXPECT_EQ(merge.journal, journal_ + late + later + newPupil);
  EXPECT_EQ(merge.records, record("7B", "Sam", menu_testing::drillDigits(10, 9)) +
                               record("=1+1", "Zo\x82", menu_testing::drillDigits(4, 4)) +
                               record("5", "Neu", menu_testing::drillDigits(6, 6)));
  // Added again: nothing more.
  const classfiles::JournalMerge again =
      classfiles::mergeJournal(merge.records, merge.journal, theirs);
  // The first merge put the three new tests into our journal, so the file's four tests are now all
  // known.
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.records, merge.records);
  EXPECT_EQ(again.journal, merge.journal);
}

TEST_F(JournalReport, addResultsKeepsAnotherMachinesTestsInTheClassFolderAndRefusesOtherFiles) {
  const std::string theirs = std::string(kit::kJournalHeader) +
                             testLine("2027-01-09T09:00:00+01:00", '8', "3", "Al", 5, 4) +
                             testLine("2027-01-04T09:00:00+01:00", '1', "7B", "Sam", 10, 9);
  writeFile("theirs.log", theirs);
  // A sound record file, but not a journal, so addResults has to refuse it.
  writeFile("records.bin", record("7B", "Sam", std::string(32, '0')));
  // Read before either call, so the comparison at the end also shows that the refused file changed
  // no record.
  const std::string recordsBefore = readBack(inFolder(platform::kRecordFileName));
  const Printed refused = capture(
      [&] { return classfiles::addResults(folder_, folder_ / "records.bin", "fractions"); });
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is no journal"), std::string::npos) << refused.err;

  const Printed added =
      capture([&] { return classfiles::addResults(folder_, folder_ / "theirs.log", "fractions"); });
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "Added 1 test from the file; 1 test was here already.\n");
  std::string expected = recordsBefore;
  // A record is 54 bytes: 15 for the number, 7 for the name and 32 digits. Al's is the third, so 2
  // * 54 skips two records, 22 his number and name, and 16 the digits before the drill's, which
  // leads to byte 146. There 0504 means 5 problems, 4 of them right.
  expected.replace(2 * 54 + 22 + 16, 4, "0504");
  EXPECT_EQ(readBack(inFolder(platform::kRecordFileName)), expected);
  // Only Al's line is added, since Sam's test is in our journal already.
  EXPECT_EQ(readBack(inFolder(platform::kJournalFileName)),
            journal_ + testLine("2027-01-09T09:00:00+01:00", '8', "3", "Al", 5, 4));
}

// The technician's tools note what they did in the journal: the records made
// again from it leave a removed pupil out (until their next test, which puts
// them after the others, as the drill does) and keep a renamed pupil's new
// name, and the report gives the renamed pupil their tests.
TEST_F(JournalReport, theRecordsRebuiltFromTheJournalAreTheOnesTheToolsLeft) {
  // The tools find a pupil by name, as here, or by student number, as in the rename below.
  const classfiles::Told removed = classfiles::removeStudent(folder_, "Sam");
  ASSERT_EQ(removed.status, 0) << removed.text;
  EXPECT_NE(removed.text.find("results.log notes it"), std::string::npos) << removed.text;
  const classfiles::Told renamed = classfiles::renameStudent(folder_, "=1+1", "Zo\xC3\xA9-Marie");
  ASSERT_EQ(renamed.status, 0) << renamed.text;
  const std::string left = readBack(inFolder(platform::kRecordFileName));
  // The name has 7 bytes in a record, so Zoé-Marie is kept as Zoé-Mar, with é as the single byte
  // 0x82 where UTF-8 takes two. Sam's record is gone, and the other two keep their order.
  EXPECT_EQ(left, record("=1+1", "Zo\x82-Mar", menu_testing::drillDigits(4, 2)) +
                      record("3", "Al", std::string(32, '0')));
  // Sam back in class; the drill appends his new record after the others.
  const std::string back = testLine("2027-01-08T09:00:00+01:00", '4', "7B", "Sam", 5, 5);
  // Appends to the journal as the tools left it. Starting from journal_ would drop their notes of
  // the removal and the rename, and the rebuild below depends on both.
  writeFile(platform::kJournalFileName, readBack(inFolder(platform::kJournalFileName)) + back);
  writeFile(platform::kRecordFileName, left + record("7B", "Sam", menu_testing::drillDigits(5, 5)));

  const Printed table = capture([&] { return menu::printReport(folder_, false, {}); });
  EXPECT_EQ(table.status, 0) << table.err;
  // The tools' notes are lines of the journal but not tests, and the report must not name them as
  // faulty.
  EXPECT_EQ(table.err.find("no result"), std::string::npos) << table.err;
  EXPECT_NE(table.out.find("Zo\xC3\xA9-Mar"), std::string::npos) << table.out;
  // This test was noted under the name before the rename, and still counts for the pupil.
  EXPECT_NE(table.out.find("     4      2     50  2027-01-05      1\n"), std::string::npos)
      << table.out;

  // Sam's tests from before his removal no longer count: his record is 5 of 5 and stands last,
  // though the journal's first test is his.
  const Printed rebuilt = capture([&] { return classfiles::rebuildRecords(folder_, "fractions"); });
  EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
  // Al has no test in the journal: the journal knows only the drill's tests.
  EXPECT_EQ(readBack(inFolder(platform::kRecordFileName)),
            record("=1+1", "Zo\x82-Mar", menu_testing::drillDigits(4, 2)) +
                record("7B", "Sam", menu_testing::drillDigits(5, 5)));
  // A removal or a rename refused leaves the journal as it was.
  const std::string journal = readBack(inFolder(platform::kJournalFileName));
  EXPECT_EQ(classfiles::removeStudent(folder_, "Zed").status, 1);
  EXPECT_EQ(classfiles::renameStudent(folder_, "Zed", "Zeb").status, 1);
  EXPECT_EQ(readBack(inFolder(platform::kJournalFileName)), journal);
}

// A backup holds the journal beside the records; a restore puts both back
// together, under the lock, the journal it replaces kept as results.log.old.
// A backup of a class that kept no journal leaves none to rebuild from.
TEST_F(JournalReport, aRestoreBringsBackTheJournalWithTheRecords) {
  const std::string records = readBack(inFolder(platform::kRecordFileName));
  // The backup goes into a folder inside the class folder, so the fixture's helpers can reach its
  // files by a relative name.
  const classfiles::Told saved = classfiles::backUpClass(folder_, folder_ / "monday");
  ASSERT_EQ(saved.status, 0) << saved.text;
  EXPECT_EQ(readBack(inFolder("monday/results.log")), journal_);

  // The removal adds a note to the journal, which makes it differ from the backup's. If the two
  // were equal, a restore that did nothing to the journal would pass the checks below.
  ASSERT_EQ(classfiles::removeStudent(folder_, "Al").status, 0);
  const std::string tuesday = readBack(inFolder(platform::kJournalFileName));
  ASSERT_NE(tuesday, journal_);
  const classfiles::Told restored = classfiles::restoreClass(folder_, folder_ / "monday");
  ASSERT_EQ(restored.status, 0) << restored.text;
  EXPECT_NE(restored.text.find("results.log (3 tests)"), std::string::npos) << restored.text;
  EXPECT_EQ(readBack(inFolder(platform::kRecordFileName)), records);
  EXPECT_EQ(readBack(inFolder(platform::kJournalFileName)), journal_);
  EXPECT_EQ(readBack(inFolder("results.log.old")), tuesday);

  // Without a journal in the backup, the class has none after the restore either: readBack gives
  // "", and the journal that was in use replaces Tuesday's as results.log.old.
  std::filesystem::remove(folder_ / "monday/results.log");
  ASSERT_EQ(classfiles::restoreClass(folder_, folder_ / "monday").status, 0);
  EXPECT_EQ(readBack(inFolder(platform::kJournalFileName)), "");
  EXPECT_EQ(readBack(inFolder("results.log.old")), journal_);

  // Only the backup's journal is spoilt here, its records are as saved, and that alone must stop
  // the restore. The restore before took the class's own journal away, so it is written again to
  // have something that must stay unchanged.
  writeFile("monday/results.log", "not a journal\n");
  writeFile(platform::kJournalFileName, journal_);
  const classfiles::Told refused = classfiles::restoreClass(folder_, folder_ / "monday");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.text.find("is no journal"), std::string::npos) << refused.text;
  EXPECT_EQ(readBack(inFolder(platform::kJournalFileName)), journal_);
}

// A store that keeps the class's files as bytes (the class server's) makes
// the same report of them as the desktop's reader of the folder: for sound
// files, a journal with a line that is no result and one cut short, a record
// cut short, and a link or a folder where a file should be.
TEST_F(JournalReport, theFilesBytesMakeTheResultsTheFolderMakes) {
  // Reads the folder as it stands at the moment of the call in both ways, `read` from the folder
  // and `made` from the files' bytes, so it is called again after each change to the files.
  // `situation` tells which of the calls failed.
  const auto same = [&](const std::string& situation) {
    const classfiles::ClassResults read = classfiles::readClassResults(folder_);
    const classfiles::ClassResults made =
        classfiles::classResultsOf(classfiles::readClassBytes(folder_));
    // A missing journal is passed as a null pointer, so each table is also compared in the form it
    // takes for a class without one.
    EXPECT_EQ(classfiles::reportTable(made.records,
                                      made.journal.missing ? nullptr : &made.journal.summary),
              classfiles::reportTable(read.records,
                                      read.journal.missing ? nullptr : &read.journal.summary))
        << situation;
    EXPECT_EQ(classfiles::problemsOf(made.records), classfiles::problemsOf(read.records))
        << situation;
    EXPECT_EQ(made.records.missing, read.records.missing) << situation;
    EXPECT_EQ(made.records.unreadable, read.records.unreadable) << situation;
    EXPECT_EQ(made.journal.problems, read.journal.problems) << situation;
    EXPECT_EQ(made.journal.missing, read.journal.missing) << situation;
    EXPECT_EQ(made.journal.summary.tests(), read.journal.summary.tests()) << situation;
    EXPECT_EQ(made.weeks, read.weeks) << situation;
  };
  same("sound files");
  writeFile(platform::kJournalFileName,
            journal_ + "by hand\n" +
                testLine("2027-01-06T09:00:00+01:00", '4', "3", "Al", 5, 5).substr(0, 44));
  // Four bytes after the last whole record, far short of the 54 that a record takes.
  writeFile(platform::kRecordFileName, readBack(folder_ / platform::kRecordFileName) + "7C  ");
  same("a line that is no result, one cut short and a record cut short");
  // Each file has to go before a folder or a link can be made under its name. Nothing in this test
  // creates "elsewhere", so the link leads nowhere.
  std::filesystem::remove(folder_ / platform::kJournalFileName);
  std::filesystem::create_directory(folder_ / platform::kJournalFileName);
  std::filesystem::remove(folder_ / platform::kRecordFileName);
  std::filesystem::create_symlink(folder_ / "elsewhere", folder_ / platform::kRecordFileName);
  same("a folder for the journal and a link for the record file");
  const classfiles::ClassResults made =
      classfiles::classResultsOf(classfiles::readClassBytes(folder_));
  // same() shows only that the two ways agree, and would pass if both overlooked the trouble.
  // These two checks show that it is noticed.
  EXPECT_TRUE(made.records.unreadable);
  EXPECT_FALSE(made.journal.problems.empty());
  // Removes the link itself and the empty folder, so that neither name is taken in the last
  // situation.
  std::filesystem::remove(folder_ / platform::kRecordFileName);
  std::filesystem::remove(folder_ / platform::kJournalFileName);
  same("no files yet");
}

}  // namespace
