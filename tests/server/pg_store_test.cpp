// The database store on a PostgreSQL of the test's own: the store's
// contract held by PgStore directly (a result kept once, the newest by the
// journal's rule, two servers saving one pupil at once, the record file's
// refusals and views, the sessions' bounds, the sign-in's memory), its
// migrations, and a database that cannot be reached.
#include "server/pg_store.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kit/journal.h"
#include "kit/record_layout.h"
#include "server/http_layer.h"
#include "tests/server/database_link.h"
#include "tests/server/test_postgres.h"

namespace {

using server::ClassStore;
using server::Pupil;
using server::Store;

// A record as the drill writes it, holding only the drill's test.
std::string recordOf(const std::string& key, const std::string& name, int problems, int right) {
  std::string record = key;
  record.resize(kit::kKeyWidth, ' ');
  record += name;
  record.resize(kit::kKeyWidth + kit::kNameWidth, ' ');
  return record + kit::drillDigits(problems, right);
}

#define NEED_DATABASE(url)                                               \
  const std::optional<std::string> url = server_test::testDatabaseUrl(); \
  if (!url) GTEST_SKIP() << "no PostgreSQL for the test: " << server_test::whyNoTestDatabase()

std::unique_ptr<Store> openStore(const std::string& url, server::PgStoreOptions options = {}) {
  auto opened = server::openPgStore(url, options);
  if (!opened) ADD_FAILURE() << opened.reason();
  return opened ? std::move(*opened) : nullptr;
}

// A school of one class, 7B, in the database at `url`.
void addClass(Store& store, const std::string& code = "7B") {
  const auto added = store.changeBook([&](server::SchoolBook& book) -> platform::Result<void> {
    book.classes.push_back({code, code, "Class " + code});
    return {};
  });
  ASSERT_TRUE(added) << added.reason();
}

ClassStore& classIn(Store& store, const std::string& code = "7B") {
  std::string why;
  ClassStore* found = store.classOf(code, why);
  EXPECT_NE(found, nullptr) << why;
  return *found;
}

// A finished test's line, as the page sends it, `minutes` after a fixed start.
std::string lineOf(const Pupil& pupil, int minutes, int problems, int right,
                   std::string id = kit::newTestId()) {
  kit::TestResult result;
  const auto start = std::chrono::system_clock::from_time_t(1'800'000'000);
  result.time = kit::journalStamp(start + std::chrono::minutes(minutes));
  result.id = std::move(id);
  result.key = kit::storedKey(pupil.key);
  result.name = kit::storedName(pupil.name);
  result.problems = problems;
  result.right = right;
  result.where = "browser";
  return kit::journalLine(result);
}

long linesIn(const std::string& journal) {
  return static_cast<long>(std::count(journal.begin(), journal.end(), '\n'));
}

std::string filesRecords(ClassStore& one) {
  const auto files = one.files();
  EXPECT_TRUE(files) << files.reason();
  return files && files->records ? *files->records : "";
}

std::string filesJournal(ClassStore& one) {
  const auto files = one.files();
  EXPECT_TRUE(files) << files.reason();
  return files && files->journal ? *files->journal : "";
}

const Pupil kAnn{"1001", "ANN"};
const Pupil kBea{"2002", "BEA"};

TEST(PgStore, AResultSentTwiceIsKeptOnceAndMakesThePupilsRecord) {
  NEED_DATABASE(url);
  auto store = openStore(*url);
  ASSERT_TRUE(store);
  addClass(*store);
  ClassStore& seven = classIn(*store);
  const std::string line = lineOf(kAnn, 0, 10, 7);
  EXPECT_EQ(seven.keepResult(kAnn, line).status, 200);
  // By another server, as an outbox that sent it to both would.
  auto other = openStore(*url);
  EXPECT_EQ(classIn(*other).keepResult(kAnn, line).status, 200);
  EXPECT_EQ(seven.keepResult(kAnn, line).status, 200);
  EXPECT_EQ(filesJournal(seven), std::string(kit::kJournalHeader) + line);
  EXPECT_EQ(filesRecords(seven), recordOf("1001", "ANN", 10, 7));
}

TEST(PgStore, TheTestThatFinishedLastWinsWhateverOrderTheyArrive) {
  NEED_DATABASE(url);
  auto store = openStore(*url);
  ASSERT_TRUE(store);
  addClass(*store);
  ClassStore& seven = classIn(*store);
  const std::string later = lineOf(kAnn, 30, 10, 9);
  const std::string earlier = lineOf(kAnn, 10, 10, 2);
  ASSERT_EQ(seven.keepResult(kAnn, later).status, 200);
  ASSERT_EQ(seven.keepResult(kAnn, earlier).status, 200);
  EXPECT_EQ(filesRecords(seven), recordOf("1001", "ANN", 10, 9));
  EXPECT_EQ(filesJournal(seven), std::string(kit::kJournalHeader) + later + earlier);
  // A server that never saw the first learns it from the journal's rows.
  auto other = openStore(*url);
  ASSERT_EQ(classIn(*other).keepResult(kAnn, lineOf(kAnn, 20, 10, 5)).status, 200);
  EXPECT_EQ(filesRecords(seven), recordOf("1001", "ANN", 10, 9));
  ASSERT_EQ(classIn(*other).keepResult(kAnn, lineOf(kAnn, 40, 10, 4)).status, 200);
  EXPECT_EQ(filesRecords(seven), recordOf("1001", "ANN", 10, 4));
}

TEST(PgStore, ServersSavingTheSamePupilsAtOnceEndRight) {
  NEED_DATABASE(url);
  // Four servers, as behind a district's front.
  std::vector<std::unique_ptr<Store>> servers;
  for (int each = 0; each < 4; ++each) {
    servers.push_back(openStore(*url));
    ASSERT_TRUE(servers.back());
  }
  addClass(*servers[0]);
  // Each pupil's tests, in a shuffled order, spread over the servers: the
  // one that finished last (minute 39) must be in the record, every test in
  // the journal, each pupil with one record.
  std::vector<std::pair<Pupil, std::string>> lines;
  for (const Pupil& pupil : {kAnn, kBea})
    for (int minute = 0; minute < 40; ++minute)
      lines.emplace_back(pupil, lineOf(pupil, minute, 10, minute % 10 + (minute == 39 ? 1 : 0)));
  std::shuffle(lines.begin(), lines.end(), std::mt19937(7));
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  constexpr int kLanes = 8;
  for (int lane = 0; lane < kLanes; ++lane)
    threads.emplace_back([&, lane] {
      ClassStore& one = classIn(*servers[static_cast<std::size_t>(lane) % servers.size()]);
      for (std::size_t each = static_cast<std::size_t>(lane); each < lines.size(); each += kLanes)
        if (one.keepResult(lines[each].first, lines[each].second).status != 200) ++failed;
    });
  for (std::thread& each : threads) each.join();
  EXPECT_EQ(failed, 0);
  const std::string records = filesRecords(classIn(*servers[1]));
  ASSERT_EQ(records.size(), 2u * 54);
  const std::string ann = recordOf("1001", "ANN", 10, 10);
  const std::string bea = recordOf("2002", "BEA", 10, 10);
  EXPECT_TRUE(records == ann + bea || records == bea + ann) << records;
  EXPECT_EQ(linesIn(filesJournal(classIn(*servers[2]))), 1 + 80);
}

TEST(PgStore, RecordWritesAreRefusedAsInAClassFolder) {
  NEED_DATABASE(url);
  auto store = openStore(*url);
  ASSERT_TRUE(store);
  addClass(*store);
  ClassStore& seven = classIn(*store);
  ASSERT_EQ(seven.writeRecord(kAnn, 1, recordOf("1001", "ANN", 5, 4)).status, 200);
  ASSERT_EQ(seven.writeRecord(kBea, 2, recordOf("2002", "BEA", 3, 3)).status, 200);
  struct Case {
    const char* what;
    Pupil pupil;
    long number;
    std::string record;
    int status;
  };
  const Case cases[] = {
      {"a record cut short", kAnn, 1, recordOf("1001", "ANN", 5, 4).substr(0, 50), 400},
      {"another pupil's record", kAnn, 1, recordOf("2002", "BEA", 9, 9), 403},
      {"over another pupil's place", kAnn, 2, recordOf("1001", "ANN", 6, 5), 403},
      {"past the end", kAnn, 4, recordOf("1001", "ANN", 6, 5), 409},
      {"appended by a pupil who has one", kAnn, 3, recordOf("1001", "ANN", 6, 5), 409},
      {"a new pupil over a place taken", Pupil{"3003", "CY"}, 2, recordOf("3003", "CY", 1, 1), 409},
      {"at the pupil's own place", kAnn, 1, recordOf("1001", "ANN", 7, 6), 200},
      {"a new pupil after the last", Pupil{"3003", "CY"}, 3, recordOf("3003", "CY", 1, 1), 200},
  };
  for (const Case& each : cases)
    EXPECT_EQ(seven.writeRecord(each.pupil, each.number, each.record).status, each.status)
        << each.what;
  EXPECT_EQ(filesRecords(seven), recordOf("1001", "ANN", 7, 6) + recordOf("2002", "BEA", 3, 3) +
                                     recordOf("3003", "CY", 1, 1));
}

TEST(PgStore, APupilSeesTheirOwnRecordAndOnlyPlacesOfOthers) {
  NEED_DATABASE(url);
  auto store = openStore(*url);
  ASSERT_TRUE(store);
  addClass(*store);
  ClassStore& seven = classIn(*store);
  std::string bytes = "left over";
  ASSERT_EQ(seven.viewFor(&kAnn, bytes).status, 200);
  EXPECT_EQ(bytes, "") << "no test taken yet";
  ASSERT_EQ(seven.keepResult(kAnn, lineOf(kAnn, 0, 10, 7)).status, 200);
  ASSERT_EQ(seven.keepResult(kBea, lineOf(kBea, 1, 10, 3)).status, 200);
  const std::string hidden = std::string(22, '\0') + std::string(32, '0');
  ASSERT_EQ(seven.viewFor(&kAnn, bytes).status, 200);
  EXPECT_EQ(bytes, recordOf("1001", "ANN", 10, 7) + hidden);
  ASSERT_EQ(seven.viewFor(&kBea, bytes).status, 200);
  EXPECT_EQ(bytes, hidden + recordOf("2002", "BEA", 10, 3));
  ASSERT_EQ(seven.viewFor(nullptr, bytes).status, 200);
  EXPECT_EQ(bytes, hidden + hidden);
  // user.dat: the pupil's own line only.
  EXPECT_EQ(seven.writeUserFile(kAnn, "2002\nBEA\n").status, 400);
  const auto files = seven.files();
  ASSERT_TRUE(files);
  EXPECT_FALSE(files->userFile);
}

TEST(PgStore, AClassImportedIsExportedByteForByteAndGoesOnFromItsJournal) {
  NEED_DATABASE(url);
  auto store = openStore(*url);
  ASSERT_TRUE(store);
  addClass(*store);
  ClassStore& seven = classIn(*store);
  ASSERT_EQ(seven.keepResult(kBea, lineOf(kBea, 0, 10, 1)).status, 200);
  const std::string kept = lineOf(kAnn, 50, 10, 8);
  server::ClassFiles files;
  files.records = recordOf("1001", "ANN", 10, 8) + "a record cut";
  // A journal whose last line a kill cut short, and a line repeated.
  files.journal = std::string(kit::kJournalHeader) + kept + kept + "2027-01-02T10:00";
  files.userFile = "1001\r\nANN\r\n";
  ASSERT_TRUE(seven.replaceFiles(files));
  const auto out = seven.files();
  ASSERT_TRUE(out) << out.reason();
  EXPECT_EQ(out->records, files.records);
  EXPECT_EQ(out->journal, files.journal);
  EXPECT_EQ(out->userFile, files.userFile);
  EXPECT_GT(out->journalChanged, 0);
  EXPECT_NE(out->where.find("7B"), std::string::npos) << out->where;
  // The imported test is known by its id, an older one is no latest, and
  // the line cut short ends before the next.
  EXPECT_EQ(seven.keepResult(kAnn, kept).status, 200);
  const std::string older = lineOf(kAnn, 40, 10, 2);
  ASSERT_EQ(seven.keepResult(kAnn, older).status, 200);
  EXPECT_EQ(filesJournal(seven), *files.journal + "\n" + older);
  EXPECT_EQ(filesRecords(seven), recordOf("1001", "ANN", 10, 8) + "a record cut");
  ASSERT_EQ(seven.keepResult(kBea, lineOf(kBea, 60, 10, 6)).status, 200);
  EXPECT_EQ(filesRecords(seven), recordOf("1001", "ANN", 10, 8) + recordOf("2002", "BEA", 10, 6));
}

TEST(PgStore, TheSchoolsBookIsSharedAndTwoChangesAtOnceBothHold) {
  NEED_DATABASE(url);
  auto first = openStore(*url);
  auto second = openStore(*url);
  ASSERT_TRUE(first && second);
  std::thread one([&] { addClass(*first, "7A"); });
  std::thread two([&] { addClass(*second, "7B"); });
  one.join();
  two.join();
  const auto refused = first->changeBook([](server::SchoolBook& book) -> platform::Result<void> {
    book.classes.clear();
    return platform::fail("no");
  });
  EXPECT_FALSE(refused);
  ASSERT_TRUE(first->changeBook([](server::SchoolBook& book) -> platform::Result<void> {
    book.teachers.push_back({"Ms Reed", true, ""});
    book.teachers.push_back({"Mr Oak", false, "$argon2id$v=19$m=65536,t=2,p=1$abc$def"});
    book.assignments.emplace_back("Mr Oak", "7B");
    return {};
  }));
  const auto book = second->book();
  ASSERT_EQ(book->classes.size(), 2u);
  EXPECT_NE(book->findClass("7A"), nullptr);
  EXPECT_NE(book->findClass("7B"), nullptr);
  ASSERT_EQ(book->teachers.size(), 2u);
  EXPECT_EQ(book->teachers[0].name, "Ms Reed");
  EXPECT_TRUE(book->teachers[0].admin);
  EXPECT_EQ(book->teachers[0].hash, "");
  EXPECT_EQ(book->teachers[1].hash, "$argon2id$v=19$m=65536,t=2,p=1$abc$def");
  ASSERT_EQ(book->assignments.size(), 1u);
  EXPECT_EQ(book->assignments[0], std::make_pair(std::string("Mr Oak"), std::string("7B")));
  std::string why;
  EXPECT_EQ(second->classOf("9Z", why), nullptr);
  EXPECT_EQ(why, "");
}

// A change whose commit's acknowledgement was lost is made once more, on a
// new connection: finding the book as it would have made it, it is done,
// not refused as already made.
TEST(PgStore, AChangeOfTheBookWhoseAcknowledgementWasLostIsDoneOnce) {
  NEED_DATABASE(url);
  server_test::SilentLink link(server_test::portOf(*url));
  ASSERT_GT(link.port(), 0);
  auto store = openStore(link.through(*url));
  ASSERT_TRUE(store);
  int tries = 0;
  link.cutAfter("COMMIT");
  const auto added = store->changeBook([&](server::SchoolBook& book) -> platform::Result<void> {
    ++tries;
    if (book.findClass("9C") != nullptr) return platform::fail("9C is there already");
    book.classes.push_back({"9C", "9C", "9C"});
    return {};
  });
  EXPECT_TRUE(added) << added.reason();
  EXPECT_EQ(tries, 1) << "the change was made again";
  ASSERT_EQ(store->book()->classes.size(), 1u);
  // A change refused is still refused, however it is tried.
  link.cutAfter("COMMIT");
  EXPECT_FALSE(store->changeBook([](server::SchoolBook& book) -> platform::Result<void> {
    if (book.findClass("9C") != nullptr) return platform::fail("9C is there already");
    return {};
  }));
}

server::Session pupilSession(const Pupil& pupil, const std::string& client,
                             const std::string& code = "7B") {
  server::Session session;
  session.pupil = pupil;
  session.classCode = code;
  session.client = client;
  return session;
}

TEST(PgStore, SessionsAreSharedKeptByAHashAndBounded) {
  NEED_DATABASE(url);
  server::PgStoreOptions options;
  options.sessions = {4, 2, 1};
  auto first = openStore(*url, options);
  auto second = openStore(*url, options);
  ASSERT_TRUE(first && second);
  const std::string ann =
      first->sessions().open(pupilSession(kAnn, "10.0.0.1"), std::chrono::hours(1));
  const auto found = second->sessions().find(ann);
  ASSERT_TRUE(found) << "a session opened on one server is known to the other";
  EXPECT_EQ(found->pupil.key, kAnn.key);
  EXPECT_EQ(found->classCode, "7B");
  EXPECT_EQ(found->client, "10.0.0.1");
  EXPECT_GT(found->expires, std::chrono::steady_clock::now() + std::chrono::minutes(59));
  // Nothing in the table signs anyone in.
  PGconn* look = PQconnectdb(url->c_str());
  PGresult* rows = PQexec(look, "SELECT encode(token_hash, 'hex') FROM sessions");
  ASSERT_EQ(PQntuples(rows), 1);
  EXPECT_NE(std::string(PQgetvalue(rows, 0, 0)), ann);
  EXPECT_EQ(std::string(PQgetvalue(rows, 0, 0)).find(ann), std::string::npos);
  PQclear(rows);
  PQfinish(look);

  // An address that signs in many pupils pushes out only its own; the
  // teacher's sign-in stays through any crowd of pupils'.
  server::Session teacher;
  teacher.kind = server::Session::Kind::Teacher;
  teacher.client = "10.0.0.9";
  const std::string reed = first->sessions().open(teacher, std::chrono::hours(1));
  std::vector<std::string> crowd;
  for (int each = 0; each < 3; ++each)
    crowd.push_back(second->sessions().open(
        pupilSession({std::to_string(5000 + each), "X"}, "10.0.0.2"), std::chrono::hours(1)));
  EXPECT_FALSE(first->sessions().find(crowd[0])) << "the address's least used is gone";
  EXPECT_TRUE(first->sessions().find(crowd[2]));
  EXPECT_TRUE(first->sessions().find(ann));
  EXPECT_TRUE(first->sessions().find(reed));
  // The same pupil signed in again loses the session before.
  const std::string again =
      second->sessions().open(pupilSession(kAnn, "10.0.0.3"), std::chrono::hours(1));
  EXPECT_FALSE(first->sessions().find(ann));
  EXPECT_TRUE(first->sessions().find(again));
  // Past the bound of all pupils, the least lately used of all goes.
  const std::string cy =
      first->sessions().open(pupilSession({"3003", "CY"}, "10.0.0.6"), std::chrono::hours(1));
  for (const std::string& used : {crowd[1], again, cy}) EXPECT_TRUE(second->sessions().find(used));
  const std::string last =
      first->sessions().open(pupilSession(kBea, "10.0.0.4"), std::chrono::hours(1));
  EXPECT_TRUE(first->sessions().find(last));
  EXPECT_FALSE(first->sessions().find(crowd[2]));
  // Only a teacher's sign-in pushes out a teacher's.
  const std::string oak = second->sessions().open(teacher, std::chrono::hours(1));
  EXPECT_FALSE(first->sessions().find(reed));
  EXPECT_TRUE(first->sessions().find(oak));
  // Closed and expired sessions are no one's.
  second->sessions().close(oak);
  EXPECT_FALSE(first->sessions().find(oak));
  const std::string brief =
      first->sessions().open(pupilSession({"7007", "DI"}, "10.0.0.5"), std::chrono::seconds(0));
  EXPECT_FALSE(second->sessions().find(brief));
  EXPECT_FALSE(second->sessions().find(""));
}

TEST(PgStore, TheSignInsMemoryIsShared) {
  NEED_DATABASE(url);
  auto first = openStore(*url);
  auto second = openStore(*url);
  ASSERT_TRUE(first && second);
  server::GateMemory& one = first->gate();
  server::GateMemory& two = second->gate();
  using Clock = server::GateMemory::Clock;
  // To the microsecond, as the database keeps times.
  const Clock::time_point now = std::chrono::floor<std::chrono::microseconds>(Clock::now());

  EXPECT_EQ(two.failuresOf("10.0.0.1").count, 0);
  one.countFailure("10.0.0.1", now);
  one.countFailure("10.0.0.1", now + std::chrono::seconds(1));
  const auto failures = two.failuresOf("10.0.0.1");
  EXPECT_EQ(failures.count, 2);
  EXPECT_EQ(failures.last, now + std::chrono::seconds(1));
  two.forgive("10.0.0.1");
  EXPECT_EQ(one.failuresOf("10.0.0.1").count, 0);

  // A full table makes room only by what may be forgotten.
  one.countFailure("a", now);
  one.countFailure("b", now);
  one.countFailure("b", now);
  EXPECT_TRUE(two.roomFor(3, [](const auto&) { return false; }));
  EXPECT_FALSE(two.roomFor(2, [](const auto&) { return false; }));
  EXPECT_TRUE(two.roomFor(2, [](const server::GateMemory::Failures& f) { return f.count == 1; }));
  EXPECT_EQ(one.failuresOf("a").count, 0);
  EXPECT_EQ(one.failuresOf("b").count, 2);

  // Devices: the newest `kept`.
  for (int each = 0; each < 4; ++each) one.rememberDevice("device" + std::to_string(each), 3);
  EXPECT_FALSE(two.knowsDevice("device0"));
  EXPECT_TRUE(two.knowsDevice("device1"));
  EXPECT_TRUE(two.knowsDevice("device3"));

  // An account's tries: a burst, then one every few seconds, whichever
  // server the guesses come to.
  for (int each = 0; each < 3; ++each)
    EXPECT_EQ((each % 2 == 0 ? one : two).takeTry("Mr Oak", now, 3, 5), 0) << each;
  EXPECT_EQ(one.takeTry("Mr Oak", now, 3, 5), 5);
  EXPECT_EQ(two.takeTry("Mr Oak", now + std::chrono::seconds(2), 3, 5), 3);
  EXPECT_EQ(two.takeTry("Mr Oak", now + std::chrono::seconds(5), 3, 5), 0);
  EXPECT_EQ(one.takeTry("Ms Reed", now, 3, 5), 0) << "each account's own";
}

TEST(PgStore, ASaveAfterTheDatabaseRestartedIsKept) {
  NEED_DATABASE(url);
  auto store = openStore(*url);
  ASSERT_TRUE(store);
  addClass(*store);
  ClassStore& seven = classIn(*store);
  const std::string before = lineOf(kAnn, 0, 10, 3);
  ASSERT_EQ(seven.keepResult(kAnn, before).status, 200);
  ASSERT_TRUE(server_test::restartTestDatabase());
  // The pool's connection was dropped: the save is made on a new one.
  const std::string after = lineOf(kAnn, 1, 10, 4);
  EXPECT_EQ(seven.keepResult(kAnn, after).status, 200);
  EXPECT_EQ(filesJournal(seven), std::string(kit::kJournalHeader) + before + after);
  EXPECT_EQ(filesRecords(seven), recordOf("1001", "ANN", 10, 4));
  const std::string token =
      store->sessions().open(pupilSession(kAnn, "10.0.0.1"), std::chrono::hours(1));
  ASSERT_TRUE(server_test::restartTestDatabase());
  EXPECT_TRUE(store->sessions().find(token));
}

TEST(PgStore, ASaveWhileTheDatabaseIsAwayIsRefusedForTheClientToSendAgain) {
  NEED_DATABASE(url);
  std::vector<std::string> said;
  std::mutex saying;
  server::PgStoreOptions options;
  options.log = [&](const std::string& line) {
    std::lock_guard lock(saying);
    said.push_back(line);
  };
  auto store = openStore(*url, options);
  ASSERT_TRUE(store);
  addClass(*store);
  ClassStore& seven = classIn(*store);
  ASSERT_EQ(seven.keepResult(kAnn, lineOf(kAnn, 0, 10, 3)).status, 200);
  const std::string line = lineOf(kAnn, 1, 10, 4);
  server_test::stopTestDatabase();
  const server::Outcome away = seven.keepResult(kAnn, line);
  EXPECT_EQ(away.status, 503) << away.reason;
  EXPECT_EQ(seven.keepResult(kBea, lineOf(kBea, 1, 10, 4)).status, 503);
  std::string bytes;
  EXPECT_EQ(seven.viewFor(&kAnn, bytes).status, 503);
  EXPECT_FALSE(seven.files());
  // The book as last read, for the server's routes, which must not wait.
  EXPECT_NE(store->book()->findClass("7B"), nullptr);
  std::string why;
  EXPECT_EQ(store->classOf("7B", why), &seven) << why;
  // Nor is a session or the sign-in's memory answered as if there were none.
  EXPECT_THROW(store->sessions().find("0123"), server::Unavailable);
  EXPECT_THROW(store->gate().failuresOf("10.0.0.1"), server::Unavailable);
  ASSERT_TRUE(server_test::startTestDatabase());
  // The outbox sends it again.
  EXPECT_EQ(seven.keepResult(kAnn, line).status, 200);
  EXPECT_EQ(filesRecords(seven), recordOf("1001", "ANN", 10, 4));
  EXPECT_EQ(linesIn(filesJournal(seven)), 3);
  std::lock_guard lock(saying);
  ASSERT_EQ(said.size(), 2u) << "said once as it went, once as it came back";
  EXPECT_NE(said[0].find("cannot reach the database"), std::string::npos) << said[0];
  EXPECT_NE(said[1].find("is reached again"), std::string::npos) << said[1];
}

// ---------------------------------------------------------------------------

int schemaOf(const std::string& url) {
  PGconn* look = PQconnectdb(url.c_str());
  PGresult* rows = PQexec(look, "SELECT version FROM fractions_schema");
  const int version = PQntuples(rows) == 1 ? std::atoi(PQgetvalue(rows, 0, 0)) : -1;
  PQclear(rows);
  PQfinish(look);
  return version;
}

void sql(const std::string& url, const char* statement) {
  PGconn* look = PQconnectdb(url.c_str());
  PGresult* done = PQexec(look, statement);
  EXPECT_EQ(PQresultStatus(done), PGRES_COMMAND_OK) << PQresultErrorMessage(done);
  PQclear(done);
  PQfinish(look);
}

TEST(PgStoreSchema, AFreshDatabaseIsMadeAndAnOlderOneMigratedKeepingItsClasses) {
  NEED_DATABASE(url);
  ASSERT_TRUE(openStore(*url));
  EXPECT_EQ(schemaOf(*url), server::kDatabaseSchema);

  const std::optional<std::string> older = server_test::testDatabaseUrl();
  ASSERT_TRUE(older);
  ASSERT_TRUE(server::migratePgDatabase(*older, 1));
  EXPECT_EQ(schemaOf(*older), 1);
  sql(*older,
      "INSERT INTO school_classes VALUES (1, '7B', '7B', 'Class 7B'); "
      "UPDATE school_book SET version = 1");
  auto store = openStore(*older);
  ASSERT_TRUE(store);
  EXPECT_EQ(schemaOf(*older), server::kDatabaseSchema);
  EXPECT_NE(store->book()->findClass("7B"), nullptr);
  EXPECT_FALSE(store->sessions().find("0123"));
}

TEST(PgStoreSchema, ADatabaseNewerThanTheServerIsRefusedNamingBothVersions) {
  NEED_DATABASE(url);
  ASSERT_TRUE(openStore(*url));
  sql(*url, "UPDATE fractions_schema SET version = 3");
  const auto refused = server::openPgStore(*url);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.reason().find("the database is at schema 3, this server knows up to 2"),
            std::string::npos)
      << refused.reason();
  EXPECT_EQ(schemaOf(*url), 3) << "left as it was";
}

TEST(PgStoreSchema, TwoServersStartingTogetherOnAFreshDatabaseBothStart) {
  NEED_DATABASE(url);
  // Two processes, let go at once.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> servers;
  for (int each = 0; each < 2; ++each) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(go[1]);
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1) ::_exit(3);
      ::_exit(server::openPgStore(*url) ? 0 : 1);
    }
    servers.push_back(child);
  }
  ::close(go[0]);
  ASSERT_EQ(::write(go[1], "go", 2), 2);
  ::close(go[1]);
  for (pid_t each : servers) {
    int status = 0;
    ASSERT_EQ(::waitpid(each, &status, 0), each);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(schemaOf(*url), server::kDatabaseSchema);
}

TEST(PgStoreSchema, ADatabaseThatCannotBeReachedIsNamedWithoutItsPassword) {
  NEED_DATABASE(url);
  // A database of that name is not there; nor is any PostgreSQL on port 1.
  const std::string missing = server_test::testDatabaseUrlNamed("district");
  const std::string withPassword = "postgresql://fractions:s3cret-word@127.0.0.1:1/district";
  for (const std::string& each : {missing, withPassword}) {
    const auto refused = server::openPgStore(each);
    ASSERT_FALSE(refused) << each;
    EXPECT_NE(refused.reason().find("the database district on 127.0.0.1:"), std::string::npos)
        << refused.reason();
    EXPECT_EQ(refused.reason().find("s3cret"), std::string::npos) << refused.reason();
  }
}

}  // namespace
