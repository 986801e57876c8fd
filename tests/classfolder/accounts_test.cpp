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

#include "classfiles/journal_report.h"
#include "classfiles/records.h"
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

  // Ann, then Ben, each takes a test and prints a worksheet; their records.
  void bothPupilsTakeATestAndPrint(std::string& ann, std::string& ben) {
    const std::optional<std::string> first = takeTest(pupils_[0], "7A", "Ann", 11);
    ASSERT_TRUE(first) << saidLast_;
    printWorksheet(pupils_[0]);
    const std::optional<std::string> second = takeTest(pupils_[1], "7B", "Ben", 12);
    ASSERT_TRUE(second) << "the second pupil's result was not stored:\n" << saidLast_;
    printWorksheet(pupils_[1]);
    ann = *first;
    ben = *second;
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

  // A third account, of no class: made for the test, removed with the others.
  std::string makeOutsider() {
    const std::string outsider = "frcx" + pupils_[0].substr(4);
    const e2e::CommandResult added =
        e2e::runCommand({"/usr/sbin/useradd", "-M", "-N", "-s", "/usr/sbin/nologin", outsider});
    EXPECT_EQ(added.status, 0) << said(added);
    madePupils_.push_back(outsider);
    return outsider;
  }

  // The room's settings file, readable by every account; the folder to name
  // in XDG_CONFIG_DIRS.
  fs::path writeRoomSettings(const std::string& text) {
    const fs::path room = temp_.path() / "room";
    e2e::writeWhole(room / "fractions" / "settings", text);
    for (const fs::path& path : {room, room / "fractions"}) ::chmod(path.c_str(), 0755);
    ::chmod((room / "fractions" / "settings").c_str(), 0644);
    return room;
  }

  // A home of the pupil's own, with their own settings file.
  fs::path makeHome(const std::string& pupil, const std::string& settings) {
    const fs::path home = temp_.path() / ("home-" + pupil);
    e2e::writeWhole(home / ".config" / "fractions" / "settings", settings);
    const passwd& owner = account(pupil);
    for (const fs::path& path : {home, home / ".config", home / ".config" / "fractions",
                                 home / ".config" / "fractions" / "settings"})
      EXPECT_EQ(::chown(path.c_str(), owner.pw_uid, owner.pw_gid), 0) << path;
    return home;
  }

  std::unique_ptr<cups_test::PrivateCups> cups_;
  std::string queue_;
};

