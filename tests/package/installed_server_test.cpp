// The package's commands as a school runs them: unpacked into a folder of its
// own, the installed `fractions serve` serves the page the package carries,
// the teacher's page and a pupil's save, and every other installed command
// answers from there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/machine.h"
#include "tests/package/unpacked_package.h"
#include "tests/server/server_process.h"

namespace {

namespace fs = std::filesystem;
using server_test::fileBytes;
using server_test::recordOf;

// Each test starts from a freshly unpacked package and runs the `fractions` command inside it,
// either once to the end or as a server asked over HTTP. The fixture unpacks the package and
// points both settings variables at a folder no test writes to, before a command is started. Pages
// the server sends are compared byte for byte with the files in the package's own web folder, and
// a pupil's save is read back from the data folder. A server has to report that it is listening
// before its port is used.
class InstalledCommands : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no command runs from a
    // half-unpacked folder.
    ASSERT_EQ(package_test::unpackPackage(root_.path()), "");
    // No settings file of this machine's or of the user's reaches the commands.
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", config_.path().c_str(), 1);
  }

  fs::path fractions() const { return root_.path() / "usr" / "bin" / "fractions"; }
  // No command line below names this folder: the server has to find it from where it is installed,
  // and the tests only compare against it.
  fs::path page() const { return root_.path() / "usr" / "share" / "fractions" / "web"; }

  // Separate folders, so that what a command writes never lands in the unpacked package or among
  // the settings.
  testing_machine::TempFolder root_;
  testing_machine::TempFolder data_;
  testing_machine::TempFolder config_;
};

TEST_F(InstalledCommands, serveGivesThePageTheTeachersPageAndKeepsASave) {
  ASSERT_TRUE(fs::is_regular_file(page() / "index.html"))
      << "the package carries no page: `make web` builds it before the package";
  // Port 0 lets the system pick a free port, so runs side by side do not clash; the client asks
  // the server for the number. The test does not make `class` itself.
  server_test::ServerProcess server(
      fractions(), {"--data", (data_.path() / "class").string(), "--listen", "127.0.0.1:0",
                    "--password-file", (data_.path() / "password").string()});
  ASSERT_TRUE(server.listening()) << server.said();
  // Equal bytes alone would not show where a page came from; the folder the server names does.
  EXPECT_NE(server.said().find("the page from " + page().string()), std::string::npos)
      << server.said();

  server_test::PageClient browser(server.port());
  for (const char* address : {"/", "/teacher.html"}) {
    const httplib::Result got = browser.http().Get(address);
    // A result without a response is false, and reading its status would then be invalid, so this
    // check must stop the test.
    ASSERT_TRUE(got) << address;
    EXPECT_EQ(got->status, 200) << address;
    const std::string file = std::string(address) == "/" ? "index.html" : "teacher.html";
    EXPECT_EQ(got->body, fileBytes(page() / file)) << address;
  }
  ASSERT_EQ(browser.signIn("1001", "ANN")->status, 200);
  const std::string record = recordOf("1001", "ANN", 5, 4);
  const httplib::Result saved = browser.putRecord(1, record);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  // The whole file is compared, so it must hold this one record and nothing before or after it.
  EXPECT_EQ(fileBytes(data_.path() / "class" / "students.rec"), record);
}

// A school set up by the installed `fractions school` and served by the
// installed server: each class's page under its code, and a teacher of it
// signed in by name.
TEST_F(InstalledCommands, aSchoolIsSetUpAndServedAsInstalled) {
  const fs::path school = data_.path() / "school";
  // The order matters: `assign` names the class and the teacher that the two steps before it add.
  // The first entry spells out its type because the list's element type is deduced from it; the
  // bare braces after it give nothing to deduce from.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"add-class", "7B"},
                                                {"add-teacher", "Ann"},
                                                {"assign", "Ann", "7B"}}) {
    // The first round runs `fractions school --school <folder> add-class 7B`.
    std::vector<std::string> command = {fractions().string(), "school", "--school",
                                        school.string()};
    command.insert(command.end(), words.begin(), words.end());
    const e2e::CommandResult ran = e2e::runCommand(command);
    EXPECT_EQ(ran.status, 0) << words.front() << ": " << ran.errors;
  }
  // Starts as a failure, so a status that was never filled in cannot pass for success.
  int status = -1;
  // The password goes in through standard input, which takes a shell for the pipe. A shell gives a
  // pipeline the status of its last command, so `status` tells of set-password and not of printf.
  server_test::commandOutput("printf 'chalk and slate\\n' | " + fractions().string() +
                                 " school --school " + school.string() +
                                 " set-password Ann 2>/dev/null",
                             status);
  ASSERT_EQ(status, 0);
  server_test::ServerProcess server(fractions(),
                                    {"--school", school.string(), "--listen", "127.0.0.1:0"});
  ASSERT_TRUE(server.listening()) << server.said();
  server_test::PageClient browser(server.port());
  // With a school the root address gives the school's page, and the class page that a single class
  // has at the root moves under the code added above.
  for (const auto& [address, file] : {std::pair{"/", "school.html"}, {"/c/7B/", "index.html"}}) {
    const httplib::Result got = browser.http().Get(address);
    ASSERT_TRUE(got) << address;
    EXPECT_EQ(got->body, fileBytes(page() / file)) << address;
  }
  const httplib::Result signedIn =
      browser.http().Post("/api/teacher/sign-in", browser.headers(),
                          httplib::Params{{"name", "Ann"}, {"password", "chalk and slate"}});
  ASSERT_TRUE(signedIn);
  EXPECT_EQ(signedIn->status, 200) << signedIn->body;
}

TEST_F(InstalledCommands, eachCommandAnswersAsInstalled) {
  // The stream is a temporary, closed at the end of this statement, so both records are on disk
  // before a command reads them.
  std::ofstream(data_.path() / "students.rec", std::ios::binary)
      << recordOf("1001", "ANN", 5, 4) << recordOf("1002", "BEN", 10, 7);
  // The version row is joined from adjacent literals at compile time, so FRACTIONS_VERSION must be
  // a string literal. BEN is in the second record, so finding him shows that the report read past
  // the first.
  const struct {
    std::vector<std::string> arguments;
    const char* starts;  // what its standard output starts with
    const char* holds;   // and holds further on
  } commands[] = {
      {{"--help"}, "Usage: fractions ", "fractions serve --help"},
      {{"--version"}, "fractions " FRACTIONS_VERSION "\n", ""},
      {{"--report", "--data", data_.path().string()}, "", "BEN"},
      {{"--report", "--csv", "--data", data_.path().string()}, "student number,name,", "ANN"},
      {{"serve", "--help"}, "Usage: fractions serve ", "--set-teacher-password"},
      {{"school", "--help"}, "Usage: fractions school ", "set-password NAME"},
  };
  for (const auto& command : commands) {
    std::vector<std::string> words = {fractions().string()};
    words.insert(words.end(), command.arguments.begin(), command.arguments.end());
    const e2e::CommandResult ran = e2e::runCommand(words);
    const std::string said = words.back() + ":\n" + ran.output + ran.errors;
    EXPECT_EQ(ran.status, 0) << said;
    // Only standard output is matched; the error output just helps to explain a failure.
    EXPECT_TRUE(ran.output.starts_with(command.starts)) << said;
    EXPECT_NE(ran.output.find(command.holds), std::string::npos) << said;
  }
}

}  // namespace
