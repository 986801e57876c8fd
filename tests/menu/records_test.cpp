/*
 * Checks the handling of student record files from raw bytes to what a teacher or a lesson gets to
 * see. The tests put 54-byte records in a data folder or build them in memory. Parsing yields a
 * RecordFile, which the table, the CSV, the student search and the problem list draw on, while
 * printReport goes the whole way from folder to output and exit status. A record with bad digits
 * stays in the parsed list and carries its damage text, whereas a tail cut short becomes a problem
 * of the file. Merging works on byte strings alone, and the last tests cover command-line options
 * and the default data folder.
 */
#include "classfiles/records.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/console.h"
#include "kit/shared_block.h"
#include "menu/options.h"
#include "platform/data_folder.h"
#include "tests/lesson_menu.h"
#include "tests/menu/menu_fixture.h"

namespace {

using menu_testing::record;

class RecordReport : public menu_testing::InDataFolder {
 protected:
  // Three students, then a record cut short by a failed write.
  void SetUp() override {
    InDataFolder::SetUp();
    // A whole record is 15 bytes of key, 7 of name and eight groups of four digits, two for tries
    // and two for right answers. Sam's "0503" is therefore 5 tries with 3 right in the first
    // group, and "1007" is 10 tries with 7 right in the fifth, the drill's own group.
    writeFile(platform::kRecordFileName, record("7B", "Sam",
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

// Only text that ends in a newline counts as a line, so an unterminated last line is dropped. The
// line counts checked below thus also depend on the report ending its last row with a newline.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  // The search runs inside the loop condition, so next is set before the body or the step reads
  // it. An empty text ends the loop at once and gives no lines.
  for (std::size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
    lines.push_back(text.substr(at, next - at));
  return lines;
}

// Characters on a terminal: UTF-8 continuation bytes take no column.
std::size_t columns(const std::string& line) {
  // Continuation bytes have the form 10xxxxxx, which the mask 0xC0 reduces to 0x80. "Zo\xc3\xa9"
  // is four bytes, but 0xA9 is such a byte, so it counts as three columns.
  std::size_t n = 0;
  for (char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST_F(RecordReport, tableAlignsEveryStudentAndNamesTheCutRecord) {
  const classfiles::RecordFile file =
      classfiles::readRecordFile(inFolder(platform::kRecordFileName));
  // These stop the test on a mismatch, because the lines below index into both lists. The cut
  // record counts as a problem and not as a record.
  ASSERT_EQ(file.records.size(), 3u);
  ASSERT_EQ(file.problems.size(), 1u);
  // The 24 bytes are the padded key and name, 15 + 7, plus the two digits "12" that follow them.
  EXPECT_EQ(file.problems[0], "record 4: only 24 of 54 bytes, the file ends inside it; left out");

  // Columns for the drill's test and for the two other groups that a record
  // holds counts in, and none for the five that nothing fills.
  const std::vector<std::string> lines = linesOf(classfiles::reportTable(file));
  // Two heading lines and one row for each of the three whole records, Al's included although all
  // his counts are zero.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "Student number   Name                Slot 1.1  Improper fractions test"
            "             Slot 4.2");
  EXPECT_EQ(lines[1],
            "                          tries  right      %      tries  right      %"
            "  tries  right      %");
  // A group gets columns as soon as one record has counts in it, so Sam shows zeros under Slot
  // 4.2, which only the second student fills. With no tries there is no percentage to work out,
  // and a dash takes its place.
  EXPECT_EQ(lines[2],
            "7B               Sam          5      3     60         10      7     70"
            "      0      0      -");
  // Code page 437 becomes UTF-8, and the columns stay in line.
  EXPECT_EQ(lines[3],
            "Class 4, desk 2  Zo\xc3\xa9          0      0      -          8      1     13"
            "     99     99    100");
  // The accented letter takes two bytes, so comparing byte lengths would fail on rows that line
  // up. Sam's row is plain ASCII, where size and columns agree.
  EXPECT_EQ(columns(lines[3]), lines[2].size());
  // An empty key still takes its full width: 15 spaces and the gap of 2 put the name at column 17,
  // counted from 0.
  EXPECT_EQ(lines[4].substr(0, 26), "                 Al       ");
}

TEST(RecordReportColumns, onlyTheDrillsSlotFitsEightyColumnsAndCountsStayApart) {
  classfiles::RecordFile file;
  std::string problem;
  // The result is dereferenced unchecked, so each record built here has to be a full 54 bytes. The
  // second argument is the record's number in its file, counted from 1.
  file.records.push_back(*classfiles::parseRecord(
      record("Class 4, desk 2", "Bartholomew", menu_testing::drillDigits(10, 9)), 1, problem));
  file.records.push_back(
      *classfiles::parseRecord(record("12", "Al", menu_testing::drillDigits(10, 10)), 2, problem));
  const std::vector<std::string> lines = linesOf(classfiles::reportTable(file));
  ASSERT_EQ(lines.size(), 4u);
  for (const std::string& line : lines) EXPECT_LE(columns(line), 80u) << line;
  // The name field holds 7 bytes, so "Bartholomew" is stored and shown as "Barthol". Together with
  // the 15-character key this row has both text columns full.
  EXPECT_EQ(lines[2], "Class 4, desk 2  Barthol         10      9     90");
  EXPECT_EQ(lines[3], "12               Al              10     10    100");
  // The first 100 characters reach into the third drill heading. They show that the drill's
  // columns come straight after the name, with no columns for empty groups before them.
  EXPECT_EQ(classfiles::reportCsv(file).substr(0, 100),
            "student number,name,Improper fractions test tries,Improper fractions test right,"
            "Improper fractions t");
}

TEST_F(RecordReport, csvNamesTheGroupsAsTheTableDoesAndQuotesWhatNeedsIt) {
  const classfiles::RecordFile file =
      classfiles::readRecordFile(inFolder(platform::kRecordFileName));
  const std::string csv = classfiles::reportCsv(file);
  // Rows end in a carriage return and a newline, so the heading is everything before the first
  // such pair.
  const std::string header = csv.substr(0, csv.find("\r\n"));
  EXPECT_EQ(header,
            "student number,name,Slot 1.1 tries,Slot 1.1 right,Slot 1.1 percent,"
            "Improper fractions test tries,Improper fractions test right,"
            "Improper fractions test percent,Slot 4.2 tries,Slot 4.2 right,Slot 4.2 percent");
  // The line breaks at both ends pin the match to one complete row. The trailing comma is the
  // empty percent cell of a group without tries, where the table prints a dash.
  EXPECT_NE(csv.find("\r\n7B,Sam,5,3,60,10,7,70,0,0,\r\n"), std::string::npos) << csv;
  // The key contains a comma and has to be quoted, or it would split into two cells and shift
  // every count after it.
  EXPECT_NE(csv.find("\r\n\"Class 4, desk 2\",Zo\xc3\xa9,0,0,,8,1,13,99,99,100\r\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(csv.find("\r\n,Al,0,0,"), std::string::npos) << csv;
  // The record cut short is kept out of the CSV as well, so its name must not turn up anywhere.
  EXPECT_EQ(csv.find("Cut"), std::string::npos);
}

TEST(RecordReportCsv, cellsThatASpreadsheetWouldTakeForFormulasStayText) {
  struct Case {
    std::string key, name;
    std::string cells;  // the key and name as the CSV row starts
  };
  // A cell that starts with =, +, - or @ gets an apostrophe in front and is quoted, and quotes
  // inside it are doubled. The last case shows that only the first character matters: "7-3" and
  // "Mary-An" contain a minus but pass unchanged. The HYPERLINK key is exactly 15 characters long,
  // so it fills the key field without being cut.
  const Case cases[] = {
      {"=1+2", "Sam", "\"'=1+2\",Sam,"},
      {"+44", "Sam", "\"'+44\",Sam,"},
      {"-3", "-Bo", "\"'-3\",\"'-Bo\","},
      {"@SUM(A1)", "Sam", "\"'@SUM(A1)\",Sam,"},
      {"=HYPERLINK(\"x\")", "Sam", "\"'=HYPERLINK(\"\"x\"\")\",Sam,"},
      {"7-3", "Mary-An", "7-3,Mary-An,"},
  };
  for (const Case& c : cases) {
    classfiles::RecordFile file;
    std::string problem;
    file.records.push_back(
        *classfiles::parseRecord(record(c.key, c.name, std::string(32, '0')), 1, problem));
    const std::string csv = classfiles::reportCsv(file);
    // Adding 2 steps over the line break after the heading, so the comparison starts at the first
    // character of the first row.
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2, c.cells.size()), c.cells) << c.key;
  }
}

TEST_F(RecordReport, printReportSaysDamageAndExitsNonZero) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The second argument chooses CSV over the table. Sound rows still go to standard output when a
  // record is damaged, and the damage shows in the exit status and on standard error, so
  // redirected CSV holds no messages.
  const int status = menu::printReport(folder_, true, {});
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("7B,Sam"), std::string::npos);
  EXPECT_NE(err.find("record 4: only 24 of 54 bytes"), std::string::npos) << err;
}

TEST_F(RecordReport, whatWentWrongAtTheStartEndsTheTablesFooterAndNotTheCsv) {
  const std::vector<std::string> notes = {"Settings: line 2: paper takes a4 or letter, not a5"};
  // Both formats run over the same notes. The table has to end with the note on a line of its own,
  // while the CSV must stay free of it, since a program reading the rows would take it for data.
  for (const bool csv : {false, true}) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    menu::printReport(folder_, csv, {}, notes);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    if (csv)
      EXPECT_EQ(out.find("Settings"), std::string::npos) << out;
    else
      EXPECT_TRUE(out.ends_with("\nSettings: line 2: paper takes a4 or letter, not a5\n")) << out;
  }
}

class RecordFileDamage : public menu_testing::InDataFolder {};

TEST_F(RecordFileDamage, isFoundForItsStudentAndNamedOnlyToTheTeacher) {
  // A single letter in the last of the 32 digits is enough to damage the whole record, although it
  // lies outside the drill's group.
  const std::string damaged = record("7B", "Sam", std::string(31, '0') + "x");
  // Sam has a damaged record followed by a sound one, which tells a search that takes the first
  // match from one that skips damage. Ann's letter is in her second group, so damage is looked for
  // beyond the first group too.
  writeFile(platform::kRecordFileName, record("1", "Zed", menu_testing::drillDigits(3, 1)) +
                                           damaged +
                                           record("7B", "Sam", menu_testing::drillDigits(5, 5)) +
                                           record("2", "Ann",
                                                  "0000"
                                                  "00x0" +
                                                      std::string(24, '0')));
  const classfiles::RecordFile file =
      classfiles::readRecordFile(inFolder(platform::kRecordFileName));
  // The drill takes the first record of the student, damaged or not.
  const classfiles::StudentRecord* sam = classfiles::findStudent(file, "7B", "Sam");
  ASSERT_NE(sam, nullptr);
  EXPECT_EQ(sam->number, 2);
  EXPECT_NE(sam->damage.find("record 2 (key \"7B\", name \"Sam\")"), std::string::npos)
      << sam->damage;
  EXPECT_TRUE(classfiles::findStudent(file, "1", "Zed")->damage.empty());

  // Only records 2 and 4 are reported, in file order. Sam's sound record 3 and Zed's record 1 add
  // nothing to the list.
  const std::vector<std::string> problems = classfiles::problemsOf(file);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_TRUE(problems[0].starts_with("record 2 ")) << problems[0];
  EXPECT_TRUE(problems[1].starts_with("record 4 ")) << problems[1];
  // The report leaves damaged records out and tells them on standard error.
  const std::string table = classfiles::reportTable(file);
  // Two heading lines plus Zed and Sam's second record. The table goes by each record's own
  // damage, so Sam still gets a row here even though findStudent gives his damaged one.
  EXPECT_EQ(linesOf(table).size(), 4u) << table;
  EXPECT_EQ(table.find("Ann"), std::string::npos) << table;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(menu::printReport(folder_, false, {}), 1);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("record 2 (key \"7B\""), std::string::npos) << err;
  EXPECT_NE(err.find("record 4 (key \"2\""), std::string::npos) << err;
  // The drill is handed no counts for a record it will read for itself.
  kit::SharedBlock block;
  classfiles::fillProgressTable(block, sam);
  // No counts are passed on, so the tries read 0 and the mark reads 3, the value statusMark gives
  // for a group with no tries.
  EXPECT_EQ(block.progress(3, 1, 1), 0);
  EXPECT_EQ(block.progress(3, 1, 5), 3);
}

// Counts no drill makes: a test longer than the drill's longest, more right
// than tried in any group. Each such record is damaged, named to the teacher
// and left out of the report, as one with a letter in its digits is.
TEST_F(RecordFileDamage, countsNoDrillMakesAreDamageLeftOutOfTheReport) {
  // The limit of 10 applies to the drill's test alone: "9999" in Slot 1.1 is sound, while 11 tries
  // in the test are damage. More right than tried is damage in either group. Ten of ten and none
  // of none are the sound edges of the test's range.
  const struct {
    std::string digits;
    const char* said;  // "" for a sound record
  } cases[] = {
      {menu_testing::drillDigits(1, 99), "its Improper fractions test reads 99 right of 1 try"},
      {menu_testing::drillDigits(4, 5), "reads 5 right of 4 tries"},
      {menu_testing::drillDigits(11, 0), "reads 11 tries, and a test has at most 10 problems"},
      {"0102" + std::string(28, '0'), "its Slot 1.1 reads 2 right of 1 try"},
      {menu_testing::drillDigits(10, 10), ""},
      {menu_testing::drillDigits(0, 0), ""},
      {"9999" + std::string(28, '0'), ""},
  };
  std::string bytes;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    bytes += record(std::to_string(i + 1), "Pat", cases[i].digits);
  writeFile(platform::kRecordFileName, bytes);
  const classfiles::RecordFile file =
      classfiles::readRecordFile(inFolder(platform::kRecordFileName));
  // Damaged records keep their place in the list, so index i still belongs to case i and to record
  // number i + 1.
  ASSERT_EQ(file.records.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& damage = file.records[i].damage;
    if (*cases[i].said == '\0') {
      EXPECT_EQ(damage, "") << i;
      continue;
    }
    EXPECT_NE(damage.find(cases[i].said), std::string::npos) << damage;
    EXPECT_TRUE(damage.starts_with("record " + std::to_string(i + 1) + " (key")) << damage;
    // The drill's counts are not kept for a damaged record, so code that looks only at the group
    // cannot pick up an impossible value such as 99 right of 1.
    EXPECT_FALSE(classfiles::holdsCounts(file.records[i].groups[classfiles::kDrillGroup])) << i;
  }
  const std::string table = classfiles::reportTable(file);
  EXPECT_EQ(table.find("9900"), std::string::npos) << table;
  // Two heading lines and the three sound cases. The student with no tries at all still gets a
  // row.
  EXPECT_EQ(linesOf(table).size(), 2u + 3u) << table;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(menu::printReport(folder_, false, {}), 1);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("99 right of 1 try"), std::string::npos) << err;
}

// --- Record files the launcher must not read -----------------------------------

namespace fs = std::filesystem;

// One way a record file can be unfit. The name becomes part of the test's name, so it has to be
// unique and made of letters, digits or underscores. A plain function pointer is enough for make
// because the lambdas below capture nothing.
struct UnfitFile {
  const char* name;
  void (*make)(const fs::path& file);
  const char* reason;
};
// GoogleTest finds this by the argument's namespace when it describes a parameter. Without it the
// struct would be printed as raw bytes, pointers included.
void PrintTo(const UnfitFile& unfit, std::ostream* out) { *out << unfit.name; }

class UnfitRecordFile : public menu_testing::MenuRun,
                        public ::testing::WithParamInterface<UnfitFile> {};

// The same bad file is met three ways: read directly, through the report, and through a menu run
// that goes on to a lesson. Opening a pipe for reading normally blocks until a writer comes, and
// /dev/zero has no end, so a reader that did not refuse them first would hang here.
TEST_P(UnfitRecordFile, isRefusedAtOnceWithItsReasonAndNothingWaitsOnIt) {
  const fs::path file = folder_ / platform::kRecordFileName;
  GetParam().make(file);

  const classfiles::RecordFile read =
      classfiles::readRecordFile(inFolder(platform::kRecordFileName));
  // An unfit file is told apart from an absent one: it is not missing, it yields no records, and
  // it has exactly one problem that gives the reason.
  EXPECT_FALSE(read.missing);
  EXPECT_TRUE(read.records.empty());
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_NE(read.problems[0].find(GetParam().reason), std::string::npos) << read.problems[0];

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = menu::printReport(folder_, false, {});
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find(file.string() + ": " + GetParam().reason), std::string::npos) << err;

