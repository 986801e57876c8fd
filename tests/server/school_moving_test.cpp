// `fractions school export` and `import` as the technician runs them: a
// school set up by its own commands, moved out of its class folders and into
// another school, and served from where it was moved to.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "kit/journal.h"
#include "tests/machine.h"
#include "tests/server/server_process.h"

namespace {

using server_test::commandOutput;
using server_test::fileBytes;
using server_test::PageClient;
using server_test::recordOf;
using server_test::ServerProcess;

// Every file under `folder`, by its path from there, with its bytes.
std::map<std::string, std::string> treeOf(const std::filesystem::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    tree[entry.path().lexically_relative(folder).string()] =
        entry.is_directory() ? "(folder)" : fileBytes(entry.path());
  return tree;
}

class SchoolMoving : public testing::Test {
 protected:
  std::filesystem::path at(const std::string& name) const { return folder_.path() / name; }

  // `fractions school WORDS`, `input` on its standard input; its exit
  // status, with what it said in `said`.
  int school(const std::string& words, std::string& said, const std::string& input = "") {
    int status = -1;
    said = commandOutput("printf '" + input + "\\n' | XDG_CONFIG_HOME=" + at("config").string() +
                             " " + FRACTIONS_LAUNCHER_PATH + " school " + words + " 2>&1",
                         status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void school(const std::string& words, const std::string& input = "") {
    std::string said;
    EXPECT_EQ(school(words, said, input), 0) << words << ": " << said;
  }

  testing_machine::TempFolder folder_;
};

TEST_F(SchoolMoving, aSchoolIsExportedImportedAndServedFromWhereItWentAsItWas) {
  const std::string old = "--school " + at("old").string() + " ";
  school(old + "add-class 7b --name 'Year 7 Blue'");
  school(old + "add-class 7L --folder " + at("lab").string());
  school(old + "add-class 8A");
  school(old + "add-teacher 'Ann Lee'");
  school(old + "add-teacher Tech --admin");
  school(old + "assign 'Ann Lee' 7B");
  school(old + "set-password 'Ann Lee'", "chalk and slate");
  const std::string journal =
      kit::kJournalHeader +
      kit::journalLine({"2027-01-02T16:20:05.123+01:00", "0123456789abcdef0123456789abcdef", "1001",
                        "ANN", 10, 9, "browser"});
  std::ofstream(at("old") / "7B" / "students.rec", std::ios::binary)
      << recordOf("1001", "ANN", 10, 9);
  std::ofstream(at("old") / "7B" / "results.log", std::ios::binary) << journal;
  std::ofstream(at("old") / "7B" / "user.dat", std::ios::binary) << "1001\r\nANN\r\n";
  std::ofstream(at("lab") / "students.rec", std::ios::binary) << recordOf("3003", "CY", 4, 1);

  school(old + "export " + at("moved").string());
  // The lab's class comes into the school folder under its code; all else
  // is byte for byte the school's.
  std::map<std::string, std::string> expected = treeOf(at("old"));
  expected["7L"] = "(folder)";
  expected["7L/students.rec"] = recordOf("3003", "CY", 4, 1);
  std::string& classes = expected["school-classes"];
  classes.replace(classes.find(at("lab").string()), at("lab").string().size(), "7L");
  EXPECT_EQ(treeOf(at("moved")), expected);

  const std::string next = "--school " + at("next").string() + " ";
  school(next + "import " + at("moved").string());
  school(next + "export " + at("again").string());
  EXPECT_EQ(treeOf(at("again")), treeOf(at("moved")));

  // Served from where it went: the pupil's record and the teacher's password came along.
  ServerProcess served({"--school", at("again").string(), "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(served.listening()) << served.said();
  PageClient pupil(served.port(), "/c/7B");
  ASSERT_EQ(pupil.signIn("1001", "ANN")->status, 200);
  EXPECT_EQ(pupil.records()->body, recordOf("1001", "ANN", 10, 9));
  PageClient teacher(served.port());
  const auto signedIn =
      teacher.http().Post("/api/teacher/sign-in", teacher.headers(),
                          httplib::Params{{"name", "Ann Lee"}, {"password", "chalk and slate"}});
  EXPECT_EQ(signedIn->status, 200) << signedIn->body;

  struct Refused {
    std::string words;
    int status;
    const char* said;
  };
  for (const Refused& refused : std::vector<Refused>{
           {old + "export " + at("moved").string(), 1, "is not empty"},
           {next + "import " + at("moved").string(), 1, "has a class 7B"},
           {next + "import " + at("lab").string(), 1, "is a class folder"},
           {next + "import " + (at("moved") / "school-classes").string(), 1, "is not a folder"},
           {old + "export", 2, "export takes the folder"},
           {next + "import " + at("lab").string() + " --name Lab", 2, "--name is the name"},
       }) {
    std::string said;
    EXPECT_EQ(school(refused.words, said), refused.status) << refused.words << ": " << said;
    EXPECT_NE(said.find(refused.said), std::string::npos) << refused.words << ": " << said;
  }
  EXPECT_EQ(treeOf(at("again")), treeOf(at("moved")));
}

}  // namespace
