// The teacher's sign-in and report through the real server process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/journal.h"
#include "tests/machine.h"
#include "tests/printer/pdf_reader.h"
#include "tests/server/server_process.h"

namespace {

using server_test::commandOutput;
using server_test::fileBytes;
using server_test::PageClient;
using server_test::recordOf;
using server_test::ServerProcess;

// A shell command's standard output, and its exit status in `status`.
class TeacherCalls : public testing::Test {
 protected:
  void SetUp() override {
    // The folder must exist first, since opening an ofstream creates only the file. ANN's 9 right
    // of 10 is what the report later shows as 90 percent.
    std::filesystem::create_directories(data());
    std::ofstream(data() / "students.rec", std::ios::binary) << recordOf("1001", "ANN", 10, 9) +
                                                                    recordOf("2002", "BEA", 4, 1) +
                                                                    recordOf("3003", "=CAI", 0, 0);
    // The text before the line end comes back in the report as `lastSaver`, blanks included.
    std::ofstream(data() / "user.dat", std::ios::binary) << "2002          BEA\r\n";
  }
  std::filesystem::path data() const { return folder_.path() / "class"; }
  std::filesystem::path passwordFile() const { return folder_.path() / "keys" / "teacher"; }

  int setPassword(const std::string& password) {
    int status = -1;
    commandOutput("printf '%s\\n' '" + password + "' | " + FRACTIONS_LAUNCHER_PATH +
                      " serve --set-teacher-password --password-file " + passwordFile().string() +
                      " 2>/dev/null",
                  status);
    // This is the raw wait status of the pipeline, whose last command is the launcher. It is 0
    // only for a clean exit; an exit code of 1 would read as 256, so tests compare it with 0
    // alone.
    return status;
  }
  void start() {
    // Port 0 lets tests run side by side, each asking its server for the port it got. The password
    // file is named even when no password has been set, which one test relies on.
    server_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--data", data().string(), "--listen", "127.0.0.1:0",
                                 "--password-file", passwordFile().string()});
    // A failed assertion here leaves start() and marks the test failed, but does not by itself end
    // the test body.
    ASSERT_TRUE(server_->listening()) << server_->said();
  }
  httplib::Result signIn(PageClient& client, const std::string& password) {
    // The answer's cookie is not stored in `client`; calls that need the teacher's session pass
    // cookieOf() themselves.
    return client.http().Post("/api/teacher/sign-in", client.headers(),
                              httplib::Params{{"password", password}});
  }
  // The teacher's cookie from a sign-in's answer, as a Cookie header.
  static httplib::Headers cookieOf(const httplib::Result& signedIn) {
    // There must be an answer, as it is dereferenced unchecked. Attributes after the first
    // semicolon are for the browser and are not sent back.
    const std::string set = signedIn->get_header_value("Set-Cookie");
    return {{"Cookie", set.substr(0, set.find(';'))}};
  }

  // Members are destroyed in reverse order, so the server is killed before the folder it works in
  // goes.
  testing_machine::TempFolder folder_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(TeacherCalls, thePasswordIsKeptAsAHashForItsOwnerAlone) {
  ASSERT_EQ(setPassword("chalk and slate"), 0);
  const std::string kept = fileBytes(passwordFile());
  // rfind from position 0 can match only at the very start, so this asks for a prefix.
  EXPECT_EQ(kept.rfind("$argon2id$", 0), 0u) << kept;
  EXPECT_EQ(kept.find("chalk"), std::string::npos);
  struct stat status {};
  ASSERT_EQ(::stat(passwordFile().c_str(), &status), 0);
  // The mask leaves the permission bits without the file type; 0600 is reading and writing for the
  // owner and nothing for others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(TeacherCalls, wrongPasswordsAreRefusedThenSlowedAndTheRightOneOpensTheReport) {
  ASSERT_EQ(setPassword("chalk and slate"), 0);
  start();
  PageClient teacher(server_->port());
  // All three must be answered 403, not yet 429: the slowing shows from the fourth attempt on.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const auto wrong = signIn(teacher, "chalk");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403) << attempt;
    EXPECT_FALSE(wrong->has_header("Set-Cookie"));
  }
  // Even the right password waits its turn now.
  const auto slowed = signIn(teacher, "chalk and slate");
  EXPECT_EQ(slowed->status, 429);
  ASSERT_TRUE(slowed->has_header("Retry-After"));
  // The wait is taken from the server's own answer, in seconds, so the sleep below follows
  // whatever delay it asks for.
  const int wait = std::stoi(slowed->get_header_value("Retry-After"));
  EXPECT_GE(wait, 1);
  // This request carries no cookie, so the report must stay shut.
  EXPECT_EQ(teacher.http().Get("/api/teacher/report")->status, 401);

  std::this_thread::sleep_for(std::chrono::seconds(wait));
  const auto right = signIn(teacher, "chalk and slate");
  ASSERT_EQ(right->status, 200) << right->body;
  const std::string cookie = right->get_header_value("Set-Cookie");
  for (const char* part : {"HttpOnly", "SameSite=Strict", "Max-Age="})
    EXPECT_NE(cookie.find(part), std::string::npos) << cookie;
  // A browser would hold back a Secure cookie on plain HTTP, and the sign-in would seem not to
  // last.
  EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain HTTP: " << cookie;

  const auto report = teacher.http().Get("/api/teacher/report", cookieOf(right));
  ASSERT_EQ(report->status, 200);
  for (const char* shown : {"\"name\":\"ANN\"", "\"percent\":90", "\"name\":\"BEA\"",
                            "Improper fractions test", "\"lastSaver\":\"2002          BEA\""})
    EXPECT_NE(report->body.find(shown), std::string::npos) << shown << " in " << report->body;
}

