#include "menu/records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/console.h"
#include "menu/options.h"
#include "tests/menu/menu_fixture.h"

namespace {

using menu_testing::record;

class RecordReport : public menu_testing::InDataFolder {
 protected:
  // Three students, then a record cut short by a failed write.
  void SetUp() override {
    InDataFolder::SetUp();
    writeFile(menu::kRecordFileName, record("7B", "Sam",
                                            "0503"
                                            "0000"
                                            "0000"
                                            "0000"
                                            "1007"
                                            "0000"
                                            "0000"
                                            "0000") +
                                         record("Class 4, desk 2", "Zo\x82",
                                                "0000"
                                                "0000"
                                                "0000"
                                                "0000"
                                                "0801"
                                                "0000"
                                                "0000"
                                                "9999") +
                                         record("", "Al", std::string(32, '0')) +
                                         record("9", "Cut", "12"));
  }
};

TEST_F(RecordReport, tableAlignsEveryStudentAndNamesTheCutRecord) {
  const menu::RecordFile file = menu::readRecordFile(menu::kRecordFileName);
  ASSERT_EQ(file.records.size(), 3u);
  ASSERT_EQ(file.problems.size(), 1u);
  EXPECT_EQ(file.problems[0], "record 4: only 24 of 54 bytes, the file ends inside it; left out");

  const std::string table = menu::reportTable(file);
  std::vector<std::string> lines;
  for (std::size_t at = 0, next; (next = table.find('\n', at)) != std::string::npos; at = next + 1)
    lines.push_back(table.substr(at, next - at));
  ASSERT_EQ(lines.size(), 5u) << table;
  EXPECT_EQ(lines[0].substr(0, 24), "Key              Name   ");
  EXPECT_NE(lines[0].find("Drill 3.1"), std::string::npos);
  EXPECT_EQ(lines[2].substr(0, 41), "7B               Sam          5     3  60");
  EXPECT_NE(lines[2].find("   10     7  70"), std::string::npos) << lines[2];
  // Code page 437 becomes UTF-8, and the columns stay in line.
  EXPECT_EQ(lines[3].substr(0, 25), "Class 4, desk 2  Zo\xc3\xa9    ");
  EXPECT_NE(lines[3].find("   99    99 100"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("    0     0   -"), std::string::npos) << lines[4];
}

TEST_F(RecordReport, csvHasAHeaderAndQuotesWhatNeedsIt) {
  const std::string csv = menu::reportCsv(menu::readRecordFile(menu::kRecordFileName));
  const std::string header = csv.substr(0, csv.find("\r\n"));
  EXPECT_EQ(header.substr(0, 50), "key,name,slot1.1 tries,slot1.1 right,slot1.1 perce");
  EXPECT_NE(header.find("slot4.2 percent"), std::string::npos);
  EXPECT_NE(csv.find("\r\n7B,Sam,5,3,60,0,0,,0,0,,0,0,,10,7,70,0,0,,0,0,,0,0,\r\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find("\r\n\"Class 4, desk 2\",Zo\xc3\xa9,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n,Al,0,0,"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("Cut"), std::string::npos);
}

TEST_F(RecordReport, printReportSaysDamageAndExitsNonZero) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = menu::printReport(folder_, true);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("7B,Sam"), std::string::npos);
  EXPECT_NE(err.find("record 4: only 24 of 54 bytes"), std::string::npos) << err;
}

// --- Record files the launcher must not read -----------------------------------

namespace fs = std::filesystem;

struct UnfitFile {
  const char* name;
  void (*make)(const fs::path& file);
  const char* reason;
};
void PrintTo(const UnfitFile& unfit, std::ostream* out) { *out << unfit.name; }

class UnfitRecordFile : public menu_testing::MenuRun,
                        public ::testing::WithParamInterface<UnfitFile> {};

TEST_P(UnfitRecordFile, isRefusedAtOnceWithItsReasonAndNothingWaitsOnIt) {
  const fs::path file = folder_ / menu::kRecordFileName;
  GetParam().make(file);

  const menu::RecordFile read = menu::readRecordFile(menu::kRecordFileName);
  EXPECT_FALSE(read.missing);
  EXPECT_TRUE(read.records.empty());
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_NE(read.problems[0].find(GetParam().reason), std::string::npos) << read.problems[0];

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = menu::printReport(folder_, false);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find(file.string() + ": " + GetParam().reason), std::string::npos) << err;

