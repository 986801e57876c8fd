// Finished tests sent to the real server process as lines of the journal:
// late ones, repeated ones, many first ones at once, and a kill among them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "classfiles/records.h"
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

// Left-pads the number with 'a' to 32 characters, so 12 becomes thirty 'a's and then "12". As 'a'
// is no decimal digit, two different numbers can't give the same id.
std::string idOf(int n) {
  std::string id = std::to_string(n);
  return std::string(32 - id.size(), 'a') + id;
}

// Builds the same bytes that the tests post and later look for in the journal. The arguments go
// problems first, then right, so 10, 3 means 3 right of 10; the last field is fixed at "browser".
std::string lineOf(const std::string& time, int id, const std::string& key, const std::string& name,
                   int problems, int right) {
  return kit::journalLine({time, idOf(id), key, name, problems, right, "browser"});
}

// What a scan of the journal found, both lists in the order the scanner reported them. A fault is
// kept as its line number and the reason, so that a failed check can print it.
struct JournalSeen {
  std::vector<kit::TestResult> tests;
  std::vector<std::string> faults;
};

// Both callbacks append to the local result by reference, so feed and finish have to be done
// before it is returned. The whole file goes in as one piece, and finish tells the scanner that no
// more bytes follow.
JournalSeen scanJournal(const std::filesystem::path& path) {
  JournalSeen seen;
  kit::JournalScanner scanner(
      [&](const kit::JournalEntry& entry, long) { seen.tests.push_back(kit::resultOf(entry)); },
      [&](long line, const std::string& why) {
        seen.faults.push_back(std::to_string(line) + ": " + why);
      });
  scanner.feed(fileBytes(path));
  scanner.finish();
  return seen;
}

class JournalCalls : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can take a listening
  // server for granted.
  void SetUp() override { start(); }
  void start() {
    // Port 0 lets the system choose a free port, so a server started a second time may listen
    // elsewhere. The data folder stays the same, which is how a new process meets the files of the
    // one before it.
    server_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--data", data().string(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(server_->listening()) << server_->said();
  }
  std::filesystem::path data() const { return folder_.path() / "class"; }
  std::filesystem::path records() const { return data() / "students.rec"; }
  std::filesystem::path journal() const { return data() / "results.log"; }
  // Reads the port at the moment of the call. A client made before a restart still points at the
  // old port, so make a new one after start().
  PageClient client() const { return PageClient(server_->port()); }

  // Declared before server_ so that it is destroyed after it: the server object goes first, and
  // the folder it works in last.
  testing_machine::TempFolder folder_;
  std::unique_ptr<ServerProcess> server_;
};

// The laptop's 3 of 10 comes back from its outbox after the 10 of 10 taken
// on another machine, and again: kept in the journal once, and the record
// keeps the 10 of 10.
TEST_F(JournalCalls, aLateOlderResultIsKeptButTheNewerOneStaysTheRecord) {
  // BEA stands in the file beforehand, to show that a save for ANN leaves her record alone and
  // puts the new one behind it, although key 1001 is lower than 2002. The stream makes no folders,
  // so data() must exist by now.
  std::ofstream(records(), std::ios::binary) << recordOf("2002", "BEA", 4, 4);
  PageClient laptop = client();
  PageClient lab = client();
  const std::string old = lineOf("2027-01-02T09:00:00+01:00", 1, "1001", "ANN", 10, 3);
  const std::string newer = lineOf("2027-01-02T09:20:00+01:00", 2, "1001", "ANN", 10, 10);
  ASSERT_EQ(lab.signIn("1001", "ANN")->status, 200);
  EXPECT_EQ(lab.postResult(newer)->status, 200);
  // The laptop signs its pupil in again as the page does once it is back.
  ASSERT_EQ(laptop.signIn("1001", "ANN")->status, 200);
  // The first round brings a test the journal doesn't have yet, the other two repeat its id. All
  // three must get 200, since a sender that was refused would have no way to know its test is
  // already kept.
  for (int sent = 0; sent < 3; ++sent) {
    const auto answer = laptop.postResult(old);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
  }
  EXPECT_EQ(fileBytes(records()), recordOf("2002", "BEA", 4, 4) + recordOf("1001", "ANN", 10, 10));
  const JournalSeen seen = scanJournal(journal());
  EXPECT_TRUE(seen.faults.empty());
  ASSERT_EQ(seen.tests.size(), 2u);
  // The journal is in order of arrival, not of the times in the lines: the 09:20 test came first
  // and stays first.
  EXPECT_EQ(seen.tests[0].right, 10);
  EXPECT_EQ(seen.tests[1].right, 3);
  EXPECT_EQ(seen.tests[1].where, "browser");
  // Compared byte for byte, so a rewritten field, a second copy of the late line or a reordering
  // would all show.
  EXPECT_EQ(fileBytes(journal()), std::string(kit::kJournalHeader) + newer + old);
}