// With the class's journal too: the report's and the history's CSV are the
// launcher's byte for byte, and the report on paper is a PDF of that paper.
TEST_F(TeacherCalls, theCsvsAreTheLaunchersByteForByteAndThePdfIsOnTheChosenPaper) {
  // Written before the server starts, with one test of ANN's. Its date is looked for on the PDF's
  // first page below.
  std::ofstream(data() / "results.log", std::ios::binary)
      << std::string(kit::kJournalHeader) +
             kit::journalLine({"2027-01-05T09:00:00+01:00", std::string(32, 'a'), "1001", "ANN", 10,
                               9, "browser"});
  ASSERT_EQ(setPassword("chalk and slate"), 0);
  start();
  PageClient teacher(server_->port());
  const auto right = signIn(teacher, "chalk and slate");
  ASSERT_EQ(right->status, 200);
  const std::string config = (folder_.path() / "config").string();
  for (const auto& [address, option] :
       {std::pair{"/api/teacher/report.csv", "--csv"}, {"/api/teacher/history.csv", "--history"}}) {
    const auto csv = teacher.http().Get(address, cookieOf(right));
    ASSERT_EQ(csv->status, 200);
    int status = -1;
    // Both XDG variables point into the test's folder, so the settings of whoever runs the tests
    // cannot change the launcher's output.
    const std::string launchers = commandOutput(
        "XDG_CONFIG_HOME=" + config + " XDG_CONFIG_DIRS=" + config + " " + FRACTIONS_LAUNCHER_PATH +
            " --report " + option + " --data " + data().string() + " 2>/dev/null",
        status);
    EXPECT_EQ(status, 0) << option;
    // Without this, two empty outputs would compare equal and prove nothing.
    ASSERT_FALSE(launchers.empty());
    EXPECT_EQ(csv->body, launchers) << option;
  }
  // The PDF's address needs the session as well: first without the cookie, then with it.
  EXPECT_EQ(teacher.http().Get("/api/teacher/report-a4.pdf")->status, 401);
  const auto pdf = teacher.http().Get("/api/teacher/report-a4.pdf", cookieOf(right));
  ASSERT_EQ(pdf->status, 200);
  EXPECT_EQ(pdf->get_header_value("Content-Type"), "application/pdf");
  const std::filesystem::path file = folder_.path() / "report.pdf";
  std::ofstream(file, std::ios::binary) << pdf->body;
  const auto pages = printer_test::readPdf(file);
  ASSERT_TRUE(pages);
  // A4 is 210 mm wide, and 210 / 25.4 * 72 is about 595.3 points. US Letter, at 612, falls well
  // outside the tolerance.
  EXPECT_NEAR(pages->front().width, 595.3, 0.5);
  bool dated = false;
  // One matching word anywhere on the page is enough, and it must be the date alone, without the
  // time.
  for (const printer_test::Word& word : pages->front().words) dated |= word.text == "2027-01-05";
  EXPECT_TRUE(dated);
}

TEST_F(TeacherCalls, aPupilsSessionDoesNotOpenTheTeachersReport) {
  ASSERT_EQ(setPassword("chalk and slate"), 0);
  start();
  PageClient pupil(server_->port());
  // The sign-in has to succeed here, because the cookie it leaves in `pupil` is what the following
  // requests try.
  ASSERT_EQ(pupil.signIn("1001", "ANN")->status, 200);
  EXPECT_EQ(pupil.http().Get("/api/teacher/report", pupil.headers())->status, 401);
  EXPECT_EQ(pupil.http().Get("/api/teacher/report.csv", pupil.headers())->status, 401);
  // The pupil's token under the teacher's cookie name is no teacher's either.
  std::string cookie = pupil.headers().find("Cookie")->second;
  // Only the name before the equals sign changes: "x=abc" becomes "fractions-teacher=abc". A
  // refusal then rests on the token itself and not on a missing cookie.
  cookie.replace(0, cookie.find('='), "fractions-teacher");
  EXPECT_EQ(pupil.http().Get("/api/teacher/report", {{"Cookie", cookie}})->status, 401);
}

TEST_F(TeacherCalls, withNoPasswordSetNoOneSignsIn) {
  // setPassword() is not called, so the server starts with a password file that does not exist. An
  // empty password must not match that absence, and the refusal has to name the option that sets
  // one.
  start();
  PageClient teacher(server_->port());
  const auto refused = signIn(teacher, "");
  EXPECT_EQ(refused->status, 403);
  EXPECT_NE(refused->body.find("--set-teacher-password"), std::string::npos);
}

}  // namespace
