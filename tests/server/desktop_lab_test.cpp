// A desktop lab whose drills save through the class server: the real server
// process over HTTPS on loopback (a CA of the test's own, and a certificate
// it signed), the drill's real code on the headless machine sending its
// finished tests as a lab's desktop does, its outbox in a folder of its own
// while the server is away, a certificate the lab does not trust, and pupils
// whose accounts cannot write to the class folder at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/journal.h"
#include "platform/desktop/class_server.h"
#include "tests/classfolder/pupil_accounts.h"
#include "tests/e2e/harness.h"
#include "tests/machine.h"
#include "tests/server/server_process.h"
#include "tests/server/test_certificates.h"

namespace {

namespace fs = std::filesystem;
using server_test::commandOutput;
using server_test::fileBytes;
using server_test::makeCertificates;
using server_test::ServerProcess;

std::vector<kit::TestResult> journalOf(const fs::path& path) {
  std::vector<kit::TestResult> tests;
  kit::JournalScanner scanner(
      [&](const kit::JournalEntry& entry, long) { tests.push_back(kit::resultOf(entry)); },
      [](long, const std::string&) {});
  scanner.feed(fileBytes(path));
  scanner.finish();
  return tests;
}

std::string said(const e2e::CommandResult& run) {
  return "exit " + std::to_string(run.status) + "\n" + run.output + run.errors;
}

// The counts of each "saved KEY|NAME TRIES RIGHT" line the worker wrote.
std::vector<std::string> savedLines(const std::string& output) {
  std::vector<std::string> saved;
  std::size_t at = 0;
  while ((at = output.find("saved ", at)) != std::string::npos) {
    const std::size_t end = output.find('\n', at);
    saved.push_back(output.substr(at + 6, end - at - 6));
    at = end;
  }
  return saved;
}

class DesktopLab : public testing::Test {
 protected:
  void SetUp() override {
    makeCertificates(folder_.path());
    fs::create_directory(folder_.path() / "class");
    fs::create_directory(lab());
  }
  // The lab's class: the one class of a server of one class, or the class
  // 7A of a school of two, its neighbour 7B beside it.
  void inASchool() {
    classCode_ = "7A";
    for (const char* code : {"7A", "7B"}) {
      int status = -1;
      const std::string said =
          commandOutput(std::string(FRACTIONS_LAUNCHER_PATH) + " school --school " +
                            school().string() + " add-class " + code + " 2>&1",
                        status);
      ASSERT_EQ(status, 0) << said;
    }
  }
  fs::path school() const { return folder_.path() / "school"; }
  fs::path classFolder() const {
    return classCode_.empty() ? folder_.path() / "class" : school() / classCode_;
  }
  // The class as the outbox names it beside the address.
  std::string outboxClass() const { return "\t" + classCode_ + "\t"; }
  fs::path lab() const { return folder_.path() / "lab"; }
  fs::path cert(const char* which) const { return folder_.path() / which; }
  std::string address() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

  // The class server on `port` (0: any), with the school's certificate or
  // the stranger's.
  void startServer(int port = 0, const char* certificate = "server") {
    server_.reset();
    server_ = std::make_unique<ServerProcess>(std::vector<std::string>{
        classCode_.empty() ? "--data" : "--school",
        classCode_.empty() ? classFolder().string() : school().string(), "--listen",
        "127.0.0.1:" + std::to_string(port), "--cert", cert(certificate).string() + ".pem", "--key",
        cert(certificate).string() + ".key"});
    ASSERT_TRUE(server_->listening()) << server_->said();
    port_ = server_->port();
  }

  // One test of `tries` problems for Ann in the lab's folder, as a lab's
  // drill saves it through the server.
  e2e::CommandResult takeTest(int seed, const fs::path& in = {}) {
    const fs::path folder = in.empty() ? lab() : in;
    return e2e::runCommand({"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder.string(),
                            RECORDS_WORKER_PATH, "--server", address(),
                            classCode_.empty() ? "-" : classCode_, cert("ca.pem").string(),
                            "students.rec", "1", "1", std::to_string(seed), "7A", "Ann"});
  }

