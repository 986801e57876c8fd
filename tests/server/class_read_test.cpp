// A report reads a class's journal as it comes (ClassStore::read), from a
// class folder as the desktop's report does and from a database a page of
// rows at a time: what it makes must be what the journal's whole bytes
// make, for a journal longer than a page, with a line that is no result in
// it and its last line cut short by a kill.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "classfiles/journal_report.h"
#include "kit/journal.h"
#include "kit/record_layout.h"
#include "server/open_store.h"
#include "server/teacher.h"
#include "tests/machine.h"
#include "tests/server/store_under_test.h"

namespace {

using server_test::StoreKind;

constexpr int kPupils = 30;
// More than the database's page of rows, and not a whole number of them.
constexpr int kTests = 9001;

std::string keyOf(int pupil) { return std::to_string(1000 + pupil); }
std::string nameOf(int pupil) { return "P" + std::to_string(pupil); }

// A year of tests, one a pupil in turn, an hour apart: weeks apart at the end.
std::string yearOfTests() {
  std::string journal = kit::kJournalHeader;
  const auto start = std::chrono::system_clock::from_time_t(1'800'000'000);
  for (int n = 0; n < kTests; ++n) {
    kit::TestResult result;
    result.time = kit::journalStamp(start + std::chrono::hours(n));
    result.id = kit::newTestId();
    result.key = keyOf(n % kPupils);
    result.name = nameOf(n % kPupils);
    result.problems = 10;
    result.right = n % 11;
    result.where = "browser";
    journal += kit::journalLine(result);
    if (n == kTests / 2) journal += "a line that is no result\n";
  }
  return journal + "2027-01-02T10:00";
}

class ClassRead : public testing::TestWithParam<StoreKind> {};

TEST_P(ClassRead, aJournalLongerThanAPageMakesTheReportsItsWholeBytesMake) {
  if (const auto missing = server_test::storeMissing(GetParam())) GTEST_SKIP() << *missing;
  testing_machine::TempFolder scratch;
  std::string said;
  ASSERT_EQ(server_test::schoolCommand(GetParam(), scratch.path(), "add-class 7B", said), 0)
      << said;
  const std::vector<std::string> arguments =
      server_test::storeArguments(GetParam(), scratch.path());
  ASSERT_EQ(arguments.size(), 2u);
  server::StoreChoice choice;
  if (arguments[0] == "--database")
    choice.database = arguments[1];
  else
    choice.school = arguments[1];
  auto opened = server::openStore(choice);
  ASSERT_TRUE(opened) << opened.reason();
  std::string why;
  server::ClassStore* seven = (*opened)->classOf("7B", why);
  ASSERT_NE(seven, nullptr) << why;

  server::ClassFiles files;
  files.journal = yearOfTests();
  files.records.emplace();
  for (int pupil = 0; pupil < kPupils; ++pupil) {
    std::string record = keyOf(pupil);
    record.resize(kit::kKeyWidth, ' ');
    record += nameOf(pupil);
    record.resize(kit::kKeyWidth + kit::kNameWidth, ' ');
    *files.records += record + kit::drillDigits(10, pupil % 11);
  }
  files.userFile = "1001\r\nP1\r\n";
  ASSERT_TRUE(seven->replaceFiles(files));

  const auto whole = seven->files();
  ASSERT_TRUE(whole) << whole.reason();
  ASSERT_EQ(whole->journal, files.journal);
  std::string wholeHistory;
  server::ClassRead fromBytes{
      *whole,
      classfiles::classResultsOf(whole->records, whole->recordsProblem, whole->journal,
                                 whole->journalProblem, [&](const kit::JournalEntry& entry, long) {
                                   wholeHistory += classfiles::historyCsvRow(entry);
                                 })};
  fromBytes.files.journal.reset();

  std::string history;
  const auto read = seven->read(
      [&](const kit::JournalEntry& entry, long) { history += classfiles::historyCsvRow(entry); });
  ASSERT_TRUE(read) << read.reason();
  EXPECT_FALSE(read->files.journal) << "the journal is not held";
  EXPECT_EQ(server::reportJson(*read), server::reportJson(fromBytes));
  EXPECT_EQ(server::reportCsvText(*read), server::reportCsvText(fromBytes));
  EXPECT_EQ(history, wholeHistory);
  EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), kTests);
  // The line that is no result, by its number, and the cut last line.
  ASSERT_EQ(read->results.journal.problems.size(), 2u);
  EXPECT_NE(read->results.journal.problems[0].find("line " + std::to_string(kTests / 2 + 3)),
            std::string::npos)
      << read->results.journal.problems[0];
  EXPECT_GT(read->results.weeks.size(), 50u);
}

INSTANTIATE_TEST_SUITE_P(Stores, ClassRead,
                         testing::Values(StoreKind::Folders, StoreKind::Database),
                         server_test::storeName);

}  // namespace
