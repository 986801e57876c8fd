// One class folder shared by two pupils' accounts on one machine, set up as a
// technician does: a folder of the class's group, setgid and group-writable.
// Each pupil takes a test with the drill's real code and prints a worksheet
// through the real print route, under the usual umask 022, and the teacher's
// report, run by the other pupil's account, has both. Real accounts need
// root; a private CUPS scheduler takes the jobs.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "menu/records.h"
#include "tests/classfolder/pupil_accounts.h"
#include "tests/cups/private_cups.h"
#include "tests/e2e/harness.h"
#include "tests/machine.h"
#include "tests/records/records_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_machine::filesWithExtension;

std::string octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

std::string localTimeText(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using class_folder_test::said;

class ClassFolderAccounts : public class_folder_test::PupilAccounts {
 protected:
  void SetUp() override {
    PupilAccounts::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!cups_test::PrivateCups::canRun()) GTEST_SKIP() << "a private cupsd cannot be started";
    cups_ = std::make_unique<cups_test::PrivateCups>();
    queue_ = "fractions-class-" + std::to_string(::getpid());
    cups_->addRawQueue(queue_);
  }

  void TearDown() override {
    cups_.reset();
    PupilAccounts::TearDown();
  }

  void printWorksheet(const std::string& pupil) {
    const e2e::CommandResult printed = runAs(pupil, {worker("print_worker"), queue_});
    EXPECT_EQ(printed.status, 0) << said(printed) << cups_->errorLog();
  }

  // Each file and folder the programs made for `jobs` worksheets, with its
  // mode and group.
  void expectModes(mode_t file, mode_t folder, gid_t gid, std::size_t jobs) {
    std::vector<fs::path> files = {classFolder_ / "students.rec", classFolder_ / "user.dat",
                                   classFolder_ / "printouts" / "sent.log"};
    for (const char* kind : {".prn", ".pdf"})
      for (const fs::path& printout : filesWithExtension(classFolder_ / "printouts", kind))
        files.push_back(printout);
    EXPECT_EQ(files.size(), 3 + 2 * jobs);
    for (const fs::path& path : files) {
      struct stat status {};
      ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
      EXPECT_EQ(octal(status.st_mode & 07777), octal(file)) << path;
      EXPECT_EQ(status.st_gid, gid) << path;
    }
    struct stat status {};
    ASSERT_EQ(::lstat((classFolder_ / "printouts").c_str(), &status), 0);
    EXPECT_EQ(octal(status.st_mode & 07777), octal(folder));
    EXPECT_EQ(status.st_gid, gid);
    for (const fs::path& in : {classFolder_, classFolder_ / "printouts"})
      for (const auto& entry : fs::directory_iterator(in))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
  }

  std::unique_ptr<cups_test::PrivateCups> cups_;
  std::string queue_;
};

TEST_F(ClassFolderAccounts, bothPupilsResultsAndWorksheetsAreKeptAndReported) {
  setUpFolder(0, 02770);
  const std::optional<std::string> ann = takeTest(pupils_[0], "7A", "Ann", 11);
  ASSERT_TRUE(ann) << saidLast_;
  printWorksheet(pupils_[0]);
  const std::optional<std::string> ben = takeTest(pupils_[1], "7B", "Ben", 12);
  ASSERT_TRUE(ben) << "the second pupil's result was not stored:\n" << saidLast_;
  printWorksheet(pupils_[1]);

  const std::string records = *ann + *ben;
  EXPECT_EQ(records_test::readBytes(classFolder_ / "students.rec"), records);
  // Each the class's, as the folder is; the first pupil's files too.
  expectModes(0664, 02775, gid_, 2);

  // The report, read by the first pupil's account after the second's writes.
  const e2e::CommandResult report =
      runAs(pupils_[0], {worker("menu"), "--report", "--data", classFolder_.string()});
  ASSERT_EQ(report.status, 0) << said(report);
  const fs::path printouts = classFolder_ / "printouts";
  std::time_t newest = 0;
  for (const fs::path& printout : filesWithExtension(printouts, ".prn")) {
    struct stat status {};
    ASSERT_EQ(::stat(printout.c_str(), &status), 0);
    newest = std::max(newest, status.st_mtime);
  }
  const std::vector<std::string> sent = linesOf(records_test::readBytes(printouts / "sent.log"));
  ASSERT_EQ(sent.size(), 2u);
  for (const std::string& line : sent)
    EXPECT_NE(line.find("\t" + queue_ + "\t"), std::string::npos) << line;
  const std::string lastSent = sent.back().substr(0, sent.back().find('\t'));
  EXPECT_EQ(report.output, menu::reportTable(menu::parseRecordFile(records)) +
                               "\nWorksheets: 2 kept in " + printouts.string() + ", the last on " +
                               localTimeText(newest) + "\nSent to a printer: 2, the last to " +
                               queue_ + " on " + lastSent + "\nSettings files read: none\n");
  EXPECT_EQ(localTimeText(newest).substr(0, 4), localTimeText(std::time(nullptr)).substr(0, 4));
}

TEST_F(ClassFolderAccounts, aFolderTheGroupMayNotWriteToKeepsTheUsualModes) {
  const passwd& first = account(pupils_[0]);
  setUpFolder(first.pw_uid, 0755);
  const std::optional<std::string> ann = takeTest(pupils_[0], "7A", "Ann", 11);
  ASSERT_TRUE(ann) << saidLast_;
  printWorksheet(pupils_[0]);
  // The files are the first pupil's own: nothing is opened to the group.
  expectModes(0644, 0755, first.pw_gid, 1);
  EXPECT_FALSE(takeTest(pupils_[1], "7B", "Ben", 12));
  EXPECT_EQ(records_test::readBytes(classFolder_ / "students.rec"), *ann);
}

}  // namespace