  testing_machine::TempFolder folder_;
  std::unique_ptr<ServerProcess> server_;
  int port_ = 0;
  std::string classCode_;
};

// What holds for a lab saving through a server of one class holds for a
// lab's class in a school's server, whose other classes it never touches.
class DesktopLabOfEitherServer : public DesktopLab, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    DesktopLab::SetUp();
    if (GetParam()) inASchool();
  }
  void TearDown() override {
    if (GetParam()) {
      EXPECT_FALSE(fs::exists(school() / "7B" / "results.log"));
    }
  }
};
INSTANTIATE_TEST_SUITE_P(OneClassOrSchool, DesktopLabOfEitherServer, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& school) {
                           return school.param ? "aSchoolsClass" : "aServerOfOneClass";
                         });

// The result of the lab's drill is in the class's journal and record,
// named for the desktop it was taken on, and nothing waits.
TEST_P(DesktopLabOfEitherServer, aTestTakenInTheLabArrivesInTheClassFolderAsTheDesktops) {
  startServer();
  const e2e::CommandResult run = takeTest(3);
  ASSERT_EQ(run.status, 0) << said(run);
  const std::vector<std::string> saved = savedLines(run.output);
  ASSERT_EQ(saved.size(), 1u) << said(run);
  EXPECT_EQ(run.output.find("notice"), std::string::npos) << said(run);

  const std::vector<kit::TestResult> journal = journalOf(classFolder() / "results.log");
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].key, "7A");
  EXPECT_EQ(journal[0].name, "Ann");
  EXPECT_TRUE(journal[0].where.starts_with("desktop ")) << journal[0].where;
  EXPECT_EQ(
      "7A|Ann " + std::to_string(journal[0].problems) + " " + std::to_string(journal[0].right),
      saved[0]);
  const std::string record = fileBytes(classFolder() / "students.rec");
  ASSERT_EQ(record.size(), 54u);
  EXPECT_EQ(record.substr(0, 22), "7A             Ann    ");
  EXPECT_EQ(record.substr(38, 4),
            kit::drillDigits(journal[0].problems, journal[0].right).substr(16, 4));
  // The class's last student, as the drill writes it in a class folder.
  EXPECT_EQ(fileBytes(classFolder() / "user.dat"), "7A" + std::string(12, ' ') + "Ann\r\n");
  EXPECT_EQ(fileBytes(lab() / "outbox.log"), "");
}

// While the server is stopped the result waits in the lab's outbox, and the
// pupil is told; the next save, once the server is back, sends both, and
// the class's journal has each test once.
TEST_P(DesktopLabOfEitherServer, aResultTakenWhileTheServerIsStoppedGoesAtTheNextSaveAndOnce) {
  startServer();
  ASSERT_EQ(takeTest(1).status, 0);
  const int port = port_;
  server_->kill(SIGTERM);
  server_->wait();

  const e2e::CommandResult away = takeTest(2);
  ASSERT_EQ(away.status, 0) << said(away);
  EXPECT_NE(away.output.find("notice The class server cannot be reached: your result waits on "
                             "this computer"),
            std::string::npos)
      << said(away);
  EXPECT_NE(away.errors.find("the result waits in outbox.log"), std::string::npos) << said(away);
  const std::string waiting = fileBytes(lab() / "outbox.log");
  EXPECT_EQ(std::count(waiting.begin(), waiting.end(), '\n'), 1) << waiting;
  EXPECT_TRUE(waiting.starts_with(address() + outboxClass())) << waiting;
  EXPECT_EQ(journalOf(classFolder() / "results.log").size(), 1u);

  startServer(port);
  const e2e::CommandResult back = takeTest(3);
  ASSERT_EQ(back.status, 0) << said(back);
  EXPECT_EQ(back.output.find("notice"), std::string::npos) << said(back);
  EXPECT_EQ(fileBytes(lab() / "outbox.log"), "");
  const std::vector<kit::TestResult> journal = journalOf(classFolder() / "results.log");
  ASSERT_EQ(journal.size(), 3u);
  std::map<std::string, int> ids;
  for (const kit::TestResult& test : journal) ++ids[test.id];
  EXPECT_EQ(ids.size(), 3u);
  // The lab's own journal has the same three tests.
  const std::vector<kit::TestResult> here = journalOf(lab() / "results.log");
  ASSERT_EQ(here.size(), 3u);
  for (const kit::TestResult& test : here) EXPECT_EQ(ids.count(test.id), 1u) << test.id;
  // Sent again, it changes nothing: the server keeps a test once by its id.
  const std::string again = address() + outboxClass() + kit::journalLine(here[1]);
  std::ofstream(lab() / "outbox.log") << again;
  ASSERT_EQ(takeTest(4).status, 0);
  EXPECT_EQ(journalOf(classFolder() / "results.log").size(), 4u);
  EXPECT_EQ(fileBytes(lab() / "outbox.log"), "");
}

