// Drill computers killed at random moments while they take and save tests:
// the record file must keep only whole records, every other student's record
// as it was, and the student's own counts either old or new.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "kit/journal.h"
#include "tests/records/records_fixture.h"

namespace records_test {
namespace {

constexpr int kRounds = 50;

struct Student {
  std::string key;
  std::string name;
  std::string head() const { return padded(key, kKeyWidth) + padded(name, kNameWidth); }
  std::string said() const { return key + "|" + name; }
};

// One record file with its own students, one worker at a time working on it.
struct Lane {
  TempFolder folder;
  std::filesystem::path file;
  std::vector<Student> others;
  std::vector<Student> victims;
  std::vector<std::string> heads;
};

std::string randomDigits(std::mt19937& random) {
  std::string digits;
  std::uniform_int_distribution<int> digit(0, 9);
  for (std::size_t i = 0; i < 32; ++i) digits += static_cast<char>('0' + digit(random));
  return digits;
}

std::unique_ptr<Lane> makeLane(int number, std::mt19937& random) {
  auto made = std::make_unique<Lane>();
  Lane& lane = *made;
  lane.file = lane.folder.path() / "records.dat";
  const std::string n = std::to_string(number);
  lane.others = {{"A" + n, "Ann"}, {"B" + n, "Bo"}, {"C" + n, "Cy"}, {"D" + n, "Dee"}};
  // One already in the file with counts in every slot, one with a hyphen and
  // an apostrophe at full widths; every third round a new student, whose
  // first test appends the record.
  lane.victims = {{"V" + n, "Vic"}, {"O'Hara-Smith-" + n, "Jo-Ann'"}};
  for (int round = 2; round < kRounds; round += 3) {
    lane.victims.push_back({"N" + n + "-" + std::to_string(round), "Neu"});
  }
  std::string bytes;
  for (const Student& s : lane.others) bytes += s.head() + randomDigits(random);
  bytes.insert(2 * kRecord, lane.victims[0].head() + randomDigits(random));
  bytes += lane.victims[1].head() + randomDigits(random);
  writeBytes(lane.file, bytes);
  for (const Student& s : lane.others) lane.heads.push_back(s.head());
  for (const Student& s : lane.victims) lane.heads.push_back(s.head());
  return made;
}

// Checks the file after a worker working for `victim` was killed, against the
// records before and what the worker said it had planned and saved.
void expectOldOrNew(const Lane& lane, const std::vector<std::string>& before, const Student& victim,
                    const Said& said) {
  const Records after = wholeRecords(readBytes(lane.file), lane.heads);
  ASSERT_EQ(after.fault, "");
  std::size_t at = before.size();
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].compare(0, kDigitsAt, victim.head()) == 0) at = i;
  }
  const bool appended = at == before.size();
  if (appended && after.records.size() == before.size()) {
    // Killed before the test reached its record.
    EXPECT_EQ(after.records, before);
    EXPECT_EQ(said.saved.count(victim.said()), 0u);
    return;
  }
  ASSERT_EQ(after.records.size(), before.size() + (appended ? 1 : 0));
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i != at) {
      EXPECT_EQ(after.records[i], before[i]) << "record " << i + 1;
    }
  }
  const std::string& mine = after.records[at];
  const std::string old = appended ? std::string(32, '0') : before[at].substr(kDigitsAt);
  EXPECT_EQ(mine.substr(0, kDigitsAt), victim.head());
  // Every slot but the drill's own is written back as it was found.
  EXPECT_EQ(mine.substr(kDigitsAt, kSlotAt), old.substr(0, kSlotAt));
  EXPECT_EQ(mine.substr(kDigitsAt + kSlotAt + 4), old.substr(kSlotAt + 4));
  const std::string slot = mine.substr(kDigitsAt + kSlotAt, 4);
  const auto saved = said.saved.find(victim.said());
  const auto planned = said.planned.find(victim.said());
  const std::string lastKept = saved != said.saved.end() ? saved->second : old.substr(kSlotAt, 4);
  const std::string inFlight = planned != said.planned.end() ? planned->second : lastKept;
  EXPECT_TRUE(slot == lastKept || slot == inFlight)
      << "slot holds " << slot << ", last saved " << lastKept << ", in flight " << inFlight;
}

// The tests of `student` in the lane's journal; what is no result there is
// added to `faults`, but for the lines in `torn`. A kill can land between the
// pages of one write, so a line cut short at the end is what a kill may
// leave: it is no result, and it stays a line of its own once the next
// writer ends it, so it joins `torn`.
long journalTestsOf(const Lane& lane, const Student& student, std::set<long>& torn,
                    std::vector<std::string>& faults) {
  long tests = 0;
  kit::JournalScanner scanner(
      [&](const kit::JournalEntry& entry, long) {
        tests += entry.key == student.key.substr(0, 15) && entry.name == student.name.substr(0, 7);
      },
      [&](long line, const std::string& why) {
        if (why.find("cut short") != std::string::npos) torn.insert(line);
        if (torn.count(line) == 0) faults.push_back("line " + std::to_string(line) + ": " + why);
      });
  scanner.feed(readBytes(lane.folder.path() / "results.log"));
  scanner.finish();
  return tests;
}

