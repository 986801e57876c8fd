// A district: several real server processes on one database, as behind one
// front, each answering any call of a browser that another signed in; and a
// server that cannot use its database, which says which and why and ends.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/journal.h"
#include "server/pg_store.h"
#include "tests/machine.h"
#include "tests/server/database_link.h"
#include "tests/server/server_process.h"
#include "tests/server/store_under_test.h"
#include "tests/server/test_postgres.h"

namespace {

using server_test::PageClient;
using server_test::recordOf;
using server_test::ServerProcess;
using server_test::SilentLink;
using server_test::StoreKind;

std::string lineOf(const std::string& key, const std::string& name, int minutes, int right) {
  kit::TestResult result;
  result.time = kit::journalStamp(std::chrono::system_clock::from_time_t(1'800'000'000) +
                                  std::chrono::minutes(minutes));
  result.id = kit::newTestId();
  result.key = key;
  result.name = name;
  result.problems = 10;
  result.right = right;
  result.where = "browser";
  return kit::journalLine(result);
}

class District : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::optional<std::string> why = server_test::storeMissing(StoreKind::Database))
      GTEST_SKIP() << *why;
    for (const char* words : {"add-class 7B", "add-teacher Ann", "assign Ann 7B"}) {
      std::string said;
      ASSERT_EQ(server_test::schoolCommand(StoreKind::Database, folder_.path(), words, said), 0)
          << words << ": " << said;
    }
    std::string said;
    ASSERT_EQ(server_test::schoolCommand(StoreKind::Database, folder_.path(), "set-password Ann",
                                         said, "chalk and slate"),
              0)
        << said;
    std::vector<std::string> arguments =
        server_test::storeArguments(StoreKind::Database, folder_.path());
    arguments.insert(arguments.end(), {"--listen", "127.0.0.1:0"});
    for (int each = 0; each < 2; ++each) {
      servers_.push_back(std::make_unique<ServerProcess>(arguments));
      ASSERT_TRUE(servers_.back()->listening()) << servers_.back()->said();
    }
  }

  int port(int server) const { return servers_[static_cast<std::size_t>(server)]->port(); }

  testing_machine::TempFolder folder_;
  std::vector<std::unique_ptr<ServerProcess>> servers_;
};

TEST_F(District, AnyServerAnswersABrowserAnotherSignedIn) {
  PageClient onFirst(port(0), "/c/7B");
  ASSERT_EQ(onFirst.signIn("1001", "ANN")->status, 200);
  httplib::Client second("127.0.0.1", static_cast<unsigned short>(port(1)));
  second.set_read_timeout(20);
  // The first server's cookie, at the second: the same pupil.
  const auto saved = second.Post("/c/7B/api/results", onFirst.headers(),
                                 lineOf("1001", "ANN", 5, 9), "text/plain; charset=utf-8");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  const auto older = onFirst.postResult(lineOf("1001", "ANN", 1, 2));
  EXPECT_EQ(older->status, 200);
  const auto seen = second.Get("/c/7B/api/records", onFirst.headers());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->body, recordOf("1001", "ANN", 10, 9));

  // The teacher signed in at the second reads the report at the first.
  const auto signedIn =
      second.Post("/api/teacher/sign-in", {{"X-Fractions", "1"}},
                  httplib::Params{{"name", "Ann"}, {"password", "chalk and slate"}});
  ASSERT_EQ(signedIn->status, 200) << signedIn->body;
  const std::string cookie = signedIn->get_header_value("Set-Cookie");
  const httplib::Headers teacher = {{"X-Fractions", "1"},
                                    {"Cookie", cookie.substr(0, cookie.find(';'))}};
  httplib::Client first("127.0.0.1", static_cast<unsigned short>(port(0)));
  const auto report = first.Get("/c/7B/api/teacher/report", teacher);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->status, 200);
  EXPECT_NE(report->body.find("ANN"), std::string::npos) << report->body;
  // Signed out at one, signed out at all.
  EXPECT_EQ(first.Post("/api/teacher/sign-out", teacher, "", "text/plain")->status, 200);
  EXPECT_EQ(second.Get("/c/7B/api/teacher/report", teacher)->status, 401);
}