TEST_F(ClassFolderAccounts, bothPupilsResultsAndWorksheetsAreKeptAndReported) {
  setUpFolder(0, 02770);
  std::string ann;
  std::string ben;
  ASSERT_NO_FATAL_FAILURE(bothPupilsTakeATestAndPrint(ann, ben));

  const std::string records = ann + ben;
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
  // Each pupil's test is in the class's journal too, which the report reads.
  const classfiles::JournalRead journal =
      classfiles::parseJournal(records_test::readBytes(classFolder_ / "results.log"));
  EXPECT_TRUE(journal.problems.empty());
  EXPECT_EQ(journal.summary.tests(), 2);
  EXPECT_EQ(report.output,
            classfiles::reportTable(classfiles::parseRecordFile(records), &journal.summary) +
                "\nWorksheets: 2 kept in " + printouts.string() + ", the last on " +
                localTimeText(newest) + "\nSent to a printer: 2, the last to " + queue_ + " on " +
                lastSent + "\nSettings files read: none\n");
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

// What the room's file locks holds against a pupil's own settings and
// command line, as that pupil's own account runs the launcher: the room's
// quiet, and its printer, which is not remembered in the pupil's file
// either. The room's faults are the technician's to read in full.
TEST_F(ClassFolderAccounts, whatTheRoomLocksHoldsAgainstAPupilsOwnSettings) {
  setUpFolder(0, 02770);
  const fs::path room = writeRoomSettings("data = " + classFolder_.string() +
                                          "\nmute = yes\nsound-locked = yes\nprinter = none\n"
                                          "locked = printer\nvolume = 11\n");
  const std::string own = "mute = no\nsound-locked = no\n";
  const fs::path home = makeHome(pupils_[0], own);
  const std::vector<std::string> environment = {"XDG_CONFIG_DIRS=" + room.string(),
                                                "HOME=" + home.string()};

  const e2e::CommandResult check =
      runAs(pupils_[0], {worker("menu"), "--check-settings", "--printer", "Lab-3"}, environment);
  EXPECT_EQ(check.status, 1) << said(check);
  for (const std::string& line : std::vector<std::string>{
           "Sound: off, locked\n", "Printer: none (files only)\n",
           "Locked by the room: printer, mute, sound-locked\n",
           "Data folder: " + classFolder_.string() + "\n", "Faults found.\n",
           "Room settings: " + (room / "fractions" / "settings").string() +
               ": line 6: no setting is called \"volume\"\n",
           "Room settings: mute is locked, so the line in " +
               (home / ".config" / "fractions" / "settings").string() + " is passed over\n",
           "Room settings: printer is locked, so the command line's is passed over\n"})
    EXPECT_NE(check.output.find(line), std::string::npos) << line << said(check);
  EXPECT_EQ(e2e::readWhole(home / ".config" / "fractions" / "settings"), own)
      << "a printer the room locks is never remembered";

  // The report's footer has the same details for the teacher.
  const e2e::CommandResult report = runAs(pupils_[0], {worker("menu"), "--report"}, environment);
  EXPECT_NE(report.output.find("line 6: no setting is called \"volume\"\n"), std::string::npos)
      << said(report);
  EXPECT_NE(report.output.find("Room settings: sound-locked is locked"), std::string::npos)
      << said(report);
}

// A class folder the room's file names is the technician's to make: a
// pupil's start says it is missing, and makes nothing, even where it could.
TEST_F(ClassFolderAccounts, aClassFolderTheRoomNamesIsNeverMadeByAPupilsStart) {
  setUpFolder(0, 02777);
  const fs::path missing = classFolder_ / "class8";
  const fs::path room = writeRoomSettings("data = " + missing.string() + "\n");
  const e2e::CommandResult started =
      runAs(pupils_[0], {worker("menu")},
            {"XDG_CONFIG_DIRS=" + room.string(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
  EXPECT_EQ(started.status, 1) << said(started);
  EXPECT_NE(
      started.errors.find("the class folder " + missing.string() +
                          " named in the room's settings is missing; the technician makes it"),
      std::string::npos)
      << said(started);
  EXPECT_FALSE(fs::exists(missing));
  const e2e::CommandResult check =
      runAs(pupils_[0], {worker("menu"), "--check-settings"}, {"XDG_CONFIG_DIRS=" + room.string()});
  EXPECT_EQ(check.status, 1) << said(check);
  EXPECT_NE(check.output.find(" is missing: make it for the class's group"), std::string::npos)
      << said(check);
}

// An account outside the class's group is told that the printouts cannot be
// read, never that there are none.
TEST_F(ClassFolderAccounts, theReportOfAnAccountOutsideTheGroupSaysThePrintoutsAreUnread) {
  setUpFolder(0, 02770);
  ASSERT_TRUE(takeTest(pupils_[0], "7A", "Ann", 11)) << saidLast_;
  printWorksheet(pupils_[0]);
  const std::string outsider = makeOutsider();
  // From a folder the outsider may enter; the class folder is not one.
  const e2e::CommandResult report =
      e2e::runCommand({"/usr/sbin/runuser", "-u", outsider, "--", "/usr/bin/env", "-C", "/",
                       "XDG_CONFIG_DIRS=/nonexistent", "HOME=/nonexistent", worker("menu"),
                       "--report", "--data", classFolder_.string()});
  EXPECT_EQ(report.status, 1) << said(report);
  EXPECT_EQ(report.output.find("none kept yet"), std::string::npos) << said(report);
  EXPECT_NE(report.output.find("Worksheets: the printouts in " +
                               (classFolder_ / "printouts").string() + " cannot be read"),
            std::string::npos)
      << said(report);
}

// The technician's tools on a class folder the pupils go on using: a pupil
// removed and renamed, the class backed up and restored, each under the
// record file's lock, with every other result kept and the files the class's.
TEST_F(ClassFolderAccounts, theTechniciansToolsKeepEveryOtherResultAndTheFoldersModes) {
  setUpFolder(0, 02770);
  const std::optional<std::string> ann = takeTest(pupils_[0], "7A", "Ann", 11);
  ASSERT_TRUE(ann) << saidLast_;
  printWorksheet(pupils_[0]);
  const std::optional<std::string> ben = takeTest(pupils_[1], "7B", "Ben", 12);
  ASSERT_TRUE(ben) << saidLast_;
  const fs::path record = classFolder_ / "students.rec";
  const fs::path backup = temp_.path() / "backup-monday";
  const auto technician = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/usr/bin/env",
                                        "XDG_CONFIG_DIRS=/nonexistent",
                                        "XDG_CONFIG_HOME=" + (temp_.path() / "config").string(),
                                        worker("menu"),
                                        "--data",
                                        classFolder_.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return e2e::runCommand(command);
  };

  const e2e::CommandResult saved = technician({"--backup", backup.string()});
  ASSERT_EQ(saved.status, 0) << said(saved);
  EXPECT_EQ(records_test::readBytes(backup / "students.rec"), *ann + *ben);
  EXPECT_EQ(filesWithExtension(backup / "printouts", ".prn").size(), 1u);
  struct stat status {};
  ASSERT_EQ(::stat(backup.c_str(), &status), 0);
  EXPECT_EQ(octal(status.st_mode & 07777), "0700") << "the pupils' results are the technician's";
  EXPECT_NE(technician({"--backup", backup.string()}).status, 0) << "a backup never overwrites";

  // Ann leaves; Ben's record moves up, and his next test finds it there.
  const e2e::CommandResult removed = technician({"--remove-student", "Ann"});
  ASSERT_EQ(removed.status, 0) << said(removed);
  EXPECT_EQ(removed.output, "Removed Ann (7A)'s record from " + record.string() +
                                "\nresults.log notes it: fractions --rebuild-records leaves the "
                                "student out\n");
  EXPECT_EQ(records_test::readBytes(record), *ben);
  const std::optional<std::string> again = takeTest(pupils_[1], "7B", "Ben", 13);
  ASSERT_TRUE(again) << saidLast_;
  EXPECT_EQ(records_test::readBytes(record), *again);

  const e2e::CommandResult nobody = technician({"--remove-student", "Zed"});
  EXPECT_EQ(nobody.status, 1);
  EXPECT_NE(
      nobody.errors.find("no student has the number or the name \"Zed\"; nothing was removed"),
      std::string::npos)
      << said(nobody);
  const e2e::CommandResult renamed = technician({"--rename-student", "7B", "--to", "Benny"});
  ASSERT_EQ(renamed.status, 0) << said(renamed);
  EXPECT_EQ(records_test::readBytes(record).substr(15, 7), "Benny  ");

  // Monday's class again: the records as they were, the printouts lost back.
  fs::remove_all(classFolder_ / "printouts");
  const e2e::CommandResult restored = technician({"--restore", backup.string()});
  ASSERT_EQ(restored.status, 0) << said(restored);
  EXPECT_EQ(records_test::readBytes(record), *ann + *ben);
  EXPECT_EQ(records_test::readBytes(classFolder_ / "results.log"),
            records_test::readBytes(backup / "results.log"));
  EXPECT_EQ(filesWithExtension(classFolder_ / "printouts", ".prn").size(), 1u);
  ASSERT_EQ(::stat(record.c_str(), &status), 0);
  EXPECT_EQ(octal(status.st_mode & 07777), "0664");
  EXPECT_EQ(status.st_gid, gid_);
  // The pupils go on as before.
  EXPECT_TRUE(takeTest(pupils_[0], "7A", "Ann", 14)) << saidLast_;
}

// A sticky class folder keeps every pupil's files from the others: none may
// delete or replace what another made, and the lessons still keep every
// result, user.dat written over in place by whoever takes the next test.
TEST_F(ClassFolderAccounts, aStickyClassFolderKeepsEveryResultAndNoPupilDeletesAnothersFiles) {
  setUpFolder(0, 03770);
  std::string ann;
  std::string ben;
  ASSERT_NO_FATAL_FAILURE(bothPupilsTakeATestAndPrint(ann, ben));
  EXPECT_EQ(records_test::readBytes(classFolder_ / "students.rec"), ann + ben);
  EXPECT_EQ(records_test::readBytes(classFolder_ / "user.dat"),
            "7B" + std::string(12, ' ') + "Ben\r\n");
  expectModes(0664, 03775, gid_, 2);

  // Ann's files: the record file, her printout, and user.dat, which Ben
  // wrote over in place.
  fs::path annsPrintout;
  for (const fs::path& printout : filesWithExtension(classFolder_ / "printouts", ".prn")) {
    struct stat status {};
    if (::stat(printout.c_str(), &status) == 0 && status.st_uid == account(pupils_[0]).pw_uid)
      annsPrintout = printout;
  }
  ASSERT_FALSE(annsPrintout.empty());
  for (const fs::path& target :
       {classFolder_ / "students.rec", classFolder_ / "user.dat", annsPrintout}) {
    runAs(pupils_[1], {"/bin/rm", "-f", target.string()});
    EXPECT_TRUE(fs::exists(target)) << target << " was deleted by another pupil";
  }
  const e2e::CommandResult report =
      runAs(pupils_[1], {worker("menu"), "--report", "--data", classFolder_.string()});
  EXPECT_EQ(report.status, 0) << said(report);
  EXPECT_NE(report.output.find("Worksheets: 2 kept"), std::string::npos) << said(report);
}

}  // namespace
