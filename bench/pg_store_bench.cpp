// The database store's figures on a private PostgreSQL on this machine,
// syncing each commit:
// 40 classes of 30 pupils each finishing a test at once, through two
// servers' stores (64 saves at a time each, as the server's results lane
// takes them), with each save's p50 and p99 and the whole; then a class's
// year (30 pupils x 200 tests) imported, exported, and a save into it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/journal.h"
#include "server/pg_store.h"
#include "tests/server/test_postgres.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClasses = 40;
constexpr int kPupils = 30;
// Threads for each store. They aren't tied to one: main starts 2 * 64 = 128 that draw from one
// shared list, and each save names its own store.
constexpr int kLanes = 64;
constexpr int kYearTests = 200;

// The result is out of 10 problems, so `right` has to stay within 0 to 10.
std::string lineOf(const server::Pupil& pupil, std::chrono::system_clock::time_point when,
                   int right) {
  kit::TestResult result;
  result.time = kit::journalStamp(when);
  result.id = kit::newTestId();
  result.key = kit::storedKey(pupil.key);
  result.name = kit::storedName(pupil.name);
  result.problems = 10;
  result.right = right;
  result.where = "browser";
  return kit::journalLine(result);
}

double milliseconds(Clock::duration taken) {
  return std::chrono::duration<double, std::milli>(taken).count();
}

int fail(const std::string& why) {
  std::fprintf(stderr, "pg_store_bench: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main() {
  server_test::testDatabaseSyncs();
  const std::optional<std::string> url = server_test::testDatabaseUrl();
  if (!url) return fail(server_test::whyNoTestDatabase());
  // Both stores open the same URL, so the classes added once through servers[0] can be looked up
  // through servers[1] as well.
  std::vector<std::unique_ptr<server::Store>> servers;
  for (int each = 0; each < 2; ++each) {
    auto opened = server::openPgStore(*url);
    if (!opened) return fail(opened.reason());
    servers.push_back(std::move(*opened));
  }
  const auto added = servers[0]->changeBook([](server::SchoolBook& book) -> platform::Result<void> {
    for (int each = 0; each < kClasses; ++each)
      book.classes.push_back({"C" + std::to_string(each), "C" + std::to_string(each), "Class"});
    book.classes.push_back({"YEAR", "YEAR", "A year"});
    return {};
  });
  if (!added) return fail(added.reason());

  // One save made ready before the clock starts. The store pointer is borrowed and never deleted
  // here, so `servers` has to outlive the threads.
  struct Save {
    server::ClassStore* store;
    server::Pupil pupil;
    std::string line;
  };
  std::vector<Save> saves;
  const auto now = std::chrono::system_clock::now();
  for (int code = 0; code < kClasses; ++code)
    for (int pupil = 0; pupil < kPupils; ++pupil) {
      std::string why;
      // Even pupils go through the first store and odd ones through the second, so each class is
      // written from both sides, 15 pupils each.
      server::ClassStore* one =
          servers[static_cast<std::size_t>(pupil % 2)]->classOf("C" + std::to_string(code), why);
      if (one == nullptr) return fail(why);
      const server::Pupil who{std::to_string(10000 + pupil), "P" + std::to_string(pupil)};
      // The remainder keeps the score within 0 to 10: pupil 10 gets 10 right, pupil 11 gets 0.
      saves.push_back({one, who, lineOf(who, now, pupil % 11)});
    }
  // Full size from the start, so each thread writes only its own element and needs no lock for it.
  std::vector<double> taken(saves.size());
  // Guards both `given` and `refused`.
  std::mutex next;
  std::size_t given = 0;
  int refused = 0;
  const auto start = Clock::now();
  std::vector<std::thread> lanes;
  for (int lane = 0; lane < 2 * kLanes; ++lane)
    lanes.emplace_back([&] {
      for (;;) {
        std::size_t mine;
        {
          std::lock_guard lock(next);
          // Checked and advanced under one lock, so each of the 1200 indexes is handed out once.
          if (given == saves.size()) return;
          mine = given++;
        }
        // Started after the lock is released, so waiting for an index doesn't count as save time.
        const auto began = Clock::now();
        const server::Outcome outcome =
            saves[mine].store->keepResult(saves[mine].pupil, saves[mine].line);
        taken[mine] = milliseconds(Clock::now() - began);
        // A refusal is counted and the run goes on; its time stays among the percentiles.
        if (outcome.status != 200) {
          std::lock_guard lock(next);
          ++refused;
        }
      }
    });
  for (std::thread& each : lanes) each.join();
  const double whole = milliseconds(Clock::now() - start);
  // Sorted for the percentiles read by index: of 1200 times, p50 is element 600 and p99 element
  // 1188.
  std::sort(taken.begin(), taken.end());
  std::printf(
      "%d saves of %d classes through 2 servers at once: %.0f ms in all, "
      "p50 %.1f ms, p99 %.1f ms, %d refused\n",
      static_cast<int>(saves.size()), kClasses, whole, taken[taken.size() / 2],
      taken[taken.size() * 99 / 100], refused);

  // A year of one class.
  server::ClassFiles year;
  std::string journal = kit::kJournalHeader;
  std::string records;
  // Pupils take turns, so test 31 is pupil 1's second and each ends with 200.
  for (int test = 0; test < kPupils * kYearTests; ++test) {
    const int pupil = test % kPupils;
    const server::Pupil who{std::to_string(10000 + pupil), "P" + std::to_string(pupil)};
    // Starts 365 days back and moves on a minute per test, so the lines are in time order.
    journal += lineOf(who, now - std::chrono::hours(24 * 365) + std::chrono::minutes(test), 9);
  }
  for (int pupil = 0; pupil < kPupils; ++pupil) {
    // Fixed columns: the key padded to 15, the name to 22, then the digits for 9 right of 10. A
    // name over 7 characters would be cut.
    std::string record = std::to_string(10000 + pupil);
    record.resize(15, ' ');
    record += "P" + std::to_string(pupil);
    record.resize(22, ' ');
    records += record + kit::drillDigits(10, 9);
  }
  year.journal = journal;
  year.records = records;
  std::string why;
  server::ClassStore* yearClass = servers[0]->classOf("YEAR", why);
  if (yearClass == nullptr) return fail(why);
  auto began = Clock::now();
  if (const auto replaced = yearClass->replaceFiles(year); !replaced)
    return fail(replaced.reason());
  const double imported = milliseconds(Clock::now() - began);
  began = Clock::now();
  const auto files = yearClass->files();
  const double exported = milliseconds(Clock::now() - began);
  // Compared byte for byte, header included, once the export time is taken.
  if (!files || files->journal != journal) return fail("the year's journal came back changed");
  began = Clock::now();
  // The same key and name as the year's pupil 0, so this save joins 200 earlier tests.
  const server::Pupil first{"10000", "P0"};
  if (yearClass->keepResult(first, lineOf(first, now, 10)).status != 200)
    return fail("a save into the year was refused");
  const double saved = milliseconds(Clock::now() - began);
  std::printf(
      "a year of a class (%d tests, %zu bytes of journal): imported in %.0f ms, "
      "read whole in %.0f ms, a save into it %.1f ms\n",
      kPupils * kYearTests, journal.size(), imported, exported, saved);
  return 0;
}
