// `fractions school export` and `import` as the technician runs them: a
// school set up by its own commands, moved out of its class folders into
// another school's, or into a district's database, out again, and served
// from where it was moved to.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "kit/journal.h"
#include "tests/machine.h"
#include "tests/server/server_process.h"
#include "tests/server/store_under_test.h"

namespace {

using server_test::commandOutput;
using server_test::fileBytes;
using server_test::PageClient;
using server_test::recordOf;
using server_test::ServerProcess;
using server_test::StoreKind;

// Every file under `folder`, by its path from there, with its bytes.
std::map<std::string, std::string> treeOf(const std::filesystem::path& folder) {
  // The map sorts by path, so two trees compare equal whatever order the file system lists its
  // entries in.
  std::map<std::string, std::string> tree;
  // Folders get an entry of their own, so a class folder with no files in it, such as 8A's below,
  // still counts when two trees are compared.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    tree[entry.path().lexically_relative(folder).string()] =
        entry.is_directory() ? "(folder)" : fileBytes(entry.path());
  return tree;
}

// The parameter is the store the school moves into; the school it leaves is kept in folders in
// both runs.
class SchoolMoving : public testing::TestWithParam<StoreKind> {
 protected:
  std::filesystem::path at(const std::string& name) const { return folder_.path() / name; }