// The first post comes before any sign-in and gets 401. After it, a line with another name or
// another key gets 403, and one that can't be a result gets 400: more right than problems, a
// malformed id, the journal's header alone, or nothing. The cases can share id 1 because none of
// them may be stored.
TEST_F(JournalCalls, aResultThatIsNotTheSignedInPupilsOrNoResultIsRefusedAndChangesNothing) {
  PageClient ann = client();
  EXPECT_EQ(ann.postResult(lineOf("2027-01-02T09:00:00Z", 1, "1001", "ANN", 10, 3))->status, 401);
  ASSERT_EQ(ann.signIn("1001", "ANN")->status, 200);
  const struct {
    std::string line;
    int status;
  } cases[] = {
      {lineOf("2027-01-02T09:00:00Z", 1, "1001", "BEN", 10, 3), 403},
      {lineOf("2027-01-02T09:00:00Z", 1, "1002", "ANN", 10, 3), 403},
      {lineOf("2027-01-02T09:00:00Z", 1, "1001", "ANN", 3, 10), 400},
      {"2027-01-02T09:00:00Z\tnot-an-id\t1001\tANN\t10\t3\tbrowser\n", 400},
      {std::string(kit::kJournalHeader), 400},
      {"", 400},
  };
  for (const auto& c : cases) {
    const auto answer = ann.postResult(c.line);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << c.line << ": " << answer->body;
  }
  // The journal must not even exist, so neither starting the server nor signing in may create it.
  // The record file may exist but has to be empty; the && keeps fileBytes from being called on a
  // missing file.
  EXPECT_FALSE(std::filesystem::exists(journal()));
  EXPECT_FALSE(std::filesystem::exists(records()) && !fileBytes(records()).empty());
}

// 200 pupils finish their first test in the same instant: the server puts
// each one's record after the last itself, so none is refused or lost.
TEST_F(JournalCalls, twoHundredFirstSavesAtOnceAreAllKeptOnce) {
  constexpr int kPupils = 200;
  std::vector<PageClient> pupils;
  for (int p = 0; p < kPupils; ++p) {
    pupils.emplace_back(server_->port());
    // Thirty machines a loopback address, as a school's rooms behind it.
    pupils.back().http().set_interface("127.0.0." + std::to_string(2 + p / 30));
    const auto signedIn = pupils.back().signIn(std::to_string(5000 + p), "P" + std::to_string(p));
    ASSERT_TRUE(signedIn);
    ASSERT_EQ(signedIn->status, 200) << signedIn->body;
  }
  // Counts the pupil threads alone; the main thread doesn't arrive. Inside this test the name
  // hides the fixture's start().
  std::barrier start(kPupils);
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kPupils; ++p) {
    threads.emplace_back([&, p] {
      // Made before the barrier, so that nothing but the post is left to do once the threads are
      // let go. p % 11 gives scores from 0 to 10, which lets the check below notice a score that
      // landed in a neighbour's record.
      const std::string line = lineOf("2027-01-02T09:00:00Z", p, std::to_string(5000 + p),
                                      "P" + std::to_string(p), 10, p % 11);
      start.arrive_and_wait();
      // As the page's outbox does: a server busy with the class's files (503,
      // or a connection past what one address may hold) is asked again.
      for (int tries = 0; tries < 200; ++tries) {
        // Each thread uses its own element, and the vector doesn't grow any more, so no lock is
        // needed. A retry sends the same line with the same id, so a save whose answer got lost
        // must not be counted twice.
        const auto answer = pupils[static_cast<std::size_t>(p)].postResult(line);
        if (answer && answer->status == 200) return;
        // An answer other than 200 or 503 is final and ends the tries at once. Missing answers and
        // 503 wait 50 ms, so 200 tries give the server at least ten seconds.
        if (answer && answer->status != 503) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ++refused;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), 0);
  const classfiles::RecordFile file = classfiles::parseRecordFile(fileBytes(records()));
  EXPECT_TRUE(classfiles::problemsOf(file).empty());
  ASSERT_EQ(file.records.size(), static_cast<std::size_t>(kPupils));
  for (int p = 0; p < kPupils; ++p) {
    const classfiles::StudentRecord* record =
        classfiles::findStudent(file, std::to_string(5000 + p), "P" + std::to_string(p));
    ASSERT_NE(record, nullptr) << p;
    EXPECT_EQ(record->groups[classfiles::kDrillGroup].tries, 10);
    EXPECT_EQ(record->groups[classfiles::kDrillGroup].right, p % 11);
  }
  const JournalSeen seen = scanJournal(journal());
  EXPECT_TRUE(seen.faults.empty());
  std::set<std::string> ids;
  for (const kit::TestResult& test : seen.tests) ids.insert(test.id);
  // Both sizes are needed: 200 tests with 200 different ids means that none is missing and none is
  // there twice.
  EXPECT_EQ(seen.tests.size(), static_cast<std::size_t>(kPupils));
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kPupils));
}

