// A school on one server: `fractions school` setting it up, and the server
// keeping each class to its own pupils and teachers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/journal.h"
#include "tests/machine.h"
#include "tests/server/server_process.h"
#include "tests/server/store_under_test.h"

namespace {

using server_test::commandOutput;
using server_test::fileBytes;
using server_test::PageClient;
using server_test::recordOf;
using server_test::ServerProcess;
using server_test::StoreKind;

// Each test runs against a school's folder and against a database.
class School : public testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    if (const std::optional<std::string> why = server_test::storeMissing(GetParam()))
      GTEST_SKIP() << *why;
  }

  bool folders() const { return GetParam() == StoreKind::Folders; }
  std::filesystem::path school() const { return folder_.path() / "school"; }
  // What a server or `fractions school` is given to use the test's store.
  std::vector<std::string> store() const {
    return server_test::storeArguments(GetParam(), folder_.path());
  }

  // `fractions school` on the test's store with `words`, and `input` on its
  // standard input; its exit status, with what it said in `said`.
  int command(const std::string& words, std::string& said, const std::string& input = "") {
    return server_test::schoolCommand(GetParam(), folder_.path(), words, said, input);
  }
  int command(const std::string& words, const std::string& input = "") {
    std::string said;
    const int status = command(words, said, input);
    EXPECT_EQ(status, 0) << words << ": " << said;
    return status;
  }

  testing_machine::TempFolder folder_;
};