  // `fractions school WORDS`, `input` on its standard input; its exit
  // status, with what it said in `said`.
  int school(const std::string& words, std::string& said, const std::string& input = "") {
    // The input is printf's format inside single quotes, so it must hold no quote, percent sign or
    // backslash. A pipeline's status is that of its last command, here the launcher, and 2>&1 puts
    // its errors into `said` too.
    int status = -1;
    said = commandOutput("printf '" + input + "\\n' | XDG_CONFIG_HOME=" + at("config").string() +
                             " " + FRACTIONS_LAUNCHER_PATH + " school " + words + " 2>&1",
                         status);
    // A launcher ended by a signal gives -1, which matches no exit status a test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A string literal as second argument cannot bind to the other overload's `std::string&`, so
  // such a call comes here, where anything but success fails the test.
  void school(const std::string& words, const std::string& input = "") {
    std::string said;
    EXPECT_EQ(school(words, said, input), 0) << words << ": " << said;
  }
  // The same in the store the test moves the school into.
  int next(const std::string& words, std::string& said) {
    return server_test::schoolCommand(GetParam(), at("next"), words, said);
  }
  void next(const std::string& words) {
    std::string said;
    EXPECT_EQ(next(words, said), 0) << words << ": " << said;
  }

  testing_machine::TempFolder folder_;
};

TEST_P(SchoolMoving, aSchoolIsExportedImportedAndServedFromWhereItWentAsItWas) {
  // GTEST_SKIP returns from the function it stands in, so this check is in the test's own body,
  // ahead of the first command.
  if (const std::optional<std::string> why = server_test::storeMissing(GetParam()))
    GTEST_SKIP() << *why;
  const std::string old = "--school " + at("old").string() + " ";
  // The code is typed 7b, yet the class's folder is 7B, as the paths written to below rely on.
  school(old + "add-class 7b --name 'Year 7 Blue'");
  school(old + "add-class 7L --folder " + at("lab").string());
  school(old + "add-class 8A");
  school(old + "add-teacher 'Ann Lee'");
  school(old + "add-teacher Tech --admin");
  school(old + "assign 'Ann Lee' 7B");
  // The password goes in on standard input, not among the command's words.
  school(old + "set-password 'Ann Lee'", "chalk and slate");
  const std::string journal =
      kit::kJournalHeader +
      kit::journalLine({"2027-01-02T16:20:05.123+01:00", "0123456789abcdef0123456789abcdef", "1001",
                        "ANN", 10, 9, "browser"});
  // An ofstream makes no folders, so these writes need the ones add-class made. Each temporary
  // stream closes at its semicolon, which puts the bytes on disk before the export reads them.
  std::ofstream(at("old") / "7B" / "students.rec", std::ios::binary)
      << recordOf("1001", "ANN", 10, 9);
  std::ofstream(at("old") / "7B" / "results.log", std::ios::binary) << journal;
  std::ofstream(at("old") / "7B" / "user.dat", std::ios::binary) << "1001\r\nANN\r\n";
  std::ofstream(at("lab") / "students.rec", std::ios::binary) << recordOf("3003", "CY", 4, 1);

  school(old + "export " + at("moved").string());
  // The lab's class comes into the school folder under its code; all else
  // is byte for byte the school's.
  std::map<std::string, std::string> expected = treeOf(at("old"));
  // The old school's tree has nothing for 7L, whose files are in the lab's folder, so its folder
  // and its one file are added by hand.
  expected["7L"] = "(folder)";
  expected["7L/students.rec"] = recordOf("3003", "CY", 4, 1);
  std::string& classes = expected["school-classes"];
  // Only the folder field of 7L's line changes, from the lab's full path to the plain 7L. Were the
  // path not in the list, find would give npos and replace would throw, failing the test.
  classes.replace(classes.find(at("lab").string()), at("lab").string().size(), "7L");
  EXPECT_EQ(treeOf(at("moved")), expected);

  // A database has no files to compare, so what the import kept is judged by exporting it again.
  next("import " + at("moved").string());
  next("export " + at("again").string());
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
  // The password set in the old school still opens the account after two exports and an import.
  EXPECT_EQ(signedIn->status, 200) << signedIn->body;

  struct Refused {
    std::string words;
    int status;
    const char* said;
  };
  // Status 1 is for a well-formed command the school or folder does not allow, 2 for wrong usage.
  // The first import meets all three classes and both teachers again, and its one message must
  // name all five.
  for (const Refused& refused : std::vector<Refused>{
           {"import " + at("moved").string(), 1,
            "has a class 7B, a class 7L, a class 8A, a teacher "
            "Ann Lee and a teacher Tech already"},
           {"export " + at("moved").string(), 1, "is not empty"},
           {"import " + at("lab").string(), 1, "is a class folder"},
           {"import " + (at("moved") / "school-classes").string(), 1, "is not a folder"},
           {"export", 2, "export takes the folder"},
           {"import " + at("lab").string() + " --name Lab", 2, "--name is the name"},
       }) {
    std::string said;
    EXPECT_EQ(next(refused.words, said), refused.status) << refused.words << ": " << said;
    EXPECT_NE(said.find(refused.said), std::string::npos) << refused.words << ": " << said;
  }
  // A refused export that wrote into `moved`, or a sign-in that changed the served folder, would
  // show here as a difference.
  EXPECT_EQ(treeOf(at("again")), treeOf(at("moved")));
}

INSTANTIATE_TEST_SUITE_P(Stores, SchoolMoving,
                         testing::Values(StoreKind::Folders, StoreKind::Database),
                         server_test::storeName);

// A store that is not there is said, and nothing is written.
TEST(SchoolMovingAway, aDatabaseOrSchoolThatIsNotThereIsRefusedAndNothingIsMade) {
  testing_machine::TempFolder folder;
  const std::filesystem::path out = folder.path() / "out";
  const std::filesystem::path lab = folder.path() / "lab";
  // The lab holds a real record, so its import has only the unreachable database to fail on.
  std::filesystem::create_directories(lab);
  std::ofstream(lab / "students.rec", std::ios::binary) << recordOf("1001", "ANN");
  // Port 1 on the machine itself, where no database is expected to listen, fails without needing a
  // network.
  const std::string away = "--database postgresql://nobody@127.0.0.1:1/district ";
  const std::string none = "--school " + (folder.path() / "none").string() + " ";
  struct Case {
    std::string words;
    std::string says;
  } cases[] = {
      {away + "export " + out.string(), "127.0.0.1"},
      {away + "import " + lab.string() + " --as 7B", "127.0.0.1"},
      {none + "export " + out.string(), (folder.path() / "none").string()},
  };
  for (const Case& each : cases) {
    int status = -1;
    const std::string said =
        commandOutput("XDG_CONFIG_HOME=" + (folder.path() / "config").string() + " " +
                          FRACTIONS_LAUNCHER_PATH + " school " + each.words + " 2>&1",
                      status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << each.words << ": " << said;
    EXPECT_NE(said.find(each.says), std::string::npos) << said;
    // `out` is never made by the test, so its presence after any case means a failed command left
    // something behind.
    EXPECT_FALSE(std::filesystem::exists(out)) << said;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "none")) << said;
  }
}

}  // namespace