// Killed among saves and started again: every test it answered for is in
// the journal, once, and the journal holds nothing that is part of a line.
TEST_F(JournalCalls, aServerKilledAmongSavesKeepsEveryAcknowledgedTest) {
  std::mutex held;
  std::set<std::string> acknowledged;
  std::atomic<bool> stop{false};
  std::vector<std::thread> savers;
  for (int p = 0; p < 4; ++p) {
    savers.emplace_back([&, p] {
      PageClient pupil = client();
      const std::string key = std::to_string(7000 + p);
      if (!pupil.signIn(key, "K")) return;
      for (int n = 0; !stop; ++n) {
        // Gives each saver a range of its own: saver 1 sends 100000, 100001 and so on. The ranges
        // stay apart as long as a saver sends fewer than 100000 tests.
        const int id = p * 100000 + n;
        const auto answer =
            pupil.postResult(lineOf("2027-01-02T09:00:00Z", id, key, "K", 10, n % 11));
        // No answer means the server is gone. This test may or may not have reached the journal,
        // so it isn't counted as acknowledged.
        if (!answer) break;
        if (answer->status == 200) {
          const std::lock_guard lock(held);
          acknowledged.insert(idOf(id));
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // SIGKILL can't be caught, so the server gets no chance to finish or flush anything. stop is set
  // only after the kill, so that the savers are still posting when it strikes.
  server_->kill(SIGKILL);
  server_->wait();
  stop = true;
  for (std::thread& saver : savers) saver.join();
  // With no acknowledged test, the loop below would pass without having checked anything.
  ASSERT_FALSE(acknowledged.empty());
  const JournalSeen seen = scanJournal(journal());
  // The streamed part is evaluated only when the check fails, so front() isn't called on an empty
  // list.
  EXPECT_TRUE(seen.faults.empty()) << seen.faults.front();
  // A multiset, because a plain set would hide an id that was written twice.
  std::multiset<std::string> kept;
  for (const kit::TestResult& test : seen.tests) kept.insert(test.id);
  for (const std::string& id : acknowledged) EXPECT_EQ(kept.count(id), 1u) << id;
  // A saver waits for its answer before sending the next test, so each of the four can have one
  // test written but unanswered.
  EXPECT_LE(kept.size(), acknowledged.size() + 4) << "at most one in flight per pupil";

  start();
  PageClient again = client();
  ASSERT_EQ(again.signIn("7000", "K")->status, 200);
  // Id 999999 lies outside the savers' ranges, and 10:00 is later than their 09:00, so this 9 of 9
  // has to become the record.
  EXPECT_EQ(again.postResult(lineOf("2027-01-02T10:00:00Z", 999999, "7000", "K", 9, 9))->status,
            200);
  const classfiles::RecordFile file = classfiles::parseRecordFile(fileBytes(records()));
  const classfiles::StudentRecord* record = classfiles::findStudent(file, "7000", "K");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->groups[classfiles::kDrillGroup].right, 9);
}

// A desktop drill and browser pupils through the server on one class folder,
// at once: one journal with every test of each, from which the launcher
// makes the record file again, byte for byte.
TEST_F(JournalCalls, aDesktopDrillAndBrowsersKeepOneJournalThatMakesTheRecordFileAgain) {
  constexpr int kPupils = 6;
  constexpr int kSaves = 8;
  int toParent[2];
  ASSERT_EQ(::pipe(toParent), 0);
  // Forked before this test starts its threads. The child sends its standard output into the pipe
  // and becomes the drill; if that program can't be run, it leaves with 127, which the exit check
  // further down catches.
  const pid_t drill = ::fork();
  if (drill == 0) {
    ::dup2(toParent[1], 1);
    ::execl(RECORDS_WORKER_PATH, RECORDS_WORKER_PATH, "--data", data().c_str(), "students.rec", "3",
            "2", "7", "9001", "DESK", "9002", "LAB", static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(toParent[1]);
  std::vector<std::thread> pupils;
  std::atomic<int> refused{0};
  for (int p = 0; p < kPupils; ++p) {
    pupils.emplace_back([&, p] {
      PageClient browser = client();
      const std::string key = std::to_string(1000 + p);
      if (browser.signIn(key, "P")->status != 200) ++refused;
      for (int save = 1; save <= kSaves; ++save) {
        const std::string time =
            "2027-01-02T09:" + std::string(save < 10 ? "0" : "") + std::to_string(save) + ":00Z";
        // Ids go from p * 100 + 1 to p * 100 + 8, so pupil 5 ends with 508. The times rise with
        // the saves, from 09:01 to 09:08, which makes 8 of 10 each browser pupil's last result.
        const auto answer = browser.postResult(lineOf(time, p * 100 + save, key, "P", 10, save));
        if (!answer || answer->status != 200) ++refused;
      }
    });
  }
  for (std::thread& pupil : pupils) pupil.join();
  std::string said;
  char chunk[4096];
  // Reads until the drill's end of the pipe is closed, which needs the parent's own copy of that
  // end closed first. It comes before waitpid because a drill blocked on a full pipe would never
  // exit.
  for (ssize_t got; (got = ::read(toParent[0], chunk, sizeof chunk)) > 0;)
    said.append(chunk, static_cast<std::size_t>(got));
  ::close(toParent[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(drill, &status, 0), drill);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(refused.load(), 0);

  const JournalSeen seen = scanJournal(journal());
  EXPECT_TRUE(seen.faults.empty());
  std::size_t fromDesks = 0, fromBrowsers = 0;
  // rfind with position 0 tests for a prefix. The conditional picks which counter to raise, so
  // whatever doesn't start with "desktop " counts as a browser's.
  for (const kit::TestResult& test : seen.tests)
    (test.where.rfind("desktop ", 0) == 0 ? fromDesks : fromBrowsers) += 1;
  std::size_t savedByDrill = 0;
  for (std::size_t at = 0; (at = said.find("saved ", at)) != std::string::npos; at += 6)
    ++savedByDrill;
  // The drill must report 12 saves. With 6 * 8 = 48 from the browsers that makes the 60 tests, and
  // 2 desk pupils plus 6 browser pupils make the 8 records, that the rebuild names below.
  EXPECT_EQ(savedByDrill, 3u * 2u * 2u);
  EXPECT_EQ(fromDesks, savedByDrill);
  EXPECT_EQ(fromBrowsers, static_cast<std::size_t>(kPupils * kSaves));

  // Deleted, and made again from the journal.
  const std::string before = fileBytes(records());
  std::filesystem::remove(records());
  // Pointing both configuration variables into the temporary folder keeps the settings of whoever
  // runs the test out of the result.
  const std::string config = (folder_.path() / "config").string();
  const std::string launcher = "XDG_CONFIG_HOME=" + config + " XDG_CONFIG_DIRS=" + config + " " +
                               FRACTIONS_LAUNCHER_PATH + " --data " + data().string();
  const std::string rebuilt = commandOutput(launcher + " --rebuild-records", status);
  EXPECT_EQ(status, 0) << rebuilt;
  EXPECT_NE(rebuilt.find("8 records from 60 tests"), std::string::npos) << rebuilt;
  EXPECT_EQ(fileBytes(records()), before);
  // The record file had been deleted, so the rebuild had nothing to set aside.
  EXPECT_FALSE(std::filesystem::exists(data() / "students.rec.old"));

  // A record that no longer says what the journal does is named by the
  // report; the rebuild puts it right and keeps the file it replaced.
  std::string changed = before;
  // Overwrites four bytes at offset 38 with four others. The length stays the same, so everything
  // behind them keeps its place and just one student differs.
  changed.replace(22 + 16, 4, "0101");
  std::ofstream(records(), std::ios::binary | std::ios::trunc) << changed;
  const std::string report = commandOutput(launcher + " --report 2>&1", status);
  EXPECT_NE(status, 0);
  EXPECT_NE(report.find("The record file and results.log disagree (1 student)"), std::string::npos)
      << report;
  commandOutput(launcher + " --rebuild-records", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fileBytes(records()), before);
  EXPECT_EQ(fileBytes(data() / "students.rec.old"), changed);
  // The shell prints the launcher's exit status, the only output left after the redirections.
  // status itself would be that of echo.
  EXPECT_EQ(commandOutput(launcher + " --report >/dev/null 2>&1; echo $?", status), "0\n");
}

// The class report on paper: the worksheets' PDF code draws it on the paper
// asked for, with each pupil's latest test, a bar of it and the weeks.
TEST_F(JournalCalls, theReportAsAPdfHasTheTableTheBarsAndTheWeeksOnTheChosenPaper) {
  ASSERT_TRUE(printer_test::pdftotextAvailable());
  // The + binds tighter than <<, so both records are joined and then written. They agree with the
  // journal written next, since a report on files that disagree ends with an error.
  std::ofstream(records(), std::ios::binary)
      << recordOf("1001", "ANN", 10, 9) + recordOf("1002", "BEA", 10, 4);
  std::ofstream(journal(), std::ios::binary)
      << std::string(kit::kJournalHeader) +
             lineOf("2027-01-05T09:00:00+01:00", 1, "1001", "ANN", 10, 9) +
             lineOf("2027-01-13T09:00:00+01:00", 2, "1002", "BEA", 10, 4);
  const std::string config = (folder_.path() / "config").string();
  const std::filesystem::path pdf = folder_.path() / "class report.pdf";
  int status = -1;
  // The PDF's path is quoted for the shell because its name has a space in it.
  const std::string said = commandOutput(
      "XDG_CONFIG_HOME=" + config + " XDG_CONFIG_DIRS=" + config + " " + FRACTIONS_LAUNCHER_PATH +
          " --data " + data().string() + " --paper a4 --report --pdf '" + pdf.string() + "'",
      status);
  ASSERT_EQ(status, 0) << said;
  const auto pages = printer_test::readPdf(pdf);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 1u);
  // A4 is 210 mm or 595.3 points wide and US Letter 612, so half a point of tolerance still tells
  // them apart.
  EXPECT_NEAR(pages->front().width, 595.3, 0.5) << "A4";
  std::vector<std::string> lines;
  // Puts the words back together by line number, with one space between them. However wide a gap
  // is on paper, it comes out as a single space, which is why the unfilled part of a bar is one
  // space in the text expected below.
  for (const printer_test::Word& word : pages->front().words) {
    if (lines.size() <= static_cast<std::size_t>(word.line)) lines.resize(word.line + 1);
    lines[word.line] += (lines[word.line].empty() ? "" : " ") + word.text;
  }
  const auto has = [&lines](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&text](const std::string& line) { return line == text; });
  };
  EXPECT_TRUE(has("1001 ANN 10 9 90 2027-01-05 1")) << testing::PrintToString(lines);
  EXPECT_TRUE(has("1002 BEA 10 4 40 2027-01-13 1")) << testing::PrintToString(lines);
  EXPECT_TRUE(has("1001 ANN |###################### | 90%")) << testing::PrintToString(lines);
  // Weeks are named by their Monday: 5 January 2027 is a Tuesday and belongs to the 4th, 13
  // January is a Wednesday and belongs to the 11th.
  EXPECT_TRUE(has("Week of 2027-01-04 1")) << testing::PrintToString(lines);
  EXPECT_TRUE(has("Week of 2027-01-11 1")) << testing::PrintToString(lines);
}

}  // namespace
