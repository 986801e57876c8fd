// The record file's rules over its bytes alone, as every store applies them:
// a database's table holds the same bytes a class folder's file does.
#include "server/record_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/console.h"
#include "kit/record_layout.h"

namespace {

std::string record(const std::string& key, const std::string& name, const std::string& digits) {
  std::string bytes = key;
  bytes.resize(kit::kKeyWidth, ' ');
  bytes += name;
  bytes.resize(kit::kKeyWidth + kit::kNameWidth, ' ');
  bytes += digits;
  bytes.resize(kit::kRecordLength, '0');
  return bytes;
}

const std::string kAnn = record("K1", "Ann", std::string(16, '0') + "1007");
const std::string kBen = record("K2", "Ben", std::string(16, '0') + "0505");

kit::TestResult result(char id, const std::string& key, const std::string& name,
                       const std::string& time, int problems, int right) {
  return {time, std::string(32, id), key, name, problems, right, "browser"};
}

TEST(RecordRules, aPupilWritesOnlyAtTheirOwnPlaceOrAfterTheLastWhenTheyHaveNone) {
  const std::string whole = kAnn + kBen;
  const struct {
    std::string key, name;
    long number;
    int status;
    std::string reason;
  } cases[] = {
      {"K1", "Ann", 1, 200, ""},
      {"K3", "Cat", 3, 200, ""},
      {"K1", "Ann", 3, 409, "the pupil's record is record 1"},
      {"K1", "Ann", 2, 403, "record 2 is another pupil's"},
      // Another browser appended first: the page tries again after the last.
      {"K3", "Cat", 2, 409, "record 2 is another pupil's; the file now holds 2 records"},
      {"K3", "Cat", 4, 409, "record 4 is past the end: the file holds 2 records"},
  };
  for (const auto& each : cases) {
    const server::Outcome outcome = server::placeRefusal({each.key, each.name}, each.number, whole);
    EXPECT_EQ(outcome.status, each.status) << each.name << " at " << each.number;
    EXPECT_EQ(outcome.reason, each.reason) << each.name << " at " << each.number;
  }
}

TEST(RecordRules, aRecordThatIsNotThePupilsOrNoRecordIsRefusedBeforeTheFileIsRead) {
  const server::Pupil ann{"K1", "Ann"};
  EXPECT_EQ(server::recordRefusal(ann, 1, kAnn).status, 200);
  EXPECT_EQ(server::recordRefusal(ann, 1, kBen).status, 403);
  EXPECT_EQ(server::recordRefusal(ann, 1, kAnn.substr(1)).reason, "a record is 54 bytes, not 53");
  EXPECT_EQ(server::recordRefusal(ann, 0, kAnn).reason, "there is no record number 0");
  EXPECT_EQ(server::userFileRefusal(ann, kit::textFileLine("K1", "Ann")).status, 200);
  EXPECT_EQ(server::userFileRefusal(ann, kit::textFileLine("K2", "Ben")).status, 400);
}

TEST(RecordRules, aPupilSeesTheirOwnRecordAndEveryOtherPlaceKeptButUnmatchable) {
  const std::string whole = kAnn + kBen;
  const server::Pupil ben{"K2", "Ben"};
  const std::string seen = server::recordsSeenBy(&ben, whole);
  ASSERT_EQ(seen.size(), whole.size());
  EXPECT_EQ(seen.substr(kit::kRecordLength), kBen);
  EXPECT_EQ(seen.substr(0, kit::kRecordLength).find("Ann"), std::string::npos);
  EXPECT_EQ(seen.substr(0, kit::kRecordLength).find('\0'), 0u);
  const std::string nobody = server::recordsSeenBy(nullptr, whole);
  EXPECT_EQ(nobody.substr(0, kit::kRecordLength), nobody.substr(kit::kRecordLength));
}

// One batch: a pupil with no record gets one, and their second test finds
// it; a test that is not the pupil's latest changes no record; only the
// drill's group of a record changes.
TEST(RecordRules, aBatchChangesEachRecordOnceByTheJournalsRule) {
  std::string whole = kAnn + kBen;
  const std::vector<kit::TestResult> batch = {
      result('a', "K3", "Cat", "2027-01-04T09:00:00Z", 10, 2),
      result('b', "K1", "Ann", "2027-01-04T08:00:00Z", 10, 9),
      result('c', "K3", "Cat", "2027-01-04T09:05:00Z", 10, 8),
      result('d', "K2", "Ben", "2027-01-04T09:06:00Z", 12, 11),
  };
  const auto changed = server::keepResults(whole, batch, {true, false, true, true});
  const std::string cat = record("K3", "Cat", std::string(16, '0') + "1008");
  const std::string ben = record("K2", "Ben", std::string(16, '0') + "1211");
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0], (std::pair<long, std::string>{3, cat}));
  EXPECT_EQ(changed[1], (std::pair<long, std::string>{2, ben}));
  EXPECT_EQ(whole, kAnn + ben + cat);

  // A new pupil's first test that is not their latest (a late older one)
  // still gives them their place, with no counts.
  std::string empty;
  const auto first = server::keepResults(empty, {&batch[0], 1}, {false});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].second, record("K3", "Cat", ""));
}

}  // namespace