TEST_F(District, GuessesSpreadOverTheServersAreCountedTogether) {
  // Ann's account takes a burst of tries, then one every few seconds: ten
  // through each server would be twenty if each kept its own count.
  const auto signIn = [&](int server, const std::string& from, const std::string& fields) {
    return server_test::teacherSignInFrom(from, port(server), fields);
  };
  int slowed = 0;
  for (int address = 2; address <= 13 && slowed == 0; ++address)
    slowed = signIn(address % 2, "127.0.0." + std::to_string(address),
                    "name=Ann&password=guess" + std::to_string(address)) == 429;
  EXPECT_EQ(slowed, 1) << "the account's tries are bounded across the servers";
}

TEST_F(District, WhileTheDatabaseIsAwayCallsAreAnswered503AndTheServersGoOn) {
  PageClient pupil(port(0), "/c/7B");
  ASSERT_EQ(pupil.signIn("1001", "ANN")->status, 200);
  const std::string line = lineOf("1001", "ANN", 5, 9);
  server_test::stopTestDatabase();
  const auto away = pupil.postResult(line);
  ASSERT_TRUE(away);
  EXPECT_EQ(away->status, 503) << away->body;
  EXPECT_TRUE(away->has_header("Retry-After"));
  httplib::Client second("127.0.0.1", static_cast<unsigned short>(port(1)));
  second.set_read_timeout(20);
  for (const char* path : {"/c/7B/api/class", "/c/7B/api/records", "/api/school"}) {
    const auto answered = second.Get(path, pupil.headers());
    ASSERT_TRUE(answered) << path << ": no answer";
    EXPECT_NE(answered->status, 500) << path << ": " << answered->body;
  }
  ASSERT_TRUE(server_test::startTestDatabase());
  // The page's outbox sends it again, to whichever server.
  const auto kept =
      second.Post("/c/7B/api/results", pupil.headers(), line, "text/plain; charset=utf-8");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, 200) << kept->body;
  EXPECT_EQ(pupil.records()->body, recordOf("1001", "ANN", 10, 9));
  for (const auto& server : servers_) {
    EXPECT_TRUE(server->listening());
    EXPECT_EQ(::kill(server->pid(), 0), 0) << server->said();
  }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The ways a district's database goes away: silent (the link passes
// nothing and closes nothing), or stopped (a connection refused at once).
struct Away {
  const char* how;
  std::function<void(SilentLink&)> go;
  std::function<void(SilentLink&)> back;
};