// A server whose certificate the lab's CA did not sign is not sent the
// result: the pupil is told so, the technician reads why, and it waits.
TEST_F(DesktopLab, aCertificateTheLabDoesNotTrustIsRefusedWithAClearMessage) {
  startServer(0, "stranger");
  const e2e::CommandResult run = takeTest(5);
  ASSERT_EQ(run.status, 0) << said(run);
  EXPECT_NE(run.output.find("notice The class server's certificate is not trusted: your result "
                            "waits on this computer. Please tell your teacher."),
            std::string::npos)
      << said(run);
  EXPECT_NE(run.errors.find("certificate is not trusted"), std::string::npos) << said(run);
  EXPECT_FALSE(fs::exists(classFolder() / "results.log"));
  const std::string waiting = fileBytes(lab() / "outbox.log");
  EXPECT_EQ(std::count(waiting.begin(), waiting.end(), '\n'), 1) << waiting;
}

// A school's server keeps each class under /c/CODE; a server of one class
// has no such address, and says so: the result waits, and the pupil is told
// the server refused it.
TEST_F(DesktopLab, aClassTheServerDoesNotHaveIsARefusalAndTheResultWaits) {
  startServer();
  const e2e::CommandResult run = e2e::runCommand(
      {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", lab().string(), RECORDS_WORKER_PATH, "--server",
       address(), "7B", cert("ca.pem").string(), "students.rec", "1", "1", "6", "7A", "Ann"});
  ASSERT_EQ(run.status, 0) << said(run);
  EXPECT_NE(run.output.find("notice The class server refused the result (no such address): it "
                            "waits on this computer."),
            std::string::npos)
      << said(run);
  EXPECT_TRUE(fileBytes(lab() / "outbox.log").starts_with(address() + "\t7B\t"));
}

// A line the server refuses for good (no test has 11 problems) leaves the
// outbox with a word to the pupil; sending it again would change nothing,
// and it holds up none of the results behind it.
TEST_F(DesktopLab, aLineRefusedForGoodLeavesTheOutboxAndHoldsUpNoOther) {
  startServer();
  const std::string refused = kit::journalLine(
      {"2027-01-01T10:00:00.000+00:00", std::string(32, 'f'), "7A", "Ann", 11, 3, "desktop x@y"});
  std::ofstream(lab() / "outbox.log") << address() + "\t\t" + refused;
  const e2e::CommandResult run = takeTest(7);
  ASSERT_EQ(run.status, 0) << said(run);
  EXPECT_NE(run.output.find("notice The class server refused a result: the result is not a line "
                            "of the journal: its counts are not a test's."),
            std::string::npos)
      << said(run);
  EXPECT_EQ(fileBytes(lab() / "outbox.log"), "");
  EXPECT_EQ(journalOf(classFolder() / "results.log").size(), 1u);
}

// The technician's check asks the server itself: one that answers, and one
// whose certificate the room's CA did not sign.
TEST_F(DesktopLab, checkSettingsSaysWhetherTheServerAnswersAndIsTrusted) {
  for (const char* certificate : {"server", "stranger"}) {
    SCOPED_TRACE(certificate);
    startServer(0, certificate);
    const e2e::CommandResult run = e2e::runCommand(
        {"/usr/bin/env", "XDG_CONFIG_HOME=" + (folder_.path() / "config").string(),
         "XDG_CONFIG_DIRS=" + (folder_.path() / "none").string(),
         "XDG_DATA_HOME=" + (folder_.path() / "data").string(), FRACTIONS_LAUNCHER_PATH,
         "--check-settings", "--server", address(), "--server-ca", cert("ca.pem").string()});
    const bool trusted = std::string(certificate) == "server";
    EXPECT_EQ(run.status, trusted ? 0 : 1) << said(run);
    EXPECT_NE(run.output.find("Class server: " + address() + ", its CA " + cert("ca.pem").string() +
                              (trusted ? ": it answers\n" : ": its certificate is not trusted")),
              std::string::npos)
        << said(run);
  }
}