TEST_P(School, theCommandsKeepTheSchoolInItsThreeFilesAndRefuseWhatCannotBe) {
  const std::filesystem::path lab = folder_.path() / "lab" / "class7c";
  command("add-class 7b --name 'Year 7 Blue'");
  command("add-class 8A");
  command(folders() ? "add-class 7C --folder " + lab.string() : "add-class 7C");
  command("add-teacher 'Ann Lee'");
  command("add-teacher Tech --admin");
  command("assign 'ann lee' 7B");
  command("set-password 'Ann Lee'", "chalk and slate");

  if (folders()) {
    EXPECT_EQ(fileBytes(school() / "school-classes"),
              "# fractions school classes 1\n7B\t7B\tYear 7 Blue\n8A\t8A\t8A\n7C\t" + lab.string() +
                  "\t7C\n");
    EXPECT_EQ(fileBytes(school() / "school-assignments"),
              "# fractions school assignments 1\nAnn Lee\t7B\n");
    const std::string teachers = fileBytes(school() / "school-teachers");
    EXPECT_EQ(teachers.rfind("# fractions school teachers 1\nAnn Lee\tteacher\t$argon2id$", 0), 0u)
        << teachers;
    EXPECT_NE(teachers.find("\nTech\tadmin\t-\n"), std::string::npos) << teachers;
    EXPECT_EQ(teachers.find("chalk"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat((school() / "school-teachers").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    for (const auto& folder : {school() / "7B", school() / "8A", lab})
      EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
  }

  std::string listed;
  ASSERT_EQ(command("list", listed), 0) << listed;
  for (const char* shown :
       {"7B\tYear 7 Blue\t7B\tAnn Lee", "8A\t8A\t8A\t(no teacher)",
        "Ann Lee\tteacher\tpassword set\t7B", "Tech\tadministrator\tno password yet\tevery class"})
    EXPECT_NE(listed.find(shown), std::string::npos) << shown << " in " << listed;

  struct Refused {
    std::string words;
    int status;
    const char* said;
  };
  // What the school holds, to find it unchanged: its files, or as listed.
  const auto holds = [&] {
    if (folders()) return fileBytes(school() / "school-classes");
    std::string now;
    command("list", now);
    return now;
  };
  const std::string before = holds();
  std::vector<Refused> refusals = {
      {"add-class 7B", 1, "has a class 7B"},
      {"add-class 7-B", 1, "letters and digits"},
      {"add-class 9Y --folder \"$(printf 'lab\\tx')\"", 1, "no control character"},
      {"add-teacher 'ann lee'", 1, "has a teacher ann lee"},
      {"assign Nobody 7B", 1, "no teacher Nobody"},
      {"assign 'Ann Lee' 9Z", 1, "no class 9Z"},
      {"set-password Nobody", 1, "no teacher Nobody"},
      {"set-password Tech", 1, "shorter than 8"},
      {"add-class", 2, "needs a class code"},
      {"remove-class 7B", 2, "no command is called remove-class"},
      {"", 2, "which command?"},
  };
  // Two classes in one folder: a database's classes have none.
  if (folders())
    refusals.push_back({"add-class 9Z --folder " + lab.string(), 1, "the class 7C keeps"});
  for (const Refused& refused : refusals) {
    std::string said;
    EXPECT_EQ(command(refused.words, said, "short"), refused.status) << refused.words << said;
    EXPECT_NE(said.find(refused.said), std::string::npos) << refused.words << ": " << said;
  }
  EXPECT_EQ(holds(), before);
}

TEST_P(School, theSchoolFolderComesFromTheServersSettingsWithoutSchool) {
  const std::filesystem::path settings = folder_.path() / "server";
  std::ofstream(settings) << (folders() ? "school = school" : "database = " + store().at(1))
                          << "\nlisten = 127.0.0.1:0\n";
  int status = -1;
  const std::string launcher =
      "XDG_CONFIG_HOME=" + (folder_.path() / "config").string() + " " + FRACTIONS_LAUNCHER_PATH;
  const std::string said = commandOutput(
      launcher + " school --settings " + settings.string() + " add-class 7B 2>&1", status);
  EXPECT_EQ(status, 0) << said;
  if (folders()) {
    EXPECT_TRUE(std::filesystem::is_directory(folder_.path() / "school" / "7B"));
  }
  std::string listed;
  ASSERT_EQ(command("list", listed), 0) << listed;
  EXPECT_NE(listed.find("  7B\t7B\t"), std::string::npos) << listed;
  const std::string without = commandOutput(
      launcher + " school --settings " + (folder_.path() / "none").string() + " list 2>&1", status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(without.find("no school folder"), std::string::npos) << without;
}

// Two classes, a teacher of each, and the administrator, on one server.
class SchoolServer : public School {
 protected:
  void SetUp() override {
    School::SetUp();
    if (IsSkipped()) return;
    command("add-class 7A");
    command("add-class 7B");
    command("add-teacher Ann");
    command("add-teacher Bob");
    command("add-teacher Tech --admin");
    // A desktop lab's class folder, already in use, as a class of the school
    // (a database keeps that class as it keeps every other).
    std::filesystem::create_directories(lab());
    command(folders() ? "add-class 7L --folder " + lab().string() : "add-class 7L");
    command("assign Ann 7A");
    command("assign Bob 7B");
    for (const char* teacher : {"Ann", "Bob", "Tech"})
      command(std::string("set-password ") + teacher, "chalk and slate");
    std::vector<std::string> arguments = store();
    arguments.insert(arguments.end(), {"--listen", "127.0.0.1:0"});
    server_ = std::make_unique<ServerProcess>(arguments);
    ASSERT_TRUE(server_->listening()) << server_->said();
    // Each class's first pupil, saved as a browser saves them.
    for (const auto& [prefix, record] : {std::pair{"/c/7A", recordOf("1001", "ANN", 10, 9)},
                                         std::pair{"/c/7B", recordOf("2002", "BEA", 4, 1)}}) {
      PageClient pupil(server_->port(), prefix);
      ASSERT_EQ(pupil.signIn(record.substr(0, 4), record.substr(15, 3))->status, 200);
      ASSERT_EQ(pupil.putRecord(1, record)->status, 200) << prefix;
    }
  }

  // The record file of the class at `prefix`, as its pupil `key` `name` sees it.
  std::string recordsSeenIn(const std::string& prefix, const std::string& key,
                            const std::string& name) {
    PageClient pupil(server_->port(), prefix);
    EXPECT_EQ(pupil.signIn(key, name)->status, 200);
    const auto seen = pupil.records();
    return seen ? seen->body : "";
  }

  // A teacher's cookie, signed in by name.
  httplib::Headers teacher(const std::string& name) {
    PageClient client(server_->port());
    const auto signedIn =
        client.http().Post("/api/teacher/sign-in", client.headers(),
                           httplib::Params{{"name", name}, {"password", "chalk and slate"}});
    EXPECT_EQ(signedIn->status, 200) << name << ": " << signedIn->body;
    const std::string set = signedIn->get_header_value("Set-Cookie");
    return {{"X-Fractions", "1"}, {"Cookie", set.substr(0, set.find(';'))}};
  }

  std::filesystem::path lab() const { return folder_.path() / "lab" / "class7l"; }

  std::unique_ptr<ServerProcess> server_;
};

TEST_P(SchoolServer, aTeachersPasswordIsTheirOwnAndAnUnknownNameIsRefusedLikeAWrongPassword) {
  PageClient browser(server_->port());
  const auto signIn = [&](const std::string& name, const std::string& password) {
    return browser.http().Post("/api/teacher/sign-in", browser.headers(),
                               httplib::Params{{"name", name}, {"password", password}});
  };
  const auto wrong = signIn("Ann", "not her password");
  const auto nobody = signIn("Nobody", "chalk and slate");
  EXPECT_EQ(wrong->status, 403);
  EXPECT_EQ(nobody->status, 403);
  EXPECT_EQ(wrong->body, nobody->body);
  EXPECT_FALSE(nobody->has_header("Set-Cookie"));
  EXPECT_EQ(browser.http()
                .Post("/api/teacher/sign-in", browser.headers(),
                      httplib::Params{{"password", "chalk and slate"}})
                ->status,
            400);
}

TEST_P(SchoolServer, theSchoolListsItsClassesAndAClassCodeLeadsToItsPage) {
  PageClient browser(server_->port());
  const auto listed = browser.http().Get("/api/school");
  ASSERT_EQ(listed->status, 200);
  EXPECT_EQ(listed->body,
            "{\"school\":true,\"classes\":[{\"code\":\"7A\",\"name\":\"7A\"},"
            "{\"code\":\"7B\",\"name\":\"7B\"},{\"code\":\"7L\",\"name\":\"7L\"}]}");
  const auto bare = browser.http().Get("/c/7b");
  EXPECT_EQ(bare->status, 308);
  EXPECT_EQ(bare->get_header_value("Location"), "/c/7B/");
  EXPECT_EQ(browser.http().Get("/c/9Z/")->status, 404);
  EXPECT_EQ(browser.http().Get("/c/../api/school")->status, 404);
  const auto info = browser.http().Get("/c/7B/api/class");
  EXPECT_NE(info->body.find("\"class\":\"7B\""), std::string::npos) << info->body;

  // A class added while the server runs is served at once.
  command("add-class 9C");
  EXPECT_NE(browser.http().Get("/api/school")->body.find("9C"), std::string::npos);
  EXPECT_EQ(browser.http().Get("/c/9C/api/class")->status, 200);
}

// Guessing one teacher's password from many addresses uses up that
// account's tries, never another's.
TEST_P(SchoolServer, guessesAtOneTeachersPasswordKeepNoOtherTeacherOut) {
  const auto signIn = [&](const std::string& from, const std::string& fields) {
    return server_test::teacherSignInFrom(from, server_->port(), fields);
  };
  int slowed = 0;
  for (int address = 2; address <= 13 && slowed == 0; ++address)
    slowed = signIn("127.0.0." + std::to_string(address),
                    "name=Ann&password=guess" + std::to_string(address)) == 429;
  EXPECT_EQ(slowed, 1) << "the account's tries are bounded";
  EXPECT_EQ(signIn("127.0.0.20", "name=Ann&password=chalk+and+slate"), 429);
  EXPECT_EQ(signIn("127.0.0.21", "name=Bob&password=chalk+and+slate"), 200);
}

// Every route of a class that reads or writes it, as its address under the
// class's prefix, with a body it takes.
struct ClassRoute {
  const char* method;
  const char* path;
  bool teachers;  // a teacher's route, else a pupil's
};
const ClassRoute kClassRoutes[] = {
    {"GET", "/api/records", false},
    {"PUT", "/api/records/1", false},
    {"PUT", "/api/user.dat", false},
    {"POST", "/api/results", false},
    {"GET", "/api/teacher/report", true},
    {"GET", "/api/teacher/report.csv", true},
    {"GET", "/api/teacher/history.csv", true},
    {"GET", "/api/teacher/report.pdf", true},
    {"GET", "/api/teacher/report-a4.pdf", true},
    {"POST", "/api/teacher/tests", true},
};

httplib::Result call(httplib::Client& http, const ClassRoute& route, const std::string& prefix,
                     const httplib::Headers& headers) {
  const std::string path = prefix + route.path;
  const std::string method = route.method;
  if (method == "GET") return http.Get(path.c_str(), headers);
  if (method == "PUT")
    return http.Put(path.c_str(), headers, recordOf("1001", "ANN"), "application/octet-stream");
  return http.Post(path.c_str(), headers, "key=1001&name=ANN", "application/x-www-form-urlencoded");
}

TEST_P(SchoolServer, aTeacherReadsTheirOwnClassesAndIsRefusedEveryRouteOfAnother) {
  const httplib::Headers ann = teacher("Ann");
  const httplib::Headers tech = teacher("Tech");
  PageClient browser(server_->port());
  for (const ClassRoute& route : kClassRoutes) {
    // A pupil's route is no teacher's; a teacher's route of another class is refused.
    const int refused = route.teachers ? 403 : 401;
    EXPECT_EQ(call(browser.http(), route, "/c/7B", ann)->status, refused) << route.path;
    // Nor by the class's code as typed, nor at the school's own addresses.
    EXPECT_EQ(call(browser.http(), route, "/c/7b", ann)->status, refused) << route.path;
    EXPECT_EQ(call(browser.http(), route, "", ann)->status, 404) << route.path;
    if (!route.teachers) continue;
    EXPECT_EQ(call(browser.http(), route, "/c/7A", ann)->status, 200) << route.path;
    EXPECT_EQ(call(browser.http(), route, "/c/7B", tech)->status, 200) << route.path;
  }
  const auto own = browser.http().Get("/c/7A/api/teacher/report", ann);
  EXPECT_NE(own->body.find("\"name\":\"ANN\""), std::string::npos) << own->body;
  EXPECT_EQ(own->body.find("BEA"), std::string::npos) << own->body;
  const auto other = browser.http().Get("/c/7B/api/teacher/report", tech);
  EXPECT_NE(other->body.find("\"name\":\"BEA\""), std::string::npos) << other->body;

  const auto annsClasses = browser.http().Get("/api/teacher/classes", ann);
  ASSERT_EQ(annsClasses->status, 200);
  EXPECT_NE(annsClasses->body.find("\"code\":\"7A\""), std::string::npos) << annsClasses->body;
  EXPECT_EQ(annsClasses->body.find("7B"), std::string::npos) << annsClasses->body;
  EXPECT_EQ(annsClasses->body.find("\"teachers\""), std::string::npos) << annsClasses->body;
  const auto everyClass = browser.http().Get("/api/teacher/classes", tech);
  for (const char* shown : {"\"code\":\"7A\"", "\"code\":\"7B\"", "\"name\":\"Bob\""})
    EXPECT_NE(everyClass->body.find(shown), std::string::npos) << shown << everyClass->body;
}

TEST_P(SchoolServer, aPupilSignsInToOneClassAndItsSessionOpensNoOther) {
  PageClient pupil(server_->port(), "/c/7A");
  const auto signedIn = pupil.signIn("1001", "ANN");
  ASSERT_EQ(signedIn->status, 200);
  EXPECT_NE(signedIn->get_header_value("Set-Cookie").find("Path=/c/7A/"), std::string::npos);
  EXPECT_EQ(pupil.records()->status, 200);
  for (const ClassRoute& route : kClassRoutes) {
    EXPECT_EQ(call(pupil.http(), route, "/c/7B", pupil.headers())->status, 401) << route.path;
    EXPECT_EQ(call(pupil.http(), route, "", pupil.headers())->status, 404) << route.path;
  }
  if (folders()) {
    EXPECT_EQ(fileBytes(school() / "7B" / "students.rec"), recordOf("2002", "BEA", 4, 1));
  }
  EXPECT_EQ(recordsSeenIn("/c/7B", "2002", "BEA"), recordOf("2002", "BEA", 4, 1));
}

// The lab's drills and the class's browser pupils at once, in the one
// folder: one journal of every test, from which the record file is made again
// as it stands, and no other class touched.
TEST_P(SchoolServer, aLabFolderAddedAsAClassIsWrittenByItsDesktopDrillsAndBrowsersUnderOneLock) {
  if (!folders()) GTEST_SKIP() << "a database's class has no folder for a lab's drills";
  constexpr int kPupils = 6;
  constexpr int kSaves = 6;
  int toParent[2];
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t drill = ::fork();
  if (drill == 0) {
    ::dup2(toParent[1], 1);
    const std::string folder = lab().string();
    ::execl(RECORDS_WORKER_PATH, RECORDS_WORKER_PATH, "--data", folder.c_str(), "students.rec", "3",
            "2", "7", "9001", "DESK", "9002", "LAB", static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(toParent[1]);
  std::vector<std::thread> pupils;
  std::atomic<int> refused{0};
  for (int p = 0; p < kPupils; ++p) {
    pupils.emplace_back([&, p] {
      PageClient browser(server_->port(), "/c/7l");
      const std::string key = std::to_string(1000 + p);
      if (browser.signIn(key, "P")->status != 200) ++refused;
      for (int save = 1; save <= kSaves; ++save) {
        const std::string id = std::to_string(p * 100 + save);
        const auto answer = browser.postResult(kit::journalLine(
            {"2027-01-02T09:0" + std::to_string(save) + ":00Z",
             std::string(32 - id.size(), 'a') + id, key, "P", 10, save, "browser"}));
        if (!answer || answer->status != 200) ++refused;
      }
    });
  }
  for (std::thread& pupil : pupils) pupil.join();
  std::string said;
  char chunk[4096];
  for (ssize_t got; (got = ::read(toParent[0], chunk, sizeof chunk)) > 0;)
    said.append(chunk, static_cast<std::size_t>(got));
  ::close(toParent[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(drill, &status, 0), drill);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(refused.load(), 0);

  const std::string journal = fileBytes(lab() / "results.log");
  EXPECT_EQ(server_test::count(journal, "\tbrowser\n"), kPupils * kSaves);
  EXPECT_EQ(server_test::count(journal, "\tdesktop "), server_test::count(said, "saved "));
  EXPECT_EQ(server_test::count(said, "saved "), 3 * 2 * 2);
  const std::string before = fileBytes(lab() / "students.rec");
  EXPECT_EQ(before.size(), 54u * (2 + kPupils));
  std::filesystem::remove(lab() / "students.rec");
  const std::string config = (folder_.path() / "config").string();
  commandOutput("XDG_CONFIG_HOME=" + config + " XDG_CONFIG_DIRS=" + config + " " +
                    FRACTIONS_LAUNCHER_PATH + " --data " + lab().string() + " --rebuild-records",
                status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fileBytes(lab() / "students.rec"), before);
  EXPECT_EQ(fileBytes(school() / "7A" / "students.rec"), recordOf("1001", "ANN", 10, 9));
  EXPECT_FALSE(std::filesystem::exists(school() / "7A" / "results.log"));
}

// A lab's share not mounted: the class is out of reach, its folder is not
// made where the share belongs, and every other class goes on.
TEST_P(SchoolServer, aClassWhoseFolderIsAwayIsRefusedAloneAndItsFolderIsNotMade) {
  if (!folders()) GTEST_SKIP() << "a database's class has no folder to go away";
  std::filesystem::remove_all(lab());
  PageClient away(server_->port(), "/c/7L");
  ASSERT_EQ(away.signIn("1001", "ANN")->status, 200);
  const auto refused = away.records();
  EXPECT_EQ(refused->status, 503);
  EXPECT_NE(refused->body.find("7L cannot be reached"), std::string::npos) << refused->body;
  EXPECT_FALSE(std::filesystem::exists(lab()));
  PageClient there(server_->port(), "/c/7A");
  ASSERT_EQ(there.signIn("1001", "ANN")->status, 200);
  EXPECT_EQ(there.records()->status, 200);

  // Mounted again: served from its first call after.
  std::filesystem::create_directories(lab());
  EXPECT_EQ(away.records()->status, 200);
}

// The school's book is read again as it changes: a teacher moved to
// another class while signed in reads that one from their next call on.
TEST_P(SchoolServer, aSignedInTeachersClassesAreThoseTheSchoolsFilesSayNow) {
  const httplib::Headers ann = teacher("Ann");
  PageClient browser(server_->port());
  EXPECT_EQ(browser.http().Get("/c/7A/api/teacher/report", ann)->status, 200);
  EXPECT_EQ(browser.http().Get("/c/7B/api/teacher/report", ann)->status, 403);
  if (folders()) {
    std::ofstream(school() / "school-assignments", std::ios::trunc)
        << "# fractions school assignments 1\nAnn\t7B\nBob\t7B\n";
    EXPECT_EQ(browser.http().Get("/c/7A/api/teacher/report", ann)->status, 403);
  } else {
    // No command takes a class from a teacher: she is given another.
    command("assign Ann 7B");
  }
  EXPECT_EQ(browser.http().Get("/c/7B/api/teacher/report", ann)->status, 200);
}

// A class's pupils saving at once, some tests sent again from an outbox:
// each test is kept once, each pupil's record holds their latest, the
// teacher's report and history say so, and the other class is not touched.
TEST_P(SchoolServer, aClassSavingAtOnceKeepsEachTestOnceAndTheTeachersReportShowsTheLatest) {
  constexpr int kPupils = 12;
  constexpr int kSaves = 3;
  std::vector<std::thread> pupils;
  std::atomic<int> refused{0};
  for (int p = 0; p < kPupils; ++p) {
    pupils.emplace_back([&, p] {
      PageClient browser(server_->port(), "/c/7A");
      const std::string key = std::to_string(3000 + p);
      if (browser.signIn(key, "P")->status != 200) ++refused;
      for (int save = 1; save <= kSaves; ++save) {
        const std::string id = std::to_string(p * 100 + save);
        const std::string line = kit::journalLine(
            {"2027-01-04T09:0" + std::to_string(save) + ":00Z",
             std::string(32 - id.size(), 'b') + id, key, "P", 10, save, "browser"});
        // The first sent twice, as an outbox does when its answer was lost.
        for (int sent = 0; sent < (save == 1 ? 2 : 1); ++sent) {
          const auto answer = browser.postResult(line);
          if (!answer || answer->status != 200) ++refused;
        }
      }
    });
  }
  for (std::thread& pupil : pupils) pupil.join();
  EXPECT_EQ(refused.load(), 0);

  const httplib::Headers ann = teacher("Ann");
  PageClient browser(server_->port());
  const auto history = browser.http().Get("/c/7A/api/teacher/history.csv", ann);
  ASSERT_EQ(history->status, 200);
  EXPECT_EQ(server_test::count(history->body, "\r\n"), 1 + kPupils * kSaves) << history->body;
  const auto report = browser.http().Get("/c/7A/api/teacher/report", ann);
  ASSERT_EQ(report->status, 200);
  EXPECT_EQ(server_test::count(report->body, "\"tests\":3,"), kPupils) << report->body;
  EXPECT_EQ(server_test::count(report->body, "{\"tries\":10,\"right\":3,"), kPupils)
      << report->body;
  EXPECT_NE(report->body.find("\"name\":\"ANN\""), std::string::npos) << report->body;
  const std::string seen = recordsSeenIn("/c/7A", "3005", "P");
  EXPECT_EQ(seen.size(), 54u * (1 + kPupils));
  EXPECT_NE(seen.find(recordOf("3005", "P", 10, 3)), std::string::npos);
  EXPECT_EQ(recordsSeenIn("/c/7B", "2002", "BEA"), recordOf("2002", "BEA", 4, 1));
}

// Wrong passwords from one address are slowed, whichever server of the
// store took them; the browser the teacher signed in on before is counted
// by its own token, so a guesser behind her address never keeps her out.
TEST_P(SchoolServer, wrongPasswordsAreSlowedButTheTeachersOwnBrowserSignsInStill) {
  PageClient browser(server_->port());
  const auto signIn = [&](const httplib::Headers& headers, const std::string& password) {
    return browser.http().Post("/api/teacher/sign-in", headers,
                               httplib::Params{{"name", "Ann"}, {"password", password}});
  };
  const auto first = signIn(browser.headers(), "chalk and slate");
  ASSERT_EQ(first->status, 200) << first->body;
  std::string device;
  for (std::size_t i = 0; i < first->get_header_value_count("Set-Cookie"); ++i) {
    const std::string cookie = first->get_header_value("Set-Cookie", i);
    if (cookie.starts_with("fractions-device=")) device = cookie.substr(0, cookie.find(';'));
  }
  ASSERT_FALSE(device.empty());

  for (int attempt = 1; attempt <= 3; ++attempt)
    EXPECT_EQ(signIn(browser.headers(), "not her password")->status, 403) << attempt;
  const auto slowed = signIn(browser.headers(), "chalk and slate");
  EXPECT_EQ(slowed->status, 429) << slowed->body;
  EXPECT_GE(std::stoi(slowed->get_header_value("Retry-After", 0)), 1);
  EXPECT_EQ(signIn(browser.headers({{"Cookie", device}}), "chalk and slate")->status, 200);
}

INSTANTIATE_TEST_SUITE_P(Stores, School, testing::Values(StoreKind::Folders, StoreKind::Database),
                         server_test::storeName);
INSTANTIATE_TEST_SUITE_P(Stores, SchoolServer,
                         testing::Values(StoreKind::Folders, StoreKind::Database),
                         server_test::storeName);

}  // namespace
