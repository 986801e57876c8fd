#include "tests/mixdrill/drill_fixture.h"

namespace drill_test {
namespace {

std::string record(const std::string& key, const std::string& name, const std::string& digits) {
  std::string r = key;
  r.resize(15, ' ');
  std::string n = name;
  n.resize(7, ' ');
  return r + n + digits;
}
const std::string kZeros(32, '0');

class RecordTest : public DrillTest {
 protected:
  // The results step of a test: load, store the counts of the set, save.
  void storeSet(int tried, int right) {
    drill.problemIndex = static_cast<float>(tried);
    drill.score = static_cast<float>(right);
    drill.storeResult();
  }
  void expectScratchEmpty() const {
    for (const auto& text : handOver.block.recordScratch) EXPECT_EQ(text, "");
  }
};

TEST_F(RecordTest, newFileGetsRecordOneAndTheCountsOfTheSet) {
  drill.loadStudentRecord();
  EXPECT_EQ(drill.recordNumber, 1);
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
  storeSet(2, 2);
  storeSet(4, 3);
  EXPECT_EQ(drill.recordNumber, 1);
  EXPECT_EQ(fileBytes("records.dat"), record("classroom-7-tea", "Alexand",
                                             std::string(16, '0') + "0403" + std::string(12, '0')));
}

TEST_F(RecordTest, statusMarksFollowTriesAndShareRight) {
  // (1,1) 5/4, (1,2) 5/3, (2,1) 4/4, (2,2) 0, (3,1) 10/8, (3,2) 1/0, (4,1) 99/79, (4,2) 0/5
  writeFile("records.dat", record("K42", "Sam", "05040503040400001008010099790005"));
  drill.loadStudentRecord();
  const int expected[4][2] = {{1, 2}, {2, 3}, {1, 2}, {2, 3}};
  for (int slot = 1; slot <= 4; ++slot)
    for (int half = 1; half <= 2; ++half)
      EXPECT_EQ(handOver.block.progress(slot, half, 5), expected[slot - 1][half - 1])
          << slot << "," << half;
  EXPECT_EQ(handOver.block.progress(4, 1, 1), 99);
  EXPECT_EQ(handOver.block.progress(4, 1, 2), 79);
}

TEST_F(RecordTest, userFileNamesTheStudentInTheNextPrintZone) {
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
  writeFile("records.dat", whole + "K42            Sam    0000");
  storeSet(5, 5);
  EXPECT_EQ(drill.recordNumber, 3);
  EXPECT_EQ(fileBytes("records.dat"),
            whole + record("K42", "Sam", std::string(16, '0') + "0505" + std::string(12, '0')));
}

TEST_F(RecordTest, partialTailStaysWhenTheStudentIsFound) {
  const std::string tail = "C              Cy";
  writeFile("records.dat", record("K42", "Sam", kZeros) + tail);
  storeSet(1, 0);
  EXPECT_EQ(fileBytes("records.dat"),
            record("K42", "Sam", std::string(16, '0') + "0100" + std::string(12, '0')) + tail);
}

struct FaultCase {
  const char* name;
  bool recordFileIsFolder;
};

class FileFaultTest : public RecordTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FileFaultTest, faultIsShownAndTheBlockGoesBackToTheMenu) {
  const std::string others = record("A", "Ann", "01010101010101010101010101010101");
  if (GetParam().recordFileIsFolder) {
    std::filesystem::create_directory(folder / "records.dat");
  } else {
    writeFile("records.dat", others);
    std::filesystem::create_directory(folder / "user.dat");
  }
  handOver.block.progress(3, 1, 1) = 42;
  device.type("32");
  for (int i = 0; i < 2; ++i) {
    scriptProblem(5, 3, 4);
    scriptSixth(1);
    scriptSixth(1);
    device.type("43 ");
  }
  device.type("x");  // the key after the message
  ::testing::internal::CaptureStderr();
  const std::string next = run();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(next, "menu");
  EXPECT_NE(errors.find("student record could not be kept"), std::string::npos) << errors;
  EXPECT_NE(screen().find("Press any key to go back to the menu."), std::string::npos) << screen();
  EXPECT_EQ(handOver.block.progress(3, 1, 1), 42) << "no counts that never reached the file";
  for (const auto& text : handOver.block.recordScratch) EXPECT_EQ(text, "");
  if (!GetParam().recordFileIsFolder) {
    EXPECT_EQ(fileBytes("records.dat").substr(0, 54), others);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FileFaultTest,
                         ::testing::Values(FaultCase{"RecordFileCannotBeOpened", true},
                                           FaultCase{"UserFileCannotBeCreated", false}),
                         [](const ::testing::TestParamInfo<FaultCase>& fault) {
                           return std::string(fault.param.name);
                         });

}  // namespace
}  // namespace drill_test
