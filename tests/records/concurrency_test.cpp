// A classroom of drill computers sharing one folder: each takes tests for its
// own students on the same record file at the same time.

#include <chrono>
#include <set>
#include <thread>

#include "kit/console.h"
#include "tests/machine.h"
#include "tests/records/records_fixture.h"

namespace records_test {
namespace {

TEST(RecordFileSharing, eightDrillsAtOnceLoseAndDuplicateNoRecord) {
  constexpr int kComputers = 8;
  constexpr int kStudentsEach = 3;
  TempFolder shared;
  const std::filesystem::path file = shared.path() / "records.dat";
  // Students of earlier lessons, already in the file, whom nobody works on now.
  std::string earlier;
  std::vector<std::string> heads;
  for (const char* key : {"old-1", "old-2"}) {
    heads.push_back(padded(key, kKeyWidth) + padded("Pat", kNameWidth));
    earlier += heads.back() + "01020304050607080910111213141516";
  }
  writeBytes(file, earlier);

  // The teacher's machine has the file open as the lesson starts, so that
  // the first saves of all eight queue on the lock and then rush in at once.
  testing_machine::HeadlessDevice teacherDevice;
  kit::Console teacher(teacherDevice);
  teacher.openRecordFile(file.string());

  std::vector<std::vector<std::string>> students(kComputers);
  std::vector<std::unique_ptr<TempFolder>> desks;
  std::vector<std::unique_ptr<Worker>> computers;
  for (int c = 0; c < kComputers; ++c) {
    std::vector<std::string> args{file.string(), "3", "2", std::to_string(1000 + c)};
    for (int s = 0; s < kStudentsEach; ++s) {
      const std::string key = "desk" + std::to_string(c) + "-" + std::to_string(s);
      const std::string name = s == 1 ? "D'Arcy" : "Kim";
      args.push_back(key);
      args.push_back(name);
      students[static_cast<std::size_t>(c)].push_back(key + "|" + name);
      heads.push_back(padded(key, kKeyWidth) + padded(name, kNameWidth));
    }
    // Each computer keeps its own "user.dat", as each has its own current folder.
    desks.push_back(std::make_unique<TempFolder>());
    computers.push_back(std::make_unique<Worker>(desks.back()->path(), args));
  }

  for (auto& computer : computers) ASSERT_TRUE(computer->readUntil("saving", 1));
  // From the key that ends the set to the lock is a millisecond or two.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  teacher.closeFile();

  std::map<std::string, std::string> lastSaved;
  for (int c = 0; c < kComputers; ++c) {
    const int status = computers[static_cast<std::size_t>(c)]->wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "computer " << c << " ended with status " << status;
    const Said said = parseSaid(computers[static_cast<std::size_t>(c)]->output());
    for (const std::string& student : students[static_cast<std::size_t>(c)]) {
      ASSERT_EQ(said.saved.count(student), 1u) << student << " saved no test";
      lastSaved[student] = said.saved.at(student);
    }
  }

  const Records end = wholeRecords(readBytes(file), heads);
  ASSERT_EQ(end.fault, "");
  ASSERT_EQ(end.records.size(), heads.size());
  // Records never move: the earlier ones stay first, byte for byte.
  EXPECT_EQ(end.records[0] + end.records[1], earlier);
  std::set<std::string> seen;
  for (std::size_t i = 2; i < end.records.size(); ++i) {
    const std::string& record = end.records[i];
    const std::string key = record.substr(0, record.find(' '));
    const std::string name = record.substr(kKeyWidth, record.find(' ', kKeyWidth) - kKeyWidth);
    const std::string student = key + "|" + name;
    EXPECT_TRUE(seen.insert(student).second) << student << " has two records";
    ASSERT_EQ(lastSaved.count(student), 1u) << "record of nobody's student: " << record;
    EXPECT_EQ(record.substr(kDigitsAt),
              std::string(kSlotAt, '0') + lastSaved[student] + std::string(12, '0'))
        << student;
  }
}

// The window that the lock closes is a few microseconds wide, too narrow for
// eight drills to hit reliably; here one computer holds the file open while
// another one's drill comes to save.
TEST(RecordFileSharing, aDrillWaitsWhileAnotherComputerHasTheFileOpen) {
  TempFolder shared;
  TempFolder desk;
  const std::filesystem::path file = shared.path() / "records.dat";
  const std::string first = recordOf("first", "Al", std::string(32, '1'));
  writeBytes(file, first);

  testing_machine::HeadlessDevice device;
  kit::Console console(device);
  console.openRecordFile(file.string());
  const long appendAt = console.fileLength() / static_cast<long>(kRecord) + 1;
  Worker drill(desk.path(), {file.string(), "1", "1", "7", "late", "Bea"});
  ASSERT_TRUE(drill.readUntil("saving", 1));
  // Unlocked, the drill would have appended and saved within milliseconds.
  EXPECT_FALSE(drill.readUntil("saved", 1, 300));
  const std::string mine = recordOf("held", "Cy", std::string(32, '2'));
  console.writeRecord(static_cast<double>(appendAt), mine);
  console.closeFile();

  ASSERT_TRUE(drill.readUntil("saved", 1));
  ASSERT_EQ(drill.wait(), 0);
  const std::string bytes = readBytes(file);
  ASSERT_EQ(bytes.size(), 3 * kRecord);
  EXPECT_EQ(bytes.substr(0, 2 * kRecord), first + mine);
  EXPECT_EQ(bytes.compare(2 * kRecord, kDigitsAt, recordOf("late", "Bea", "").substr(0, kDigitsAt)),
            0);
}

}  // namespace
}  // namespace records_test
