// A pupil's browser through the real server process, on a real class folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "classfiles/records.h"
#include "kit/console.h"
#include "tests/machine.h"
#include "tests/server/server_process.h"

namespace {

using server_test::fileBytes;
using server_test::PageClient;
using server_test::recordOf;
using server_test::ServerProcess;

// Stands for another pupil's record: 22 NUL bytes in place of key and name, then 32 zero digits.
// At 54 bytes it is as long as a real record, so the places after it keep their numbers.
const std::string kPlaceHolder = std::string(22, '\0') + std::string(32, '0');

// The temporary stream closes at the end of the statement, so whoever reads next finds all the
// bytes. An existing file is replaced.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class PupilCalls : public testing::Test {
 protected:
  // The class folder is not made here. Tests write into it right after this, which works because
  // the server has made it by the time it listens.
  void SetUp() override {
    std::filesystem::create_directories(page());
    writeFile(page() / "index.html", "<!doctype html><title>lessons</title>");
    writeFile(folder_.path() / "secret.txt", "not for the web");
    server_ = std::make_unique<ServerProcess>(std::vector<std::string>{
        "--data", data().string(), "--listen", "127.0.0.1:0", "--page", page().string()});
    ASSERT_TRUE(server_->listening()) << server_->said();
  }
  std::filesystem::path data() const { return folder_.path() / "class"; }
  std::filesystem::path page() const { return folder_.path() / "web"; }
  std::filesystem::path records() const { return data() / "students.rec"; }
  // Each call gives a browser with no cookie yet. The port is read now, so a client made before
  // server_ is replaced still points at the old process.
  PageClient client() const { return PageClient(server_->port()); }