  // The student's progress, then a lesson: each reads the file again.
  handOver.block.studentNames[1] = "Ann";
  handOver.block.studentKeys[1] = "4";
  handOver.block.progress(3, 1, 1) = 7;
  device.type("3 1");
  run();
  EXPECT_EQ(handedTo, "mixdrill") << screen();
  const auto sent = handedOver();
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->block.progress(3, 1, 1), 0);
  EXPECT_EQ(sent->block.progress(3, 1, 5), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnfitRecordFile,
    ::testing::Values(UnfitFile{"namedPipe",
                                [](const fs::path& file) {
                                  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                                },
                                "it is a named pipe, not a plain file"},
                      UnfitFile{"linkToADevice",
                                [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
                                "it is a device, not a plain file"},
                      UnfitFile{"folder", [](const fs::path& file) { fs::create_directory(file); },
                                "it is a folder, not a plain file"},
                      UnfitFile{"moreRecordsThanAFileHolds",
                                [](const fs::path& file) {
                                  std::ofstream(file, std::ios::binary) << "";
                                  // Sparse: no room taken on the disk.
                                  fs::resize_file(
                                      file, static_cast<std::uintmax_t>(kit::kMaxRecords + 1) *
                                                kit::kRecordLength);
                                },
                                "it holds 100001 records, and a record file holds at most 100000"}),
    [](const ::testing::TestParamInfo<UnfitFile>& unfit) { return std::string(unfit.param.name); });

TEST_F(RecordReport, aLinkToAPlainRecordFileIsRead) {
  // A teacher may keep one shared file and link to it from each class's folder.
  fs::create_directory(folder_ / "shared");
  fs::rename(folder_ / menu::kRecordFileName, folder_ / "shared" / menu::kRecordFileName);
  fs::create_symlink(folder_ / "shared" / menu::kRecordFileName, folder_ / menu::kRecordFileName);
  const menu::RecordFile file = menu::readRecordFile(menu::kRecordFileName);
  EXPECT_EQ(file.records.size(), 3u);
  EXPECT_EQ(file.problems.size(), 1u) << "the record cut short, as without the link";
}

TEST(Records, damagedDigitsNameTheRecordAndTheRestIsKept) {
  std::string problem;
  EXPECT_FALSE(menu::parseRecord(record("7B", "Sam", std::string(31, '0') + "x"), 2, problem));
  EXPECT_NE(problem.find("record 2 (key \"7B\", name \"Sam\")"), std::string::npos) << problem;
}

TEST(Records, findStudentMatchesAsTheDrillStoresNames) {
  menu::RecordFile file;
  std::string problem;
  auto add = [&](std::string key, std::string name, int tries) {
    file.records.push_back(
        *menu::parseRecord(record(key, name, menu_testing::drillDigits(tries, 0)),
                           static_cast<int>(file.records.size()) + 1, problem));
  };
  add("1", "Sam", 1);
  add("1", "Sam", 2);
  add("1", "Alexand", 3);  // "Alexandra" as stored, cut to the field
  add("1", "Alexand", 4);
  EXPECT_EQ(menu::findStudent(file, "1", "Sam")->number, 1);  // the first wins, as in the drill
  EXPECT_EQ(menu::findStudent(file, "1", "Alexandra")->number, 3);
  EXPECT_EQ(menu::findStudent(file, "1", "Alexand")->number, 3);
  EXPECT_EQ(menu::findStudent(file, "2", "Sam"), nullptr);
}

TEST(Records, statusMarkAndPercentFollowTheDrill) {
  struct Case {
    int tries, right, mark, percent;
  };
  for (const Case& c : {Case{5, 4, 1, 80}, Case{5, 3, 2, 60}, Case{4, 4, 2, 100}, Case{0, 0, 3, 0},
                        Case{8, 1, 2, 13}, Case{8, 3, 2, 38}}) {
    EXPECT_EQ(menu::statusMark({c.tries, c.right}), c.mark) << c.tries << " " << c.right;
    EXPECT_EQ(menu::percentOf({c.tries, c.right}), c.percent) << c.tries << " " << c.right;
  }
}

TEST(Options, parsesWhatTheLauncherTakes) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
  };
  const Case cases[] = {
      {{"menu"}, true},
      {{"menu", "--data", "d", "--paper", "a4"}, true},
      {{"menu", "--report", "--csv"}, true},
      {{"menu", "--csv"}, false},
      {{"menu", "--paper", "a5"}, false},
      {{"menu", "--data"}, false},
      {{"menu", "--fast"}, false},
  };
  for (const Case& c : cases) {
    menu::Options options;
    std::string error;
    EXPECT_EQ(menu::parseOptions(static_cast<int>(c.args.size()), c.args.data(), options, error),
              c.ok)
        << c.args.size() << " " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
  menu::Options options;
  std::string error;
  const char* args[] = {"menu", "--data", "d", "--paper", "a4"};
  ASSERT_TRUE(menu::parseOptions(5, args, options, error));
  EXPECT_EQ(options.dataFolder, "d");
  EXPECT_EQ(options.paper, "a4");
}

}  // namespace