// While the database is away the server's loop answers the page's files
// and the class's info at once, even with a save waiting on the database
// meanwhile; the saves are answered 503 with Retry-After, and kept once it
// is back, with nothing acknowledged before lost.
TEST(DistrictAway, ThePageIsAnsweredAtOnceAndSavesAre503UntilTheDatabaseIsBack) {
  if (const std::optional<std::string> why = server_test::storeMissing(StoreKind::Database))
    GTEST_SKIP() << *why;
  // Bounds well past what is meant (the loop at once, a save's 503 after
  // some 6 s of silence at most), for a loaded machine.
  constexpr double kAtOnce = 2;
  constexpr double kSaveRefused = 15;
  const Away ways[] = {
      {"silent", [](SilentLink& link) { link.silence(true); },
       [](SilentLink& link) { link.silence(false); }},
      {"stopped", [](SilentLink&) { server_test::stopTestDatabase(); },
       [](SilentLink&) { ASSERT_TRUE(server_test::startTestDatabase()); }},
  };
  for (const Away& away : ways) {
    SCOPED_TRACE(away.how);
    testing_machine::TempFolder folder;
    std::string said;
    ASSERT_EQ(server_test::schoolCommand(StoreKind::Database, folder.path(), "add-class 7B", said),
              0)
        << said;
    const std::string url = server_test::storeArguments(StoreKind::Database, folder.path())[1];
    SilentLink link(server_test::portOf(url));
    ASSERT_GT(link.port(), 0);
    const std::string linked = link.through(url);
    std::filesystem::create_directories(folder.path() / "page");
    std::ofstream(folder.path() / "page" / "index.html") << "<!doctype html><title>lessons</title>";
    ServerProcess server({"--database", linked, "--listen", "127.0.0.1:0", "--page",
                          (folder.path() / "page").string()});
    ASSERT_TRUE(server.listening()) << server.said();

    PageClient pupil(server.port(), "/c/7B");
    ASSERT_EQ(pupil.signIn("1001", "ANN")->status, 200);
    ASSERT_EQ(pupil.postResult(lineOf("1001", "ANN", 1, 3))->status, 200);
    const std::string line = lineOf("1001", "ANN", 5, 9);

    away.go(link);
    // A save that meets the database away, waiting in its lane...
    std::future<httplib::Result> waiting = std::async(std::launch::async, [&] {
      PageClient other(server.port(), "/c/7B");
      httplib::Headers cookie = pupil.headers();
      return other.http().Post("/c/7B/api/results", cookie, line, "text/plain; charset=utf-8");
    });
    const auto started = std::chrono::steady_clock::now();
    // ...holds up none of what the loop answers.
    for (int round = 0; round < 3; ++round) {
      for (const char* path : {"/c/7B/", "/c/7B/api/class", "/"}) {
        httplib::Client browser("127.0.0.1", static_cast<unsigned short>(server.port()));
        browser.set_read_timeout(20);
        const auto asked = std::chrono::steady_clock::now();
        const auto answered = browser.Get(path);
        ASSERT_TRUE(answered) << path;
        EXPECT_EQ(answered->status, 200) << path << ": " << answered->body;
        EXPECT_LT(secondsSince(asked), kAtOnce) << path;
      }
    }
    const httplib::Result refused = waiting.get();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503) << refused->body;
    EXPECT_TRUE(refused->has_header("Retry-After"));
    EXPECT_LT(secondsSince(started), kSaveRefused);
    // Found away: the next save is refused without waiting again as long.
    const auto again = std::chrono::steady_clock::now();
    const auto refusedAgain = pupil.postResult(line);
    ASSERT_TRUE(refusedAgain);
    EXPECT_EQ(refusedAgain->status, 503) << refusedAgain->body;
    EXPECT_LT(secondsSince(again), kSaveRefused);

    away.back(link);
    // The page's outbox sends it again until it is kept.
    int status = 0;
    for (const auto back = std::chrono::steady_clock::now();
         status != 200 && secondsSince(back) < 30;
         std::this_thread::sleep_for(std::chrono::milliseconds(250))) {
      const auto sent = pupil.postResult(line);
      status = sent ? sent->status : 0;
    }
    EXPECT_EQ(status, 200);
    EXPECT_EQ(pupil.records()->body, recordOf("1001", "ANN", 10, 9));
    EXPECT_EQ(::kill(server.pid(), 0), 0) << server.said();
  }
}

// Why a server cannot start on a database, as it says it.
struct Unusable {
  const char* what;
  std::string url;
  std::vector<std::string> said;
};

TEST(DistrictStart, AServerThatCannotUseItsDatabaseSaysWhichAndWhyAndEnds) {
  const std::optional<std::string> newer = server_test::testDatabaseUrl();
  if (!newer) GTEST_SKIP() << server_test::whyNoTestDatabase();
  ASSERT_TRUE(server::migratePgDatabase(*newer, server::kDatabaseSchema));
  PGconn* connection = PQconnectdb(newer->c_str());
  PQclear(PQexec(connection, "UPDATE fractions_schema SET version = 3"));
  PQfinish(connection);
  const std::string port =
      newer->substr(newer->rfind(':') + 1, newer->rfind('/') - newer->rfind(':') - 1);

  const Unusable cases[] = {
      {"nothing listens there",
       "postgresql://fractions:s3cret-word@127.0.0.1:1/district",
       {"the database district on 127.0.0.1:1", "Connection refused"}},
      {"no such database",
       server_test::testDatabaseUrlNamed("district"),
       {"the database district on 127.0.0.1:" + port, "does not exist"}},
      {"made by a newer server",
       *newer,
       {"the database is at schema 3, this server knows up to 2"}},
  };
  for (const Unusable& each : cases) {
    ServerProcess server({"--database", each.url, "--listen", "127.0.0.1:0"});
    EXPECT_FALSE(server.listening()) << each.what;
    EXPECT_NE(server.exitCode(), 0) << each.what;
    for (const std::string& part : each.said)
      EXPECT_NE(server.said().find(part), std::string::npos) << each.what << ": " << server.said();
    EXPECT_EQ(server.said().find("s3cret"), std::string::npos) << server.said();
  }
}

}  // namespace