  // Members are destroyed in reverse order, so the server is killed before the folder it works in
  // goes. Keep folder_ first.
  testing_machine::TempFolder folder_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(PupilCalls, aPupilAppendsThenRewritesOwnRecordAndSeesOthersOnlyAsPlaces) {
  const std::string other = recordOf("2002", "BEA", 10, 9);
  writeFile(records(), other);
  PageClient ann = client();
  ASSERT_EQ(ann.signIn("1001", "ANN")->status, 200);

  const auto view = ann.records();
  ASSERT_EQ(view->status, 200);
  EXPECT_EQ(view->body, kPlaceHolder);

  EXPECT_EQ(ann.putRecord(2, recordOf("1001", "ANN"))->status, 200);
  EXPECT_EQ(ann.putRecord(2, recordOf("1001", "ANN", 9, 8))->status, 200);
  EXPECT_EQ(ann.putUserFile(kit::textFileLine("1001", "ANN"))->status, 200);

  EXPECT_EQ(fileBytes(records()), other + recordOf("1001", "ANN", 9, 8));
  EXPECT_EQ(fileBytes(data() / "user.dat"), kit::textFileLine("1001", "ANN"));
  EXPECT_EQ(ann.records()->body, kPlaceHolder + recordOf("1001", "ANN", 9, 8));
}

TEST_F(PupilCalls, thePageIsServedFromItsOwnFolderOnly) {
  PageClient browser = client();
  const auto index = browser.http().Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->body, "<!doctype html><title>lessons</title>");
  // Compressed once, and sent as it is to a browser that takes every kind.
  std::string script;
  for (int line = 0; line < 2000; ++line) script += "var line" + std::to_string(line) + ";\n";
  writeFile(page() / "big.js", script);
  // The new process starts before the assignment ends the old one, so both run for a moment, on
  // different ports. `browser` keeps the old port, hence `again`.
  server_ = std::make_unique<ServerProcess>(std::vector<std::string>{
      "--data", data().string(), "--listen", "127.0.0.1:0", "--page", page().string()});
  ASSERT_TRUE(server_->listening()) << server_->said();
  PageClient again = client();
  const auto big = again.http().Get("/big.js", {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->get_header_value("Content-Encoding"), "gzip");
  // The client library unpacks gzip itself and leaves the header as sent, so the body compares
  // with the plain script.
  EXPECT_EQ(big->body, script);
  // secret.txt really lies one level above the page folder, so an address that climbed out would
  // find it. %2e is a dot and %2f a slash.
  for (const char* address : {"/secret.txt", "/../secret.txt", "/%2e%2e/secret.txt",
                              "/..%2fsecret.txt", "/class/students.rec", "/api/../secret.txt"}) {
    const auto result = again.http().Get(address);
    ASSERT_TRUE(result) << address;
    EXPECT_EQ(result->status / 100, 4) << address;
    EXPECT_EQ(result->body.find("not for the web"), std::string::npos) << address;
  }
}

// Each refused call leaves both files as they were.
TEST_F(PupilCalls, refusedCallsAreAnsweredWith4xxAndChangeNothing) {
  const std::string bea = recordOf("2002", "BEA", 10, 9);
  const std::string ann = recordOf("1001", "ANN", 4, 3);
  writeFile(records(), bea + ann);
  writeFile(data() / "user.dat", kit::textFileLine("2002", "BEA"));
  std::string damaged = recordOf("1001", "ANN");
  damaged[30] = 'x';
  struct Case {
    const char* what;
    std::function<httplib::Result(PageClient&)> call;
    int status;
  };
  const std::vector<Case> cases = {
      {"another pupil's record at its place", [&](PageClient& c) { return c.putRecord(1, bea); },
       403},
      {"own record over another pupil's place",
       [&](PageClient& c) { return c.putRecord(1, recordOf("1001", "ANN", 9, 9)); }, 403},
      {"a partial record", [&](PageClient& c) { return c.putRecord(2, ann.substr(0, 53)); }, 400},
      {"a record and a half",
       [&](PageClient& c) { return c.putRecord(2, ann + ann.substr(0, 27)); }, 400},
      {"counts that are not digits", [&](PageClient& c) { return c.putRecord(2, damaged); }, 400},
      {"more right than tried",
       [&](PageClient& c) { return c.putRecord(2, recordOf("1001", "ANN", 1, 99)); }, 400},
      {"a test longer than the drill's",
       [&](PageClient& c) { return c.putRecord(2, recordOf("1001", "ANN", 30, 20)); }, 400},
      {"a record past the end", [&](PageClient& c) { return c.putRecord(4, ann); }, 409},
      {"a second record of one's own appended", [&](PageClient& c) { return c.putRecord(3, ann); },
       409},
      {"record 0", [&](PageClient& c) { return c.putRecord(0, ann); }, 409},
      {"5 kB of junk", [&](PageClient& c) { return c.putRecord(2, std::string(5000, 'j')); }, 413},
      {"a path in a header",
       [&](PageClient& c) {
         return c.putRecord(2, ann, {{"Content-Disposition", "attachment; filename=../user.dat"}});
       },
       400},
      {"a path in any header",
       [&](PageClient& c) {
         return c.putRecord(2, ann, {{"X-Record-File", "../../etc/passwd"}});
       },
       400},
      {"a hundred headers",
       [&](PageClient& c) {
         httplib::Headers many;
         for (int i = 0; i < 100; ++i) many.emplace("X-Filler-" + std::to_string(i), "x");
         return c.putRecord(2, ann, many);
       },
       431},
      {"another pupil's line in user.dat",
       [&](PageClient& c) { return c.putUserFile(kit::textFileLine("2002", "BEA")); }, 400},
      {"a call without the page's header",
       [&](PageClient& c) {
         httplib::Headers bare = c.headers();
         bare.erase("X-Fractions");
         return c.http().Put("/api/records/2", bare, ann, "application/octet-stream");
       },
       403},
      {"a write before signing in", [&](PageClient&) { return client().putRecord(2, ann); }, 401},
      {"a sign-in with a control byte",
       [&](PageClient&) { return client().signIn("10\n01", "ANN"); }, 400},
  };
  const std::string recordsBefore = fileBytes(records());
  const std::string userBefore = fileBytes(data() / "user.dat");
  for (const Case& each : cases) {
    PageClient annsBrowser = client();
    ASSERT_EQ(annsBrowser.signIn("1001", "ANN")->status, 200);
    const httplib::Result result = each.call(annsBrowser);
    ASSERT_TRUE(result) << each.what;
    EXPECT_EQ(result->status, each.status) << each.what << ": " << result->body;
    EXPECT_FALSE(result->body.empty()) << each.what;
    EXPECT_EQ(fileBytes(records()), recordsBefore) << each.what;
    EXPECT_EQ(fileBytes(data() / "user.dat"), userBefore) << each.what;
  }
}

// A desktop drill holds the record file's lock: the server's save waits for
// it, and goes through once it is released.
TEST_F(PupilCalls, aSaveWaitsForTheDesktopDrillsLock) {
  writeFile(records(), "");
  const int fd = ::open(records().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // flock is advisory: it holds back only those who ask for the same lock, so the save below waits
  // only if the server locks students.rec itself.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  PageClient ann = client();
  ASSERT_EQ(ann.signIn("1001", "ANN")->status, 200);
  // launch::async forces a thread of its own; a deferred call would not run until get(), and
  // wait_for would not report a timeout.
  auto saving = std::async(std::launch::async,
                           [&] { return ann.putRecord(1, recordOf("1001", "ANN", 3, 2))->status; });
  EXPECT_EQ(saving.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  EXPECT_EQ(fileBytes(records()), "");
  ::flock(fd, LOCK_UN);
  ::close(fd);
  EXPECT_EQ(saving.get(), 200);
  EXPECT_EQ(fileBytes(records()), recordOf("1001", "ANN", 3, 2));
}

// Browser pupils through the server and a desktop drill on the same folder,
// all at once: every pupil's record once, whole, with their last counts.
TEST_F(PupilCalls, browserPupilsAndADesktopDrillSaveIntoOneFolderAtOnce) {
  constexpr int kPupils = 12;
  constexpr int kSaves = 15;
  // The tries of each save, as tests of the drill could leave them.
  const auto tries = [](int save) { return 1 + (save - 1) % classfiles::kDrillMostTries; };
  pid_t drill = ::fork();
  if (drill == 0) {
    ::execl(RECORDS_WORKER_PATH, RECORDS_WORKER_PATH, "--data", data().c_str(), "students.rec", "3",
            "2", "7", "9001", "DESK", "9002", "LAB", static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  std::vector<std::thread> pupils;
  std::atomic<int> failures{0};
  for (int p = 0; p < kPupils; ++p) {
    pupils.emplace_back([&, p] {
      PageClient browser = client();
      const std::string key = std::to_string(1000 + p);
      const std::string name = "P" + std::to_string(p);
      if (browser.signIn(key, name)->status != 200) ++failures;
      for (int save = 1; save <= kSaves; ++save) {
        // As the page does: find the own place in the view, or append.
        const std::string view = browser.records()->body;
        long place = static_cast<long>(view.size() / 54) + 1;
        for (std::size_t at = 0; at + 54 <= view.size(); at += 54)
          if (view.compare(at, 22, recordOf(key, name).substr(0, 22)) == 0)
            place = static_cast<long>(at / 54) + 1;
        const auto saved =
            browser.putRecord(place, recordOf(key, name, tries(save), tries(save) - 1));
        // Another pupil may append first: the page looks again.
        if (saved->status == 409) {
          --save;
          continue;
        }
        if (saved->status != 200) ++failures;
      }
    });
  }
  for (std::thread& pupil : pupils) pupil.join();
  int status = 0;
  ASSERT_EQ(::waitpid(drill, &status, 0), drill);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(failures.load(), 0);

  const std::string bytes = fileBytes(records());
  ASSERT_EQ(bytes.size() % 54, 0u);
  const classfiles::RecordFile file = classfiles::parseRecordFile(bytes);
  EXPECT_TRUE(classfiles::problemsOf(file).empty());
  EXPECT_EQ(file.records.size(), static_cast<std::size_t>(kPupils + 2));
  for (int p = 0; p < kPupils; ++p) {
    const classfiles::StudentRecord* record =
        classfiles::findStudent(file, std::to_string(1000 + p), "P" + std::to_string(p));
    ASSERT_NE(record, nullptr) << p;
    EXPECT_EQ(record->groups[classfiles::kDrillGroup].tries, tries(kSaves));
    EXPECT_EQ(record->groups[classfiles::kDrillGroup].right, tries(kSaves) - 1);
  }
  EXPECT_NE(classfiles::findStudent(file, "9001", "DESK"), nullptr);
  EXPECT_NE(classfiles::findStudent(file, "9002", "LAB"), nullptr);
}

// Connections opened and left without a word each keep only their own
// thread: a pupil's save still goes through long before they are let go.
TEST_F(PupilCalls, twoHundredIdleConnectionsDoNotHoldUpASave) {
  std::vector<std::unique_ptr<server_test::RawConnection>> idle;
  // From other machines: one address alone gets only a few connections.
  for (int i = 0; i < 200; ++i)
    idle.push_back(std::make_unique<server_test::RawConnection>(
        "127.0.0." + std::to_string(2 + i / 20), server_->port()));
  PageClient ann = client();
  // Less than the idle connections' time: a save queued behind them fails.
  ann.http().set_read_timeout(3);
  const auto signedIn = ann.signIn("1001", "ANN");
  ASSERT_TRUE(signedIn);
  EXPECT_EQ(signedIn->status, 200);
  const auto saved = ann.putRecord(1, recordOf("1001", "ANN", 5, 5));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200);
}

// Killed in the middle of saves and started again: the file holds whole,
// sound records only, and the saves go on.
TEST_F(PupilCalls, aServerKilledMidSaveLeavesWholeRecordsOnly) {
  std::atomic<bool> stop{false};
  std::thread saver([&] {
    PageClient ann = client();
    ann.signIn("1001", "ANN");
    for (int save = 1; !stop; save = save % 99 + 1) {
      if (!ann.putRecord(1, recordOf("1001", "ANN", save, save))) break;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server_->kill(SIGKILL);
  server_->wait();
  stop = true;
  saver.join();
  const std::string bytes = fileBytes(records());
  ASSERT_EQ(bytes.size(), 54u);
  EXPECT_TRUE(classfiles::problemsOf(classfiles::parseRecordFile(bytes)).empty());

  server_ = std::make_unique<ServerProcess>(std::vector<std::string>{
      "--data", data().string(), "--listen", "127.0.0.1:0", "--page", page().string()});
  ASSERT_TRUE(server_->listening()) << server_->said();
  PageClient ann = client();
  ASSERT_EQ(ann.signIn("1001", "ANN")->status, 200);
  EXPECT_EQ(ann.putRecord(1, recordOf("1001", "ANN", 7, 6))->status, 200);
  EXPECT_EQ(fileBytes(records()), recordOf("1001", "ANN", 7, 6));
}

// `says` must occur in the server's error output. `name` becomes part of the test's name, so it
// must be letters and digits with no spaces.
struct StartCase {
  const char* name;
  std::vector<std::string> arguments;
  bool listens;
  const char* says;
};

class ServerStart : public testing::TestWithParam<StartCase> {};

// Plain HTTP reaches the network only when asked for, and says so each time.
TEST_P(ServerStart, listensOnTheNetworkOnlyWhenToldHow) {
  testing_machine::TempFolder folder;
  std::vector<std::string> arguments = {"--data", (folder.path() / "class").string()};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  ServerProcess server(arguments);
  EXPECT_EQ(server.listening(), GetParam().listens) << server.said();
  if (!GetParam().listens) {
    EXPECT_EQ(server.exitCode(), 2);
  }
  EXPECT_NE(server.said().find(GetParam().says), std::string::npos) << server.said();
}

// networkRefused and networkInsecure differ only in --insecure-http, which turns a refusal with
// exit code 2 into a start with a warning.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ServerStart,
    testing::Values(StartCase{"loopback", {"--listen", "127.0.0.1:0"}, true, "loopback only"},
                    StartCase{"loopbackSix", {"--listen", "[::1]:0"}, true, "loopback only"},
                    StartCase{
                        "networkRefused", {"--listen", "0.0.0.0:0"}, false, "--insecure-http"},
                    StartCase{"networkInsecure",
                              {"--listen", "0.0.0.0:0", "--insecure-http"},
                              true,
                              "WARNING: plain HTTP"},
                    StartCase{"noPort", {"--listen", "nowhere"}, false, "ADDRESS:PORT"},
                    StartCase{"certWithoutKey", {"--cert", "x.pem"}, false, "go together"}),
    [](const testing::TestParamInfo<StartCase>& each) { return std::string(each.param.name); });

}  // namespace
