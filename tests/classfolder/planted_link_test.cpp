// A link planted in a shared class folder by one pupil, to a classmate's own
// file: the classmate's drill and report, under the classmate's own account,
// refuse it and say so, and the file the link leads to stays as it was.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/classfolder/pupil_accounts.h"
#include "tests/records/records_fixture.h"

namespace {

namespace fs = std::filesystem;
using class_folder_test::said;

class PlantedLink : public class_folder_test::PupilAccounts {};

TEST_F(PlantedLink, aClassmatesOwnFileIsNeverWrittenThroughALinkInTheClassFolder) {
  setUpFolder(0, 02770);
  const std::string& ann = pupils_[0];  // plants the links
  const std::string& ben = pupils_[1];  // whose file they lead to
  const passwd& bens = account(ben);
  // Ben's own folder and file, closed to everyone else.
  const fs::path home = temp_.path() / "ben";
  const fs::path own = home / "diary.txt";
  fs::create_directory(home);
  const std::string ownBytes(100, 'd');
  std::ofstream(own, std::ios::binary) << ownBytes;
  for (const fs::path& path : {home, own})
    ASSERT_EQ(::chown(path.c_str(), bens.pw_uid, bens.pw_gid), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(own.c_str(), 0600), 0);

  ASSERT_TRUE(takeTest(ann, "7A", "Ann", 11)) << saidLast_;
  // The class's folder lets any pupil replace what is in it.
  const e2e::CommandResult planted = runAs(ann, {"/bin/ln", "-sfn", own.string(), "students.rec"});
  ASSERT_EQ(planted.status, 0) << said(planted);

  EXPECT_FALSE(takeTest(ben, "7B", "Ben", 12)) << "stored through the link";
  EXPECT_NE(saidLast_.find("link"), std::string::npos) << "Ben is not told:\n" << saidLast_;
  const e2e::CommandResult report =
      runAs(ben, {worker("menu"), "--report", "--data", classFolder_.string()});
  EXPECT_EQ(report.status, 1) << said(report);
  EXPECT_NE(report.errors.find("it is a link, not a plain file"), std::string::npos)
      << said(report);
  // Nor the technician's mending, run as root, who could write anywhere.
  const e2e::CommandResult mended =
      e2e::runCommand({"/usr/bin/env", "XDG_CONFIG_DIRS=/nonexistent",
                       "XDG_CONFIG_HOME=" + (temp_.path() / "config").string(), worker("menu"),
                       "--data", classFolder_.string(), "--rename-student", "7A", "--to", "Anna"});
  EXPECT_NE(mended.status, 0) << said(mended);
  EXPECT_NE((mended.output + mended.errors).find("it is a link, not a plain file"),
            std::string::npos)
      << said(mended);
  EXPECT_EQ(records_test::readBytes(own), ownBytes);

  // At user.dat the link is replaced by Ben's own line, never written through.
  ASSERT_EQ(runAs(ann, {"/bin/rm", "students.rec"}).status, 0);
  ASSERT_EQ(runAs(ann, {"/bin/ln", "-sfn", own.string(), "user.dat"}).status, 0);
  ASSERT_TRUE(takeTest(ben, "7B", "Ben", 12)) << saidLast_;
  EXPECT_FALSE(fs::is_symlink(classFolder_ / "user.dat"));
  EXPECT_EQ(records_test::readBytes(own), ownBytes);
}

}  // namespace
