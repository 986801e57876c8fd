/*
 * Checks how the result of a test reaches the class folder: the student's record in "records.dat",
 * the line in the journal "results.log" and the last student in "user.dat". Storing is a load,
 * which finds or appends the record and fills the shared block, followed by a save, which looks
 * the record up again and writes the new counts. The first tests call these steps directly and
 * compare whole files; the later ones run a complete test with a fault set up beforehand and check
 * the message, the block and what is left on disk.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

#include "kit/journal.h"
#include "tests/mixdrill/drill_fixture.h"

namespace drill_test {
namespace {

// Builds the 54 bytes of one record: key in 15, name in 7, then 32 digits. The resize calls pad
// short fields with blanks and also cut long ones, so a test can pass a key or name that does not
// fit.
std::string record(const std::string& key, const std::string& name, const std::string& digits) {
  std::string r = key;
  r.resize(15, ' ');
  std::string n = name;
  n.resize(7, ' ');
  return r + n + digits;
}
// Sixteen counts of two digits each: tries and right answers for both halves of four slots.
const std::string kZeros(32, '0');

class RecordTest : public DrillTest {
 protected:
  // The results step of a test: load, store the counts of the set, save.
  void storeSet(int tried, int right) {
    // The number of problems tried is taken from problemIndex, so a set left early counts just the
    // problems reached. The counts land in slot 3, first half.
    drill.problemIndex = static_cast<float>(tried);
    drill.score = static_cast<float>(right);
    drill.storeResult();
  }
  // The keys and draws of a test of two problems, both answered right, by a
  // student with a record already.
  void scriptTestOfTwoRight() {
    // Neither the files nor this set gives 42, so a test can tell afterwards whether the count in
    // the block was replaced.
    handOver.block.progress(3, 1, 1) = 42;
    device.type("32");
    for (int i = 0; i < 2; ++i) {
      scriptProblem(5, 3, 4);
      scriptSixth(1);
      scriptSixth(1);
      device.type("43 ");
    }
  }
  void expectScratchEmpty() const {
    for (const auto& text : handOver.block.recordScratch) EXPECT_EQ(text, "");
  }
};

TEST_F(RecordTest, newFileGetsRecordOneAndTheCountsOfTheSet) {
  drill.loadStudentRecord();
  EXPECT_EQ(drill.recordNumber, 1);
  // A mark of 3 stands for a half with no tries yet, which is the state of all eight in a new
  // record.
  for (int slot = 1; slot <= 4; ++slot)
    for (int half = 1; half <= 2; ++half) EXPECT_EQ(handOver.block.progress(slot, half, 5), 3);
  EXPECT_EQ(fileBytes("records.dat"), record("K42", "Sam", kZeros));
  expectScratchEmpty();
  storeSet(10, 7);
  const std::string bytes = fileBytes("records.dat");
  ASSERT_EQ(bytes.size(), 54u);
  EXPECT_EQ(bytes.substr(38, 4), "1007");
  EXPECT_EQ(bytes, record("K42", "Sam", std::string(16, '0') + "1007" + std::string(12, '0')));
  expectScratchEmpty();
}

TEST_F(RecordTest, noMatchAmongThreeAppendsRecordFourAndKeepsTheOthers) {
  // Each of these differs from the student in one way: a longer name, a shorter key, a key in
  // lower case. Both fields have to match in full, so a fourth record goes in at byte 162, which
  // is 3 * 54.
  const std::string others =
      record("K42", "Samuel", kZeros) + record("K4", "Sam", kZeros) + record("k42", "Sam", kZeros);
  writeFile("records.dat", others);
  storeSet(2, 1);
  const std::string bytes = fileBytes("records.dat");
  EXPECT_EQ(drill.recordNumber, 4);
  ASSERT_EQ(bytes.size(), 216u);
  EXPECT_EQ(bytes.substr(0, 162), others);
  EXPECT_EQ(bytes.substr(162),
            record("K42", "Sam", std::string(16, '0') + "0201" + std::string(12, '0')));
}

TEST_F(RecordTest, firstOfTwoMatchingRecordsWinsAndOtherSlotsStay) {
  const std::string stranger = record("X", "Ann", kZeros);
  // The digits run from 01 to 16, so each count shows its own place: the first is (1,1,1) and the
  // last (4,2,2). The set of 3 tries and 2 right replaces the 09 and 10 of slot 3; it is not added
  // to them.
  const std::string first = record("K42", "Sam", "01020304050607080910111213141516");
  const std::string second = record("K42", "Sam", "99999999999999999999999999999999");
  writeFile("records.dat", stranger + first + second);
  storeSet(3, 2);
  EXPECT_EQ(drill.recordNumber, 2);
  EXPECT_EQ(handOver.block.progress(1, 1, 1), 1);
  EXPECT_EQ(handOver.block.progress(1, 1, 2), 2);
  EXPECT_EQ(handOver.block.progress(4, 2, 2), 16);
  EXPECT_EQ(fileBytes("records.dat"),
            stranger + record("K42", "Sam", "01020304050607080302111213141516") + second);
}

TEST_F(RecordTest, longKeyAndNameAreFoundAgainAsStored) {
  drill.studentKey = "classroom-7-teacher";  // 19 characters
  drill.studentName = "Alexandra";           // 9 characters
  // The second store must compare the key and name as cut to fit the file. Compared at full length
  // they would not match, and a second record would be appended.
  storeSet(2, 2);
  storeSet(4, 3);
  EXPECT_EQ(drill.recordNumber, 1);
  EXPECT_EQ(fileBytes("records.dat"), record("classroom-7-tea", "Alexand",
                                             std::string(16, '0') + "0403" + std::string(12, '0')));
}

// A technician's removal of another student between the load and the save
// moves the record up: the save finds it again, and writes no one else's.
TEST_F(RecordTest, aRecordMovedSinceTheLoadIsFoundAgainAtTheSave) {
  const std::string ann = record("7A", "Ann", kZeros);
  const std::string ben = record("7B", "Ben", kZeros);
  for (const bool removedToo : {false, true}) {
    SCOPED_TRACE(removedToo ? "the student removed too" : "another removed");
    writeFile("records.dat", ann + record("K42", "Sam", kZeros) + ben);
    drill.loadStudentRecord();
    EXPECT_EQ(drill.recordNumber, 2);
    // The load left record number 2, which now belongs to Ben or is past the end of the file.
    // Writing there by number would overwrite him in the first case, so the save has to search
    // again; in the second case it appends.
    writeFile("records.dat", removedToo ? ben : record("K42", "Sam", kZeros) + ben);
    handOver.block.progress(3, 1, 1) = 5;
    handOver.block.progress(3, 1, 2) = 4;
    drill.saveStudentRecord();
    const std::string sam =
        record("K42", "Sam", std::string(16, '0') + "0504" + std::string(12, '0'));
    EXPECT_EQ(fileBytes("records.dat"), removedToo ? ben + sam : sam + ben);
  }
}

TEST_F(RecordTest, statusMarksFollowTriesAndShareRight) {
  // (1,1) 5/4, (1,2) 5/3, (2,1) 4/4, (2,2) 0, (3,1) 10/8, (3,2) 1/0, (4,1) 99/79, (4,2) 0/5
  writeFile("records.dat", record("K42", "Sam", "05040503040400001008010099790005"));
  drill.loadStudentRecord();
  // Mark 1 needs at least five tries and 80 percent right: 5/4 and 10/8 get it, 4/4 has too few
  // tries and 99/79 is just under 80 percent. Any other half with tries gets 2, and one without
  // gets 3, even when its right count is 5.
  const int expected[4][2] = {{1, 2}, {2, 3}, {1, 2}, {2, 3}};
  for (int slot = 1; slot <= 4; ++slot)
    for (int half = 1; half <= 2; ++half)
      EXPECT_EQ(handOver.block.progress(slot, half, 5), expected[slot - 1][half - 1])
          << slot << "," << half;
  EXPECT_EQ(handOver.block.progress(4, 1, 1), 99);
  EXPECT_EQ(handOver.block.progress(4, 1, 2), 79);
}

TEST_F(RecordTest, userFileNamesTheStudentInTheNextPrintZone) {
  // The name starts at the next multiple of 14 columns after the key. A key of 14 characters fills
  // its zone exactly, so the name moves a whole zone further, to column 28 counted from 0.
  const struct {
    std::string key;
    std::string line;
  } cases[] = {
      {"", std::string(14, ' ') + "Sam\r\n"},
      {"AB", "AB" + std::string(12, ' ') + "Sam\r\n"},
      {"ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN" + std::string(14, ' ') + "Sam\r\n"},
  };
  for (const auto& c : cases) {
    drill.studentKey = c.key;
    drill.loadStudentRecord();
    EXPECT_EQ(fileBytes("user.dat"), c.line) << "key of " << c.key.size();
  }
}

TEST_F(RecordTest, partialTailIsTakenOverByANewRecordAndWholeRecordsStay) {
  const std::string whole = record("A", "Ann", kZeros) + record("B", "Bob", kZeros);
  // The tail is 26 bytes, less than a record, so it is not searched although it begins like this
  // student's. Two whole records make the new one number 3, and its 54 bytes cover the tail
  // completely.
  writeFile("records.dat", whole + "K42            Sam    0000");
  storeSet(5, 5);
  EXPECT_EQ(drill.recordNumber, 3);
  EXPECT_EQ(fileBytes("records.dat"),
            whole + record("K42", "Sam", std::string(16, '0') + "0505" + std::string(12, '0')));
}

TEST_F(RecordTest, partialTailStaysWhenTheStudentIsFound) {
  const std::string tail = "C              Cy";
  // A known student's record is rewritten in place, so nothing past its 54 bytes is touched.
  writeFile("records.dat", record("K42", "Sam", kZeros) + tail);
  storeSet(1, 0);
  EXPECT_EQ(fileBytes("records.dat"),
            record("K42", "Sam", std::string(16, '0') + "0100" + std::string(12, '0')) + tail);
}

TEST_F(RecordTest, storeKeepsEachRecordAndUserFileAsTheResultsStepWritesThem) {
  const std::string other = record("A", "Ann", kZeros);
  writeFile("records.dat", other);
  storeSet(10, 7);
  // The order matters as much as the bytes. The record file is closed before "user.dat" is
  // replaced and opened again for the save. That save reads the journal but appends nothing, as
  // the test's line is there from the load. The journal is compared as it stands now, which is its
  // header and that one line.
  const std::vector<std::string> expected = {
      "opened records.dat",
      "written records.dat at 54: " + record("K42", "Sam", kZeros),
      // A new pupil's test goes into the journal with their new record.
      "read results.log",
      "appended results.log at 0: " + fileBytes("results.log"),
      "closed records.dat",
      "replaced user.dat: K42           Sam\r\n",
      "opened records.dat",
      "read results.log",
      "written records.dat at 54: " +
          record("K42", "Sam", std::string(16, '0') + "1007" + std::string(12, '0')),
      "closed records.dat",
  };
  EXPECT_EQ(device.store.calls, expected);
}

TEST_F(RecordTest, eachTestIsALineOfTheJournalAndALaterOneThereKeepsTheRecord) {
  storeSet(10, 7);
  storeSet(4, 4);
  const std::string journal = fileBytes("results.log");
  std::vector<kit::TestResult> lines;
  std::size_t at = journal.find('\n') + 1;
  EXPECT_EQ(journal.substr(0, at), kit::kJournalHeader);
  // Each pass takes the text up to the next line end, so a last line without one would not be
  // read; the size check below would then fail.
  for (std::size_t end; (end = journal.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string why;
    const std::string line = journal.substr(at, end - at);
    const auto entry = kit::parseJournalLine(line, why);
    ASSERT_TRUE(entry) << why;
    lines.push_back(kit::resultOf(*entry));
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].key, "K42");
  EXPECT_EQ(lines[0].name, "Sam");
  EXPECT_EQ(lines[0].problems, 10);
  EXPECT_EQ(lines[0].right, 7);
  // A search backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(lines[0].where.rfind("desktop ", 0), 0u) << lines[0].where;
  EXPECT_NE(lines[0].id, lines[1].id);

  // A test from a machine whose clock is an hour ahead is the latest: this
  // one goes into the journal, and the record keeps that one.
  const auto later = std::chrono::system_clock::now() + std::chrono::hours(1);
  // Written straight into the file, as another machine would add it, with a stamp one hour after
  // the clock used here.
  const kit::TestResult ahead{kit::journalStamp(later), std::string(32, 'f'), "K42", "Sam", 9, 9,
                              "desktop ben@lab-2"};
  std::ofstream(folder / "results.log", std::ios::binary | std::ios::app)
      << kit::journalLine(ahead);
  const std::string before = fileBytes("records.dat");
  storeSet(3, 1);
  EXPECT_EQ(fileBytes("records.dat"), before);
  const std::string after = fileBytes("results.log");
  // Two tests stored at the start, the one from ahead and the one just stored, with the header
  // line, make five line ends.
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 5) << "the header and four tests";
}

// What is wrong in the class folder or on the device before the drill starts. The switch in the
// test sets each one up.
enum class Setup {
  RecordFileIsFolder,
  RecordFileIsPipe,
  RecordFileLinksToDevice,
  // Past 2^24 records, where a single-precision count stops counting.
  RecordFileIsHuge,
  // The backend's own store refuses the record (the browser's, when full).
  DeviceCannotKeepTheRecord,
  JournalIsFolder,
};

struct FaultCase {
  const char* name;
  Setup setup;
  const char* reason;  // in the message on the screen and on standard error
};

// Names the case in the test output.
void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

class FileFaultTest : public RecordTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  // The message's lines joined again.
  std::string messageShown() const {
    // Joins rows 13 to 21 so that a reason broken over two rows is found as one text. Each row
    // loses its blank first column. On an empty row find_last_not_of gives npos, and npos + 1 is
    // 0, so the whole row is erased; the size check then keeps substr(1) from being called on an
    // empty string.
    std::string message;
    for (int r = 13; r <= 21; ++r) {
      std::string line = row(r);
      line.erase(line.find_last_not_of(' ') + 1);
      if (line.size() > 1) message += line.substr(1) + " ";
    }
    return message;
  }
};

// 16777217 records of 54 bytes. A float cannot hold that number and would round it to 16777216, so
// the count in the message shows that it was not kept in one.
constexpr std::uintmax_t kHugeFileLength = ((std::uintmax_t{1} << 24) + 1) * 54;

TEST_P(FileFaultTest, faultIsShownAndTheBlockGoesBackToTheMenu) {
  const std::string others = record("A", "Ann", "01010101010101010101010101010101");
  const std::filesystem::path recordFile = folder / "records.dat";
  switch (GetParam().setup) {
    case Setup::RecordFileIsFolder:
      std::filesystem::create_directory(recordFile);
      break;
    case Setup::RecordFileIsPipe:
      // A plain open for reading would wait here until something opened the other end, so the
      // drill has to turn the pipe down without hanging.
      ASSERT_EQ(::mkfifo(recordFile.c_str(), 0600), 0) << std::strerror(errno);
      break;
    case Setup::RecordFileLinksToDevice:
      std::filesystem::create_symlink("/dev/zero", recordFile);
      break;
    case Setup::RecordFileIsHuge:
      writeFile("records.dat", others);
      std::filesystem::resize_file(recordFile, kHugeFileLength);  // sparse
      break;
    case Setup::DeviceCannotKeepTheRecord:
      // The word is the one the store uses in its list of calls, so the fault strikes when the
      // record is written.
      device.store.failing = {{"written", "the storage quota is used up"}};
      break;
    case Setup::JournalIsFolder:
      writeFile("records.dat", others);
      std::filesystem::create_directory(folder / "results.log");
      break;
  }
  scriptTestOfTwoRight();
  std::string atTheFault;  // the screen the key after the message answers
  // All the answers are typed ahead, so the first wait for a key is the one at the message. Later
  // waits get nothing, and a drill that asked again would end the script instead of returning
  // "menu".
  device.onIdle = [&](testing_machine::HeadlessDevice& machine) {
    if (!atTheFault.empty()) return;
    atTheFault = screen();
    machine.type("x");
  };
  ::testing::internal::CaptureStderr();
  const std::string next = run();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(next, "menu");
  EXPECT_NE(errors.find("student record could not be kept"), std::string::npos) << errors;
  EXPECT_NE(errors.find(GetParam().reason), std::string::npos) << errors;
  EXPECT_NE(messageShown().find(GetParam().reason), std::string::npos) << screen();
  EXPECT_NE(screen().find("Press any key to go back to the menu."), std::string::npos) << screen();
  // The score stands above the fault, where it stands without one.
  EXPECT_NE(atTheFault.find("\n   You got 2 right in 2 tries, Sam."), std::string::npos)
      << atTheFault;
  EXPECT_LT(atTheFault.find("That's 100%."), atTheFault.find("The result of this test could not"))
      << atTheFault;
  EXPECT_EQ(handOver.block.progress(3, 1, 1), 42) << "no counts that never reached the file";
  for (const auto& text : handOver.block.recordScratch) EXPECT_EQ(text, "");
  // This student is not in the file beforehand, so the check covers the other student's 54 bytes
  // and says nothing of what follows them.
  if (GetParam().setup == Setup::JournalIsFolder) {
    EXPECT_EQ(fileBytes("records.dat").substr(0, 54), others);
  }
  if (GetParam().setup == Setup::RecordFileIsHuge) {
    EXPECT_EQ(std::filesystem::file_size(recordFile), kHugeFileLength) << "nothing appended";
  }
  // Another computer's drill can have the file at once.
  const int other = ::open(recordFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // O_NONBLOCK lets this open return at once on the pipe, which has no writer. A flock belongs to
  // the open file, not to the process, so a lock the drill still held through its own descriptor
  // would make the next check fail even within this one process.
  ASSERT_GE(other, 0) << std::strerror(errno);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "the lock was left held";
  ::close(other);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FileFaultTest,
    ::testing::Values(
        FaultCase{"RecordFileCannotBeOpened", Setup::RecordFileIsFolder, "Is a directory"},
        FaultCase{"RecordFileIsANamedPipe", Setup::RecordFileIsPipe,
                  "\"records.dat\": it is a named pipe, not a plain file"},
        // A link, wherever it leads: in a class folder anyone may plant one.
        FaultCase{"RecordFileLinksToADevice", Setup::RecordFileLinksToDevice,
                  "\"records.dat\": it is a link, not a plain file"},
        FaultCase{"RecordFileHoldsMoreThanAClassWrites", Setup::RecordFileIsHuge,
                  "it holds 16777217 records, and a record file holds at most 100000"},
        FaultCase{"DeviceCannotKeepTheRecord", Setup::DeviceCannotKeepTheRecord,
                  "\"records.dat\": the storage quota is used up"},
        FaultCase{"JournalCannotBeWritten", Setup::JournalIsFolder,
                  "\"results.log\": Is a directory"}),
    [](const ::testing::TestParamInfo<FaultCase>& fault) { return std::string(fault.param.name); });

// "user.dat" needs room of its own (a full disk has none), the known
// student's record none: the result is kept, and only that line is said lost.
TEST_F(RecordTest, aLastStudentLineThatCannotBeWrittenLosesNoResult) {
  const std::string others = record("A", "Ann", "01010101010101010101010101010101");
  writeFile("records.dat", others + record("K42", "Sam", kZeros));
  // A folder under that name makes replacing the file fail while the record file beside it stays
  // writable.
  std::filesystem::create_directory(folder / "user.dat");
  scriptTestOfTwoRight();
  std::vector<std::string> atWaits;
  device.onIdle = [&](testing_machine::HeadlessDevice& machine) {
    atWaits.push_back(screen());
    // The first wait is the message about the lost line, the second the menu after the results,
    // where 2 goes back. The drill carries on after this fault instead of leaving at once.
    machine.type(atWaits.size() == 1 ? "x" : "2");
  };
  ::testing::internal::CaptureStderr();
  const std::string next = run();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(next, "menu");
  EXPECT_EQ(fileBytes("records.dat"),
            others + record("K42", "Sam", std::string(16, '0') + "0202" + std::string(12, '0')));
  ASSERT_FALSE(atWaits.empty());
  EXPECT_NE(atWaits[0].find("You got 2 right in 2 tries, Sam."), std::string::npos) << atWaits[0];
  EXPECT_NE(atWaits[0].find("Your result is kept; only the line"), std::string::npos) << atWaits[0];
  EXPECT_EQ(atWaits[0].find("could not be stored"), std::string::npos) << atWaits[0];
  EXPECT_NE(errors.find("the last student's line was not kept: cannot"), std::string::npos)
      << errors;
  // The 42 set beforehand is gone, since these counts did reach the file.
  EXPECT_EQ(handOver.block.progress(3, 1, 1), 2);
}

// A class folder deleted under the drill, or on a share that dropped: the
// device cannot reach it for one ask, and the folder is back (made again,
// and held again by its path) by the time the student answers the message.
class ClassFolderAwayTest : public RecordTest {
 protected:
  // A test of two problems, both right, with the folder gone before its
  // result is stored; `answer` is the key at the message.
  std::string runWithTheFolderAway(const std::string& answer) {
    scriptTestOfTwoRight();
    std::filesystem::remove_all(folder);
    // One ask fails and the next succeeds, whatever is on the disk; the handler below makes the
    // folder again before it types the key, so the second ask finds one to use.
    device.dataFolderAwayFor = 1;
    device.onIdle = [this, answer](testing_machine::HeadlessDevice& machine) {
      // The screen is stored after this check, so an empty list means the first wait, the one at
      // the message about the folder.
      if (shownAtWait.empty()) {
        std::filesystem::create_directories(folder);
        machine.typeKey(answer);
      } else {
        machine.type("2");  // the next action after the results, or the key after the fault
      }
      shownAtWait.push_back(screen());
    };
    ::testing::internal::CaptureStderr();
    const std::string next = run();
    errors = ::testing::internal::GetCapturedStderr();
    return next;
  }
  std::string errors;
};

TEST_F(ClassFolderAwayTest, isWaitedForAndTheResultIsStoredOnceItIsBack) {
  EXPECT_EQ(runWithTheFolderAway(" "), "menu");
  ASSERT_GE(shownAtWait.size(), 2u);
  EXPECT_NE(shownAtWait[0].find(" The class folder /srv/class cannot be\n reached."),
            std::string::npos)
      << shownAtWait[0];
  EXPECT_NE(shownAtWait[0].find(" Press a key to try again, or Esc to\n go back."),
            std::string::npos)
      << shownAtWait[0];
  EXPECT_NE(errors.find("MIXDRILL: the class folder /srv/class cannot be reached"),
            std::string::npos)
      << errors;
  EXPECT_NE(shownAtWait[1].find("You got 2 right in 2 tries, Sam."), std::string::npos)
      << shownAtWait[1];
  EXPECT_EQ(fileBytes("records.dat"),
            record("K42", "Sam", std::string(16, '0') + "0202" + std::string(12, '0')));
  EXPECT_EQ(handOver.block.progress(3, 1, 1), 2);
  // The ask that failed and the one after the key.
  EXPECT_EQ(device.dataFolderAsks, 2);
}

TEST_F(ClassFolderAwayTest, givenUpTheResultIsNotStoredAndTheDrillGoesBackToTheMenu) {
  EXPECT_EQ(runWithTheFolderAway(testing_machine::kEsc), "menu");
  ASSERT_GE(shownAtWait.size(), 2u);
  EXPECT_NE(shownAtWait[1].find("The result of this test could not"), std::string::npos)
      << shownAtWait[1];
  EXPECT_NE(shownAtWait[1].find("The class folder cannot be reached."), std::string::npos)
      << shownAtWait[1];
  // The score was shown while the folder was waited for, and stays.
  for (const std::string& shown : shownAtWait)
    EXPECT_NE(shown.find("You got 2 right in 2 tries, Sam."), std::string::npos) << shown;
  // The folder itself exists again by now, so the missing file shows that nothing was stored after
  // Esc, not that there was nowhere to store it.
  EXPECT_FALSE(std::filesystem::exists(folder / "records.dat"));
  EXPECT_EQ(handOver.block.progress(3, 1, 1), 42) << "no counts that never reached the file";
}

}  // namespace
}  // namespace drill_test
