// A school on one server: `fractions school` setting it up, and the server
// keeping each class to its own pupils and teachers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kit/journal.h"
#include "tests/machine.h"
#include "tests/server/server_process.h"

namespace {

using server_test::commandOutput;
using server_test::fileBytes;
using server_test::PageClient;
using server_test::recordOf;
using server_test::ServerProcess;

class School : public testing::Test {
 protected:
  std::filesystem::path school() const { return folder_.path() / "school"; }

  // `fractions school --school DIR` with `words`, and `input` on its
  // standard input; its exit status, with what it said in `said`.
  int command(const std::string& words, std::string& said, const std::string& input = "") {
    int status = -1;
    said = commandOutput("printf '" + input + "\\n' | XDG_CONFIG_HOME=" +
                             (folder_.path() / "config").string() + " " + FRACTIONS_LAUNCHER_PATH +
                             " school --school " + school().string() + " " + words + " 2>&1",
                         status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int command(const std::string& words, const std::string& input = "") {
    std::string said;
    const int status = command(words, said, input);
    EXPECT_EQ(status, 0) << words << ": " << said;
    return status;
  }

  testing_machine::TempFolder folder_;
};

TEST_F(School, theCommandsKeepTheSchoolInItsThreeFilesAndRefuseWhatCannotBe) {
  const std::filesystem::path lab = folder_.path() / "lab" / "class7c";
  command("add-class 7b --name 'Year 7 Blue'");
  command("add-class 8A");
  command("add-class 7C --folder " + lab.string());
  command("add-teacher 'Ann Lee'");
  command("add-teacher Tech --admin");
  command("assign 'ann lee' 7B");
  command("set-password 'Ann Lee'", "chalk and slate");

  EXPECT_EQ(fileBytes(school() / "school-classes"),
            "# fractions school classes 1\n7B\t7B\tYear 7 Blue\n8A\t8A\t8A\n7C\t" + lab.string() +
                "\t7C\n");
  EXPECT_EQ(fileBytes(school() / "school-assignments"),
            "# fractions school assignments 1\nAnn Lee\t7B\n");
  const std::string teachers = fileBytes(school() / "school-teachers");
  EXPECT_EQ(teachers.rfind("# fractions school teachers 1\nAnn Lee\tteacher\t$argon2id$", 0), 0u)
      << teachers;
  EXPECT_NE(teachers.find("\nTech\tadmin\t-\n"), std::string::npos) << teachers;
  EXPECT_EQ(teachers.find("chalk"), std::string::npos);
  struct stat status {};
  ASSERT_EQ(::stat((school() / "school-teachers").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  for (const auto& folder : {school() / "7B", school() / "8A", lab})
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;

  std::string listed;
  ASSERT_EQ(command("list", listed), 0) << listed;
  for (const char* shown :
       {"7B\tYear 7 Blue\t7B\tAnn Lee", "8A\t8A\t8A\t(no teacher)",
        "Ann Lee\tteacher\tpassword set\t7B", "Tech\tadministrator\tno password yet\tevery class"})
    EXPECT_NE(listed.find(shown), std::string::npos) << shown << " in " << listed;

  struct Refused {
    std::string words;
    int status;
    const char* said;
  };
  const std::string before = fileBytes(school() / "school-classes");
  for (const Refused& refused : std::vector<Refused>{
           {"add-class 7B", 1, "has a class 7B"},
           {"add-class 7-B", 1, "letters and digits"},
           {"add-class 9Z --folder " + lab.string(), 1, "the class 7C keeps"},
           {"add-teacher 'ann lee'", 1, "has a teacher ann lee"},
           {"assign Nobody 7B", 1, "no teacher Nobody"},
           {"assign 'Ann Lee' 9Z", 1, "no class 9Z"},
           {"set-password Nobody", 1, "no teacher Nobody"},
           {"set-password Tech", 1, "shorter than 8"},
           {"add-class", 2, "needs a class code"},
           {"remove-class 7B", 2, "no command is called remove-class"},
           {"", 2, "which command?"},
       }) {
    std::string said;
    EXPECT_EQ(command(refused.words, said, "short"), refused.status) << refused.words << said;
    EXPECT_NE(said.find(refused.said), std::string::npos) << refused.words << ": " << said;
  }
  EXPECT_EQ(fileBytes(school() / "school-classes"), before);
}

TEST_F(School, theSchoolFolderComesFromTheServersSettingsWithoutSchool) {
  const std::filesystem::path settings = folder_.path() / "server";
  std::ofstream(settings) << "school = school\nlisten = 127.0.0.1:0\n";
  int status = -1;
  const std::string said =
      commandOutput(std::string(FRACTIONS_LAUNCHER_PATH) + " school --settings " +
                        settings.string() + " add-class 7B 2>&1",
                    status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_TRUE(std::filesystem::is_directory(folder_.path() / "school" / "7B"));
  const std::string without =
      commandOutput(std::string(FRACTIONS_LAUNCHER_PATH) + " school --settings " +
                        (folder_.path() / "none").string() + " list 2>&1",
                    status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(without.find("no school folder"), std::string::npos) << without;
}

}  // namespace