// A class's calls go under /c/CODE/ of the school's address, whether or not
// the address ends in a slash; without a class, the address's own.
TEST(ClassServerAddress, aClassOnlyAddsItsPrefix) {
  const struct {
    const char* address;
    const char* classCode;
    const char* base;
  } cases[] = {
      {"https://lessons.school.example/", "", "https://lessons.school.example/"},
      {"https://lessons.school.example", "7B", "https://lessons.school.example/c/7B/"},
      {"https://school.example/fractions/", "7B", "https://school.example/fractions/c/7B/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ((platform::ClassServer{c.address, c.classCode, ""}.base()), c.base) << c.address;
}

// Pupils' real accounts that cannot write to the class folder at all (it is
// the server's account's, 0755), each in their own data folder: both
// results are kept by the server, the only writer of the class's files.
class DesktopLabAccounts : public class_folder_test::PupilAccounts {
 protected:
  void SetUp() override {
    PupilAccounts::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    makeCertificates(temp_.path());
    ASSERT_EQ(::chmod(classFolder_.c_str(), 0755), 0);
    for (const std::string& pupil : pupils_) {
      const fs::path own = temp_.path() / ("home-" + pupil);
      fs::create_directory(own);
      ASSERT_EQ(::chown(own.c_str(), account(pupil).pw_uid, gid_), 0);
      ASSERT_EQ(::chmod(own.c_str(), 0700), 0);
    }
    // The CA is the room's: readable by every account.
    ASSERT_EQ(::chmod((temp_.path() / "ca.pem").c_str(), 0644), 0);
    server_ = std::make_unique<ServerProcess>(std::vector<std::string>{
        "--data", classFolder_.string(), "--listen", "127.0.0.1:0", "--cert",
        (temp_.path() / "server.pem").string(), "--key", (temp_.path() / "server.key").string()});
    ASSERT_TRUE(server_->listening()) << server_->said();
  }

  e2e::CommandResult inOwnFolder(const std::string& pupil,
                                 const std::vector<std::string>& command) {
    std::vector<std::string> args{"/usr/sbin/runuser",
                                  "-u",
                                  pupil,
                                  "--",
                                  "/bin/sh",
                                  "-c",
                                  "cd \"$0\" && umask 022 && exec \"$@\"",
                                  (temp_.path() / ("home-" + pupil)).string()};
    args.insert(args.end(), command.begin(), command.end());
    return e2e::runCommand(args);
  }

  std::unique_ptr<ServerProcess> server_;
};

TEST_F(DesktopLabAccounts, pupilsWithNoWriteAccessToTheClassFolderSaveThroughTheServer) {
  const std::string address = "https://127.0.0.1:" + std::to_string(server_->port()) + "/";
  const std::vector<std::pair<std::string, std::string>> who = {{"7A", "Ann"}, {"7B", "Ben"}};
  for (std::size_t i = 0; i < pupils_.size(); ++i) {
    // The class folder is closed to them: the lessons could not write it.
    EXPECT_NE(inOwnFolder(pupils_[i], {"/usr/bin/test", "-w", classFolder_.string()}).status, 0);
    const e2e::CommandResult run =
        inOwnFolder(pupils_[i], {worker("records_worker"), "--server", address, "-",
                                 (temp_.path() / "ca.pem").string(), "students.rec", "1", "1",
                                 std::to_string(20 + i), who[i].first, who[i].second});
    ASSERT_EQ(run.status, 0) << said(run);
    EXPECT_EQ(run.output.find("notice"), std::string::npos) << said(run);
  }
  const std::vector<kit::TestResult> journal = journalOf(classFolder_ / "results.log");
  ASSERT_EQ(journal.size(), 2u);
  for (std::size_t i = 0; i < journal.size(); ++i) {
    EXPECT_EQ(journal[i].key, who[i].first);
    EXPECT_EQ(journal[i].where.substr(0, 8 + pupils_[i].size() + 1), "desktop " + pupils_[i] + "@")
        << journal[i].where;
  }
  const std::string records = fileBytes(classFolder_ / "students.rec");
  ASSERT_EQ(records.size(), 108u);
  EXPECT_EQ(records.substr(0, 22), "7A             Ann    ");
  EXPECT_EQ(records.substr(54, 22), "7B             Ben    ");
}

}  // namespace