  // The student's progress, then a lesson: each reads the file again.
  handOver.block.studentNames[1] = "Ann";
  handOver.block.studentKeys[1] = "4";
  // A leftover count of 7 is planted so that the check after the run can tell a table that was
  // filled afresh from one left as it was.
  handOver.block.progress(3, 1, 1) = 7;
  device.type(lesson_menu::keyFor("My progress") + " " +
              lesson_menu::keyFor("Improper fractions drill"));
  run();
  // The refused file does not keep the student from the lesson; the drill is still the program
  // handed to.
  EXPECT_EQ(handedTo, "mixdrill") << screen();
  const auto sent = handedOver();
  ASSERT_TRUE(sent.ok()) << sent.reason();
  // The planted 7 has been replaced by 0 and the mark is 3, as for a student who has not tried
  // anything.
  EXPECT_EQ(sent->block.progress(3, 1, 1), 0);
  EXPECT_EQ(sent->block.progress(3, 1, 5), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnfitRecordFile,
    ::testing::Values(
        UnfitFile{"namedPipe",
                  [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
                  "it is a named pipe, not a plain file"},
        UnfitFile{"linkToADevice",
                  [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
                  "it is a link, not a plain file"},
        // A classmate's own file, by a link planted in a class folder.
        UnfitFile{"linkToAPlainFile",
                  [](const fs::path& file) {
                    // The target is an ordinary file exactly one record long, so its kind and size
                    // would both pass. Only the link itself can be the reason for refusal.
                    const fs::path own = file.parent_path() / "own.rec";
                    std::ofstream(own, std::ios::binary) << std::string(kit::kRecordLength, 'x');
                    fs::create_symlink(own, file);
                  },
                  "it is a link, not a plain file"},
        UnfitFile{"folder", [](const fs::path& file) { fs::create_directory(file); },
                  "it is a folder, not a plain file"},
        UnfitFile{"moreRecordsThanAFileHolds",
                  [](const fs::path& file) {
                    // Opening the stream creates the empty file, which resize_file needs, as it
                    // cannot make one. The new size is 100001 times 54, or 5400054 bytes, one
                    // record over the limit.
                    std::ofstream(file, std::ios::binary) << "";
                    // Sparse: no room taken on the disk.
                    fs::resize_file(file, static_cast<std::uintmax_t>(kit::kMaxRecords + 1) *
                                              kit::kRecordLength);
                  },
                  "it holds 100001 records, and a record file holds at most 100000"}),
    [](const ::testing::TestParamInfo<UnfitFile>& unfit) { return std::string(unfit.param.name); });

// Whether a process waits in /proc/locks for a lock on the file `inode`.
bool lockAwaited(ino_t inode) {
  // Linux lists a waiting request in /proc/locks with "->" after its number, which sets it apart
  // from the lock that is held.
  std::ifstream locks("/proc/locks");
  // The inode is the last part of a device:inode field. The colon before and the space after keep
  // inode 12 from matching 123 or 512.
  const std::string file = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(file) != std::string::npos) return true;
  return false;
}

TEST_F(RecordReport, aRecordBeingWrittenIsReadOnlyOnceItIsWhole) {
  // A drill elsewhere holds the file's lock with its new record half written.
  const int drill = ::open(inFolder(platform::kRecordFileName).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(drill, 0);
  ASSERT_EQ(::flock(drill, LOCK_EX), 0);
  struct stat status {};
  ASSERT_EQ(::fstat(drill, &status), 0);
  const std::string added = menu_testing::record("12", "Ida", menu_testing::drillDigits(4, 3));
  // The file is three records and a 24-byte tail, 186 bytes. Taking off 186 % 54 = 24 gives 162,
  // so the new record starts over the cut one and not after it.
  const off_t end = status.st_size - status.st_size % 54;
  // Twenty bytes reach offset 182, still inside the old tail, so the file keeps its length and its
  // end is a mix of both records. A reader that ignored the lock would find that mix.
  ASSERT_EQ(::pwrite(drill, added.data(), 20, end), 20);

  // The flag is atomic because both threads use it while running. The RecordFile is not, so it
  // must be read only after the join.
  std::atomic<bool> read{false};
  classfiles::RecordFile file;
  std::thread launcher([&] {
    file = classfiles::readRecordFile(inFolder(platform::kRecordFileName));
    read = true;
  });
  // The launcher must wait for the lock; once it does, the drill finishes.
  for (int waited = 0; !read && !lockAwaited(status.st_ino) && waited < 10000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait ends when the reader finishes, when it is seen queued for the lock, or after 10000
  // one-millisecond sleeps. Only the first of these fails the check.
  EXPECT_FALSE(read) << "the record file was read while a drill held its lock";
  // The remaining 34 bytes bring the file to 216, exactly four records, before the lock is let go.
  ASSERT_EQ(::pwrite(drill, added.data() + 20, added.size() - 20, end + 20),
            static_cast<ssize_t>(added.size() - 20));
  ::close(drill);
  // Closing the descriptor releases the lock and has to come before the join, or this thread would
  // wait for a reader that is itself waiting for the lock.
  launcher.join();

  ASSERT_EQ(file.records.size(), 4u);
  EXPECT_EQ(file.records[3].name, "Ida");
  EXPECT_EQ(file.records[3].groups[classfiles::kDrillGroup].tries, 4);
  // The streamed text is evaluated only if the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(file.problems.empty()) << file.problems.front();
}

TEST(Records, findStudentMatchesAsTheDrillStoresNames) {
  classfiles::RecordFile file;
  std::string problem;
  // Numbers follow the order of adding, from 1. The size is read before the record is appended,
  // hence the + 1.
  auto add = [&](std::string key, std::string name, int tries) {
    file.records.push_back(
        *classfiles::parseRecord(record(key, name, menu_testing::drillDigits(tries, 0)),
                                 static_cast<int>(file.records.size()) + 1, problem));
  };
  add("1", "Sam", 1);
  add("1", "Sam", 2);
  add("1", "Alexand", 3);  // "Alexandra" as stored, cut to the field
  add("1", "Alexand", 4);
  EXPECT_EQ(classfiles::findStudent(file, "1", "Sam")->number,
            1);  // the first wins, as in the drill
  // The name sought is cut to the 7 bytes of the field before comparing, so "Alexandra" finds
  // "Alexand". Record 4 has the same key and name but comes later.
  EXPECT_EQ(classfiles::findStudent(file, "1", "Alexandra")->number, 3);
  EXPECT_EQ(classfiles::findStudent(file, "1", "Alexand")->number, 3);
  // The name alone does not make a match; the key has to agree as well.
  EXPECT_EQ(classfiles::findStudent(file, "2", "Sam"), nullptr);
}

TEST(Records, statusMarkAndPercentFollowTheDrill) {
  struct Case {
    int tries, right, mark, percent;
  };
  // Four of 5 earns mark 1, yet 4 of 4 gets mark 2 at 100 percent, so the mark depends on the
  // number of tries as well as the share. Halves round up: 1 of 8 is 12.5 and gives 13, 3 of 8 is
  // 37.5 and gives 38. No tries give 0 percent without a division by zero.
  for (const Case& c : {Case{5, 4, 1, 80}, Case{5, 3, 2, 60}, Case{4, 4, 2, 100}, Case{0, 0, 3, 0},
                        Case{8, 1, 2, 13}, Case{8, 3, 2, 38}}) {
    EXPECT_EQ(classfiles::statusMark({c.tries, c.right}), c.mark) << c.tries << " " << c.right;
    EXPECT_EQ(classfiles::percentOf({c.tries, c.right}), c.percent) << c.tries << " " << c.right;
  }
}

TEST_F(RecordReport, aFilesBytesParseAsTheFileReadsFromTheDisk) {
  std::ifstream in(inFolder(platform::kRecordFileName), std::ios::binary);
  // Stream buffer iterators take the bytes as they are. Formatted reading would skip the spaces
  // that pad the fields and shift everything after them.
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const classfiles::RecordFile fromDisk =
      classfiles::readRecordFile(inFolder(platform::kRecordFileName));
  const classfiles::RecordFile fromBytes = classfiles::parseRecordFile(bytes);
  EXPECT_EQ(classfiles::reportTable(fromBytes), classfiles::reportTable(fromDisk));
  EXPECT_EQ(classfiles::problemsOf(fromBytes), classfiles::problemsOf(fromDisk));
  EXPECT_FALSE(fromBytes.unreadable);
}

TEST(RecordsMerge, addsTheStudentsThisDeviceDoesNotHaveAndKeepsItsOwnRecords) {
  using menu_testing::drillDigits;
  const std::string sam = record("K42", "Sam", drillDigits(10, 7));
  const std::string samThere = record("K42", "Sam", drillDigits(5, 5));
  const std::string bo = record("2", "Bo", drillDigits(3, 1));
  const std::string boAgain = record("2", "Bo", drillDigits(9, 9));
  // The damaged copy has the same key and name as the sound one, so it shows whether damage makes
  // a student count as absent from this device.
  const std::string damagedSam = record("K42", "Sam", std::string(31, '0') + "x");
  struct Case {
    const char* what;
    std::string ours, theirs, merged;
    std::vector<std::string> added, skipped, repeated;
    std::string message;
  };
  // Existing records come first and new ones follow in the order of the other file. In the case
  // with Bo three times, Bo's first record and Sam's are added and both later Bo records are
  // listed, so one student can appear twice under repeated. When this device has Bo already, the
  // first one in the file is skipped and the second is repeated. In the last case the 24-byte tail
  // is dropped before Bo is appended, which keeps the result at two whole records.
  const Case cases[] = {
      {"a device with no records yet",
       "",
       sam + bo,
       sam + bo,
       {"Sam (K42)", "Bo (2)"},
       {},
       {},
       "Added the records of 2 students."},
      {"both have a student: this device's record stays",
       sam,
       samThere + bo,
       sam + bo,
       {"Bo (2)"},
       {"Sam (K42)"},
       {},
       "Added the record of 1 student. Skipped 1 student this device already has, whose record "
       "here stays: Sam (K42)."},
      {"a name or key that differs, even in case, is another student",
       sam,
       record("K42", "Samuel", drillDigits(1, 1)) + record("k42", "Sam", drillDigits(1, 1)),
       sam + record("K42", "Samuel", drillDigits(1, 1)) + record("k42", "Sam", drillDigits(1, 1)),
       {"Samuel (K42)", "Sam (k42)"},
       {},
       {},
       "Added the records of 2 students."},
      {"a student twice in the file: only the first, as the drill finds it, and this device "
       "never had them",
       "",
       bo + boAgain + sam + bo,
       bo + sam,
       {"Bo (2)", "Sam (K42)"},
       {},
       {"Bo (2)", "Bo (2)"},
       "Added the records of 2 students. Left out 2 later records of students the file already "
       "holds: Bo (2), Bo (2)."},
      {"a student this device has, twice in the file",
       bo,
       boAgain + bo,
       bo,
       {},
       {"Bo (2)"},
       {"Bo (2)"},
       "Added no records. Skipped 1 student this device already has, whose record here stays: Bo "
       "(2). Left out 1 later record of a student the file already holds: Bo (2)."},
      {"this device's damaged record is still the student's",
       damagedSam,
       samThere,
       damagedSam,
       {},
       {"Sam (K42)"},
       {},
       "Added no records. Skipped 1 student this device already has, whose record here stays: "
       "Sam (K42)."},
      {"a record cut short at the end here gives way",
       sam + "2              Bo     00",
       bo,
       sam + bo,
       {"Bo (2)"},
       {},
       {},
       "Added the record of 1 student."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const classfiles::RecordsMerge merge = classfiles::mergeRecords(c.ours, c.theirs);
    EXPECT_FALSE(merge.refused);
    // Whole byte strings are compared, so this also proves that kept records are copied unchanged
    // and in order.
    EXPECT_EQ(merge.merged, c.merged);
    EXPECT_EQ(merge.added, c.added);
    EXPECT_EQ(merge.skipped, c.skipped);
    EXPECT_EQ(merge.repeated, c.repeated);
    EXPECT_EQ(merge.message, c.message);
  }
}

TEST(RecordsMerge, refusesAFileThatIsNotWholeSoundRecordsAndChangesNothing) {
  const std::string sam = record("K42", "Sam", menu_testing::drillDigits(10, 7));
  // As many records as a file may hold, 5400000 bytes, so one more on either side goes over the
  // limit.
  const std::string most(static_cast<std::size_t>(kit::kMaxRecords) * 54, '0');
  struct Case {
    const char* what;
    std::string ours, theirs;
    std::string reason;
    // Members are initialized in the order they are declared, so theirs has to stand before length
    // for this default to read it.
    std::uint64_t length = theirs.size();  // the whole file's, when only its start was read
  };
  // The count is worked out from the given length and rounded down: 100000000 / 54 gives 1851851
  // with 46 bytes over. That length is no whole number of records either, so the expected reason
  // shows that the limit is tested first. In the 1000-byte case the bytes passed in are one sound
  // record, and only the length reveals the 28 left over.
  const Case cases[] = {
      {"empty", sam, "", "it is empty"},
      {"not whole records", "", sam + "K43",
       "it is 57 bytes long, not a whole number of 54-byte "
       "student records"},
      {"a damaged record", "", sam + record("9", "Cy", "12" + std::string(30, '?')),
       "record 2 (key \"9\", name \"Cy\"): its progress digits read \"12???"},
      {"more records than a record file holds", "", most + sam,
       "it holds 100001 records, and a record file holds at most 100000"},
      {"a file read only as far as a record file reaches is said at its whole length", "",
       most + sam, "it holds 1851851 records, and a record file holds at most 100000", 100'000'000},
      {"nor is a whole number of records if only its start is", "", sam,
       "it is 1000 bytes long, not a whole number of 54-byte student records", 1000},
      {"this device's file would hold too many", most, sam,
       "this device's record file would then hold 100001 records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const classfiles::RecordsMerge merge = classfiles::mergeRecords(c.ours, c.theirs, c.length);
    EXPECT_TRUE(merge.refused);
    // A refusal leaves merged empty and not equal to this device's bytes, so a caller has to look
    // at refused before writing the result anywhere.
    EXPECT_EQ(merge.merged, "");
    EXPECT_EQ(merge.message.rfind("The file was not added: ", 0), 0u) << merge.message;
    EXPECT_NE(merge.message.find(c.reason), std::string::npos) << merge.message;
    EXPECT_TRUE(merge.message.ends_with(". Nothing was changed.")) << merge.message;
  }
}

TEST(Options, parsesWhatTheLauncherTakes) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
  };
  // --csv is accepted only together with --report, --paper takes a4 but not a5, and --data needs a
  // value after it. An unknown option is an error and is not ignored.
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
    classfiles::Options options;
    std::string error;
    EXPECT_EQ(menu::parseOptions(static_cast<int>(c.args.size()), c.args.data(), options, error),
              c.ok)
        << c.args.size() << " " << error;
    if (!c.ok) {
      // Each refusal has to come with a text to show the user.
      EXPECT_FALSE(error.empty());
    }
  }
  classfiles::Options options;
  std::string error;
  const char* args[] = {"menu", "--data", "d", "--paper", "a4"};
  // The count includes the program's name, as argc does.
  ASSERT_TRUE(menu::parseOptions(5, args, options, error));
  EXPECT_EQ(options.dataFolder, "d");
  EXPECT_EQ(options.paper, "a4");
}

using testing_machine::ScopedVariable;

TEST(Options, defaultDataFolderTakesOnlyAnAbsoluteXdgDataHome) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string folder;
  };
  // A relative or empty XDG_DATA_HOME is treated like an unset one, and the folder under HOME is
  // used. Otherwise the place of the records would change with the directory the program is
  // started from. If HOME is unset too, the result is empty and no path is made up.
  const Case cases[] = {
      {"/srv/data", "/home/ann", "/srv/data/fractions"},
      {"data", "/home/ann", "/home/ann/.local/share/fractions"},
      {"./data", "/home/ann", "/home/ann/.local/share/fractions"},
      {"", "/home/ann", "/home/ann/.local/share/fractions"},
      {std::nullopt, "/home/ann", "/home/ann/.local/share/fractions"},
      {"data", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // Both variables are set for each case, with std::nullopt standing for unset, so the values of
    // the machine running the tests do not affect the result.
    ScopedVariable xdg("XDG_DATA_HOME", c.xdg);
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(menu::defaultDataFolder(), c.folder) << c.xdg.value_or("(unset)");
  }
}

}  // namespace