long countOf(const std::string& output, const std::string& line) {
  long count = 0;
  for (std::size_t at = 0; (at = output.find(line, at)) != std::string::npos; at += line.size())
    count += at == 0 || output[at - 1] == '\n';
  return count;
}

// Kills kRounds workers on one lane's file, each soon after it has typed the key
// that ends a set, so that the kills fall all over the results step: before
// the load, inside it, between it and the save, inside the save and after it.
void killWhileSaving(Lane& lane, std::uint32_t seed, std::atomic<int>& newCountsKept,
                     std::atomic<int>& emptyNewRecords) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> setsBeforeKill(1, 3);
  std::uniform_int_distribution<int> killAfterMicroseconds(0, 3000);
  std::set<long> torn;  // lines a kill cut short, kept as no result
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    const Records before = wholeRecords(readBytes(lane.file), lane.heads);
    ASSERT_EQ(before.fault, "");
    const bool fresh = round % 3 == 2;
    const Student& victim = lane.victims[fresh ? static_cast<std::size_t>(2 + round / 3)
                                               : static_cast<std::size_t>(round % 3)];
    std::vector<std::string> faults;
    const long testsBefore = journalTestsOf(lane, victim, torn, faults);
    Worker worker(lane.folder.path(), {lane.file.string(), "1", "50", std::to_string(random()),
                                       victim.key, victim.name});
    ASSERT_TRUE(worker.readUntil("saving", fresh ? 1 : setsBeforeKill(random)));
    std::this_thread::sleep_for(std::chrono::microseconds(killAfterMicroseconds(random)));
    worker.kill();
    const int status = worker.wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the worker ended by itself with status " << status;
    const Said said = parseSaid(worker.output());
    expectOldOrNew(lane, before.records, victim, said);
    // Every test the worker was told was kept is in the journal once, and at
    // most the one in flight besides; nothing in it but what a kill cut short
    // is other than a whole result.
    const long kept = journalTestsOf(lane, victim, torn, faults) - testsBefore;
    const long savedTests = countOf(worker.output(), "saved " + victim.said() + " ");
    EXPECT_GE(kept, savedTests);
    EXPECT_LE(kept, savedTests + 1);
    EXPECT_TRUE(faults.empty()) << faults.front();
    const Records after = wholeRecords(readBytes(lane.file), lane.heads);
    for (const std::string& record : after.records) {
      if (record.compare(0, kDigitsAt, victim.head()) != 0) continue;
      const std::string slot = record.substr(kDigitsAt + kSlotAt, 4);
      const auto planned = said.planned.find(victim.said());
      const auto saved = said.saved.find(victim.said());
      if (fresh && record.substr(kDigitsAt) == std::string(32, '0')) ++emptyNewRecords;
      if (planned != said.planned.end() && slot == planned->second &&
          (saved == said.saved.end() || saved->second != slot)) {
        ++newCountsKept;
      }
    }
  }
}

TEST(RecordFileCrash, killedDrillsLeaveWholeRecordsAndOldOrNewCounts) {
  constexpr int kLanes = 4;  // kRounds kills each
  std::mt19937 random(20261220);
  std::vector<std::unique_ptr<Lane>> lanes;
  for (int i = 0; i < kLanes; ++i) lanes.push_back(makeLane(i, random));
  std::atomic<int> newCountsKept = 0;
  std::atomic<int> emptyNewRecords = 0;
  std::vector<std::thread> threads;
  for (auto& lane : lanes) {
    threads.emplace_back(killWhileSaving, std::ref(*lane), random(), std::ref(newCountsKept),
                         std::ref(emptyNewRecords));
  }
  for (std::thread& thread : threads) thread.join();
  // How many kills fell after the save but before the worker said so, and
  // between a new record's append and its save: shows that the kills reach
  // into the results step rather than only around it.
  std::cout << "kills after the set's counts reached the file: " << newCountsKept
            << "; between an append and its save: " << emptyNewRecords << "; of "
            << kRounds * kLanes << '\n';
  for (const auto& lane : lanes) {
    const Records end = wholeRecords(readBytes(lane->file), lane->heads);
    ASSERT_EQ(end.fault, "");
    for (const std::string& head : lane->heads) {
      int count = 0;
      for (const std::string& record : end.records) {
        count += record.compare(0, kDigitsAt, head) == 0;
      }
      EXPECT_LE(count, 1) << "\"" << head << "\" has more than one record";
    }
  }
}

}  // namespace
}  // namespace records_test
