// A school moved out of a store into a school folder and back in, through
// nothing but the Store interface: against a store kept in memory here, so
// that what the moving does is tested apart from any store's own faults.
#include "server/moving.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/journal.h"
#include "kit/record_layout.h"
#include "platform/data_folder.h"
#include "server/pg_store.h"
#include "server/school.h"
#include "tests/machine.h"
#include "tests/server/test_postgres.h"

namespace {

using server::ClassFiles;
using server::SchoolBook;

class NoSessions : public server::SessionStore {
 public:
  std::string open(server::Session, std::chrono::seconds) override { return ""; }
  std::optional<server::Session> find(const std::string&) override { return std::nullopt; }
  void close(const std::string&) override {}
};

class NoGate : public server::GateMemory {
 public:
  bool knowsDevice(const std::string&) override { return false; }
  void rememberDevice(const std::string&, std::size_t) override {}
  Failures failuresOf(const std::string&) override { return {}; }
  bool roomFor(std::size_t, const std::function<bool(const Failures&)>&) override { return true; }
  void countFailure(const std::string&, Clock::time_point) override {}
  void forgive(const std::string&) override {}
  int takeTry(const std::string&, Clock::time_point, int, int) override { return 0; }
};

// When the store in memory says it wrote a class's files.
constexpr std::time_t kWritten = 1'700'000'000;

// A class's files as bytes in memory; a write can be made to fail.
class MemoryClass : public server::ClassStore {
 public:
  server::Outcome viewFor(const server::Pupil*, std::string&) override { return {501, ""}; }
  server::Outcome writeRecord(const server::Pupil&, long, std::string_view) override {
    return {501, ""};
  }
  server::Outcome keepResult(const server::Pupil&, std::string_view) override { return {501, ""}; }
  server::Outcome writeUserFile(const server::Pupil&, std::string_view) override {
    return {501, ""};
  }
  platform::Result<ClassFiles> files() override { return held; }
  platform::Result<void> replaceFiles(const ClassFiles& given) override {
    if (refuseWrites) return platform::fail("the disk is full");
    if (throwsOnWrite) throw std::runtime_error("the connection was closed");
    held.records = given.records;
    held.journal = given.journal;
    held.userFile = given.userFile;
    // The store's own times, as any store's: those given are not taken.
    held.recordsChanged = given.records ? kWritten : 0;
    held.journalChanged = given.journal ? kWritten : 0;
    return {};
  }

  ClassFiles held;
  bool refuseWrites = false;
  bool throwsOnWrite = false;
};

// The smallest store: a book and its classes' files in memory.
class MemoryStore : public server::Store {
 public:
  std::string description() const override { return "the store in memory"; }
  std::shared_ptr<const SchoolBook> book() override { return std::make_shared<SchoolBook>(held); }
  platform::Result<void> changeBook(
      const std::function<platform::Result<void>(SchoolBook&)>& change) override {
    if (!away.empty()) return platform::fail(away);
    SchoolBook changed = held;
    if (platform::Result<void> done = change(changed); !done) return done;
    held = std::move(changed);
    return {};
  }
  server::ClassStore* classOf(const std::string& code, std::string& why) override {
    if (!away.empty()) {
      why = away;
      return nullptr;
    }
    if (held.findClass(code) == nullptr) return nullptr;
    if (unreachable.count(code) != 0) {
      why = "its folder is not mounted";
      return nullptr;
    }
    return &classes[code];
  }
  server::SessionStore& sessions() override { return sessions_; }
  server::GateMemory& gate() override { return gate_; }

  SchoolBook held;
  std::map<std::string, MemoryClass> classes;
  std::set<std::string> unreachable;
  std::string away;  // every call refused with this, as a database gone away

 private:
  NoSessions sessions_;
  NoGate gate_;
};

std::string journalOf(const std::vector<kit::TestResult>& results) {
  std::string text = kit::kJournalHeader;
  for (const kit::TestResult& each : results) text += kit::journalLine(each);
  return text;
}

const std::string kAnnsTest =
    kit::journalLine({"2027-01-02T16:20:05.123+01:00", "0123456789abcdef0123456789abcdef", "1001",
                      "ANN", 10, 9, "browser"});
const std::string kBensTest =
    kit::journalLine({"2027-01-02T16:25:00.000+01:00", "fedcba9876543210fedcba9876543210", "1002",
                      "BEN", 10, 7, "desktop pupil@lab1"});

// A record of `kit::kRecordLength` bytes: its key, name and progress
// columns, code page 437 letters included.
std::string recordOf(const std::string& key, const std::string& name) {
  std::string record = key;
  record.resize(kit::kKeyWidth, ' ');
  record += name;
  record.resize(kit::kKeyWidth + kit::kNameWidth, ' ');
  record += "0009\x81\x94\x84" + std::string(kit::kProgressDigits - 7, '0');
  return record;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every file under `folder`, by its path from there, with its bytes.
std::map<std::string, std::string> treeOf(const std::filesystem::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    tree[name] = entry.is_directory() ? "(folder)" : readFile(entry.path());
  }
  return tree;
}

class Moving : public testing::Test {
 protected:
  std::filesystem::path at(const std::string& name) const { return folder_.path() / name; }

  // A school of three classes as `fractions school` and a term's tests
  // leave it: one class with all its files, one a lab's folder elsewhere,
  // one with none yet; an administrator with a password, a teacher without.
  std::filesystem::path schoolFolder() {
    const std::filesystem::path school = at("old");
    std::filesystem::create_directories(school / "7B");
    std::filesystem::create_directories(school / "8A");
    std::filesystem::create_directories(at("lab"));
    SchoolBook book;
    book.classes = {{"7B", "7B", "Year 7 B"}, {"LAB", at("lab"), "The lab"}, {"8A", "8A", "8A"}};
    book.teachers = {{"Ann Smith", true, "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA"},
                     {"Bo", false, ""}};
    book.assignments = {{"Bo", "8A"}, {"Bo", "7B"}};
    EXPECT_EQ(server::writeSchool(school, book), "");
    writeFile(school / "7B" / platform::kRecordFileName,
              recordOf("1001", "ANN") + recordOf("1002", "BEN"));
    writeFile(school / "7B" / platform::kJournalFileName, journalOf({}) + kAnnsTest + kBensTest);
    writeFile(school / "7B" / platform::kUserFileName, "1002\r\nBEN\r\n");
    writeFile(at("lab") / platform::kRecordFileName, recordOf("2001", "CY"));
    return school;
  }

  int run(const std::string& command, const std::vector<std::string>& words, std::string& said) {
    testing::internal::CaptureStderr();
    const int status = server::movingMain(store_, command, words);
    said = testing::internal::GetCapturedStderr();
    return status;
  }

  testing_machine::TempFolder folder_;
  MemoryStore store_;
};

TEST_F(Moving, aSchoolImportedAndExportedAgainIsTheSameBytesInTheSameOrder) {
  const std::filesystem::path school = schoolFolder();
  std::string said;
  ASSERT_EQ(run("import", {school.string()}, said), 0) << said;
  EXPECT_NE(said.find("imported 3 classes, 2 teachers and 2 assignments"), std::string::npos)
      << said;

  ASSERT_EQ(store_.held.classes.size(), 3u);
  EXPECT_EQ(store_.held.classes[1].code, "LAB");
  EXPECT_EQ(store_.held.classes[1].name, "The lab");
  EXPECT_EQ(store_.held.teachers[0].hash, "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
  EXPECT_TRUE(store_.held.teachers[0].admin);
  EXPECT_FALSE(store_.classes["8A"].held.records.has_value());

  ASSERT_EQ(run("export", {at("new").string()}, said), 0) << said;
  // The lab's folder comes into the school, under its code; all else is
  // the school as it was, byte for byte.
  std::map<std::string, std::string> before = treeOf(school);
  before["LAB"] = "(folder)";
  before["LAB/students.rec"] = recordOf("2001", "CY");
  const std::string classes = before["school-classes"];
  before["school-classes"].replace(classes.find(at("lab").string()), at("lab").string().size(),
                                   "LAB");
  EXPECT_EQ(treeOf(at("new")), before);
  struct stat status {};
  // The times the teacher's report shows in its footer, as the store says.
  ASSERT_EQ(::stat((at("new") / "7B" / platform::kJournalFileName).c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, kWritten);
  ASSERT_EQ(::stat((at("new") / server::kSchoolTeachersFile).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "the hashes are the owner's alone";

  // The export is a school: imported into another store, the same again.
  MemoryStore again;
  ASSERT_TRUE(server::importIntoStore(again, {at("new"), std::nullopt, "", false}));
  ASSERT_TRUE(server::exportSchool(again, at("again")));
  EXPECT_EQ(treeOf(at("again")), treeOf(at("new")));
}

TEST_F(Moving, anExportGoesOnlyIntoANewOrEmptyFolderAndOverwritesNothing) {
  store_.held.classes = {{"7B", "7B", "7B"}};
  store_.classes["7B"].held.records = recordOf("1001", "ANN");
  std::filesystem::create_directories(at("full"));
  writeFile(at("full") / "notes.txt", "the teacher's");
  writeFile(at("file"), "a file");
  std::filesystem::create_directories(at("empty"));
  std::filesystem::create_symlink(at("empty"), at("link"));
  struct Case {
    const char* folder;
    const char* says;  // "" for done
  } cases[] = {{"full", "is not empty"},
               {"file", "is no folder"},
               {"link", "is a link"},
               {"missing/deeper", "is not a folder"},
               {"empty", ""},
               {"new", ""}};
  for (const Case& each : cases) {
    const std::filesystem::path into = at(each.folder);
    const platform::Result<server::Moved> moved = server::exportSchool(store_, into);
    if (*each.says == '\0') {
      ASSERT_TRUE(moved) << each.folder << ": " << moved.reason();
      EXPECT_EQ(readFile(into / "7B" / platform::kRecordFileName), recordOf("1001", "ANN"));
      continue;
    }
    ASSERT_FALSE(moved) << each.folder;
    EXPECT_NE(moved.reason().find(each.says), std::string::npos) << moved.reason();
  }
  EXPECT_EQ(readFile(at("full") / "notes.txt"), "the teacher's");
  EXPECT_EQ(readFile(at("file")), "a file");
  EXPECT_TRUE(std::filesystem::is_symlink(at("link")));
}

TEST_F(Moving, anExportThatFailsLeavesNothingThatLooksLikeASchool) {
  store_.held.classes = {{"7B", "7B", "7B"}, {"LAB", "/mnt/lab", "The lab"}};
  store_.classes["7B"].held.records = recordOf("1001", "ANN");
  store_.unreachable.insert("LAB");
  std::filesystem::create_directories(at("empty"));
  for (const char* into : {"new", "empty"}) {
    const platform::Result<server::Moved> moved = server::exportSchool(store_, at(into));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.reason(),
              "the class LAB cannot be reached: its folder is not mounted; nothing is exported");
  }
  // Only the empty folder that was there: nothing half made, aside or not.
  EXPECT_EQ(treeOf(folder_.path()), (std::map<std::string, std::string>{{"empty", "(folder)"}}));
}

TEST_F(Moving, anImportRefusesAClassOrTeacherTheStoreHasUnlessToldToReplaceThem) {
  const std::filesystem::path school = schoolFolder();
  store_.held.classes = {{"7B", "7B", "Old 7B"}, {"9C", "9C", "9C"}};
  store_.held.teachers = {{"ann smith", false, "$old"}};
  store_.held.assignments = {{"ann smith", "9C"}};
  store_.classes["7B"].held.records = recordOf("9999", "OLD");
  const SchoolBook had = store_.held;

  std::string said;
  ASSERT_EQ(run("import", {school.string()}, said), 1);
  EXPECT_EQ(said,
            "fractions school: the store has a class 7B and a teacher Ann Smith already: nothing "
            "is imported (--replace imports over them)\n");
  EXPECT_EQ(store_.held.classes.size(), had.classes.size());
  EXPECT_EQ(store_.held.teachers[0].hash, "$old");
  EXPECT_EQ(store_.classes["7B"].held.records, recordOf("9999", "OLD"));

  ASSERT_EQ(run("import", {school.string(), "--replace"}, said), 0) << said;
  // Those there keep their place and their spelling; what they hold is the import's.
  const SchoolBook& now = store_.held;
  ASSERT_EQ(now.classes.size(), 4u);
  EXPECT_EQ(now.classes[0].name, "Year 7 B");
  EXPECT_EQ(now.classes[1].code, "9C");
  EXPECT_EQ(now.teachers[0].name, "ann smith");
  EXPECT_EQ(now.teachers[0].hash, "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
  EXPECT_TRUE(now.teachers[0].admin);
  EXPECT_EQ(now.assignments, (std::vector<std::pair<std::string, std::string>>{
                                 {"ann smith", "9C"}, {"Bo", "8A"}, {"Bo", "7B"}}));
  EXPECT_EQ(store_.classes["7B"].held.records, recordOf("1001", "ANN") + recordOf("1002", "BEN"));
}

TEST_F(Moving, anImportWritesOverNoFilesAClassNewToTheSchoolFindsUnlessToldTo) {
  const std::filesystem::path school = schoolFolder();
  // As a folder 8A left in a school's folder that no class names.
  store_.classes["8A"].held.records = recordOf("7777", "LEFT");
  store_.classes["8A"].held.where = "/srv/school/8A";
  std::string said;
  ASSERT_EQ(run("import", {school.string()}, said), 1);
  EXPECT_EQ(said,
            "fractions school: the class 8A finds files of its own in /srv/school/8A, of no class "
            "the school had: nothing is written over (--replace imports over them); nothing is "
            "imported\n");
  EXPECT_TRUE(store_.held.classes.empty());
  EXPECT_EQ(store_.classes["8A"].held.records, recordOf("7777", "LEFT"));
  EXPECT_FALSE(store_.classes["7B"].held.records.has_value()) << "put back";

  ASSERT_EQ(run("import", {school.string(), "--replace"}, said), 0) << said;
  EXPECT_FALSE(store_.classes["8A"].held.records.has_value());
}

TEST_F(Moving, anImportThatFailsOnTheWayPutsTheStoreBackAsItWas) {
  const std::filesystem::path school = schoolFolder();
  // The school's last class refused: by the store, or by a database that
  // went away in the middle and threw.
  struct Case {
    bool throws;
    std::string says;
  } cases[] = {{false, "the class 8A's files from " + (school / "8A").string() +
                           " cannot be kept: the disk is full; nothing is imported"},
               {true, "the store in memory cannot be reached now: the connection was closed"}};
  for (const Case& each : cases) {
    store_ = {};
    store_.held.classes = {{"7B", "7B", "Old 7B"}};
    store_.classes["7B"].held.records = recordOf("9999", "OLD");
    (each.throws ? store_.classes["8A"].throwsOnWrite : store_.classes["8A"].refuseWrites) = true;

    std::string said;
    ASSERT_EQ(run("import", {school.string(), "--replace"}, said), 1);
    EXPECT_NE(said.find(each.says), std::string::npos) << said;
    EXPECT_EQ(store_.held.classes.size(), 1u);
    EXPECT_EQ(store_.held.classes[0].name, "Old 7B");
    EXPECT_TRUE(store_.held.teachers.empty());
    EXPECT_TRUE(store_.held.assignments.empty());
    EXPECT_EQ(store_.classes["7B"].held.records, recordOf("9999", "OLD"));
    EXPECT_FALSE(store_.classes["LAB"].held.records.has_value());

    // Mended, the same import goes in whole.
    store_.classes["8A"].refuseWrites = store_.classes["8A"].throwsOnWrite = false;
    ASSERT_EQ(run("import", {school.string(), "--replace"}, said), 0) << said;
    EXPECT_EQ(store_.held.classes.size(), 3u);
  }
}

TEST_F(Moving, aLabsClassFolderIsImportedAsOneClassOfItsFiles) {
  schoolFolder();
  std::string said;
  ASSERT_EQ(run("import", {at("lab").string(), "--as", "7c", "--name", "Lab 7"}, said), 0) << said;
  ASSERT_EQ(store_.held.classes.size(), 1u);
  EXPECT_EQ(store_.held.classes[0].code, "7C");
  EXPECT_EQ(store_.held.classes[0].name, "Lab 7");
  EXPECT_TRUE(store_.held.teachers.empty());
  EXPECT_EQ(store_.classes["7C"].held.records, recordOf("2001", "CY"));
  EXPECT_FALSE(store_.classes["7C"].held.journal.has_value());

  ASSERT_EQ(run("import", {(at("old") / "7B").string(), "--as", "7B"}, said), 0) << said;
  EXPECT_EQ(store_.held.classes[1].name, "7B") << "its code, when it is given no name";
  EXPECT_EQ(store_.classes["7B"].held.userFile, "1002\r\nBEN\r\n");
}

TEST_F(Moving, whatIsNoSchoolOrClassFolderIsRefusedSayingWhy) {
  const std::filesystem::path school = schoolFolder();
  std::filesystem::create_directories(at("empty"));
  std::filesystem::create_directories(at("broken"));
  writeFile(at("broken") / server::kSchoolClassesFile,
            "# fractions school classes 1\n7B\t7B\tYear 7\n8A\t8A\n");
  std::filesystem::create_directories(at("unassigned"));
  writeFile(at("unassigned") / server::kSchoolClassesFile, "# fractions school classes 1\n");
  writeFile(at("unassigned") / server::kSchoolAssignmentsFile,
            "# fractions school assignments 1\nNo one\t7B\n");
  std::filesystem::create_directories(at("away"));
  writeFile(at("away") / server::kSchoolClassesFile,
            "# fractions school classes 1\n7B\t/nowhere/7B\tYear 7\n");
  std::filesystem::create_directories(at("piped"));
  ASSERT_EQ(::mkfifo((at("piped") / platform::kJournalFileName).c_str(), 0600), 0);
  const std::string lab = at("lab").string();
  struct Case {
    std::vector<std::string> words;
    std::string says;
  } cases[] = {
      {{at("missing").string()}, at("missing").string() + ": No such file or directory"},
      {{(school / server::kSchoolClassesFile).string()}, "is not a folder"},
      {{at("empty").string()},
       "is neither a school folder (it holds no school-classes) nor a "
       "class folder (no students.rec, results.log nor user.dat)"},
      {{lab}, lab + " is a class folder: import it as one class with --as CODE [--name NAME]"},
      {{at("empty").string(), "--as", "7B"}, "is not a class folder"},
      {{school.string(), "--as", "7B"}, "is a school folder (it holds school-classes)"},
      {{at("broken").string()}, "school-classes line 3: not 3 fields"},
      {{at("unassigned").string()}, "school-assignments line 2: no teacher No one"},
      {{at("away").string()}, "the class 7B: /nowhere/7B: No such file or directory"},
      {{at("piped").string(), "--as", "P"}, "results.log: it is a named pipe"},
      {{lab, "--as", "7-B"}, "a class code is 1 to 8 letters and digits, not 7-B"},
  };
  for (const Case& each : cases) {
    std::string said;
    EXPECT_EQ(run("import", each.words, said), 1) << each.words[0];
    EXPECT_NE(said.find(each.says), std::string::npos) << said;
  }
  EXPECT_TRUE(store_.held.classes.empty());

  store_.held.classes = {{"7B", "7B", "7B"}};
  store_.away = "the database db1 cannot be reached: Connection refused";
  std::string said;
  EXPECT_EQ(run("import", {school.string()}, said), 1);
  EXPECT_EQ(said, "fractions school: " + store_.away + "\n");
  EXPECT_EQ(run("export", {at("out").string()}, said), 1);
  EXPECT_EQ(said, "fractions school: the class 7B cannot be reached: " + store_.away +
                      "; nothing is exported\n");
}

TEST_F(Moving, aCommandLineItDoesNotTakeIsStatusTwo) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> lines = {
      {"export", {}},
      {"export", {"a", "b"}},
      {"export", {"--replace"}},
      {"import", {}},
      {"import", {"a", "b"}},
      {"import", {"a", "--as"}},
      {"import", {"a", "--name", "Lab"}},
      {"import", {"a", "--overwrite"}},
  };
  for (const auto& [command, words] : lines) {
    std::string said;
    EXPECT_EQ(run(command, words, said), 2) << command << " " << words.size();
    EXPECT_NE(said.find("export DIR"), std::string::npos) << "the usage: " << said;
  }
}

TEST_F(Moving, aDamagedJournalIsMovedAsItIsAndARecordFileCutShortIsNotImported) {
  const std::string records = recordOf("1001", "ANN") + "1002           BE";
  const std::string journal =
      journalOf({}) + kAnnsTest + "edited by hand\n" + kBensTest + kAnnsTest.substr(0, 20);
  std::filesystem::create_directories(at("lab"));
  writeFile(at("lab") / platform::kRecordFileName, records);
  writeFile(at("lab") / platform::kJournalFileName, journal);
  std::string said;
  ASSERT_EQ(run("import", {at("lab").string(), "--as", "LAB"}, said), 1);
  EXPECT_EQ(said,
            "fractions school: the class LAB: " + (at("lab") / platform::kRecordFileName).string() +
                " is 71 bytes, not whole records of 54: nothing is imported (fractions "
                "--data " +
                at("lab").string() + " --rebuild-records makes it again from its results.log)\n");
  EXPECT_TRUE(store_.held.classes.empty());

  // Its records made whole again, the journal goes in as it is, its faults said.
  writeFile(at("lab") / platform::kRecordFileName, recordOf("1001", "ANN"));
  ASSERT_EQ(run("import", {at("lab").string(), "--as", "LAB"}, said), 0) << said;
  EXPECT_EQ(store_.classes["LAB"].held.journal, journal);
  EXPECT_NE(said.find("LAB: results.log line 3: it has 1 of the 7 fields; moved as it is"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("LAB: results.log line 5: it is cut short"), std::string::npos) << said;

  // A store's record file cut short (a class folder damaged in place) goes
  // out as it is, said.
  store_.classes["LAB"].held.records = records;
  ASSERT_EQ(run("export", {at("out").string()}, said), 0) << said;
  EXPECT_EQ(readFile(at("out") / "LAB" / platform::kRecordFileName), records);
  EXPECT_EQ(readFile(at("out") / "LAB" / platform::kJournalFileName), journal);
  EXPECT_NE(said.find("LAB: students.rec is 71 bytes, not whole records of 54; moved as it is"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("LAB: results.log line 3: "), std::string::npos) << said;
}

// The same through a district's database: a school folder into it and out
// again, byte for byte, a damaged journal and all.
TEST_F(Moving, aSchoolFolderThroughTheDatabaseAndOutAgainIsTheSameBytes) {
  const std::optional<std::string> url = server_test::testDatabaseUrl();
  if (!url) GTEST_SKIP() << "no PostgreSQL for the test: " << server_test::whyNoTestDatabase();
  platform::Result<std::unique_ptr<server::Store>> opened = server::openPgStore(*url);
  ASSERT_TRUE(opened) << opened.reason();
  server::Store& database = **opened;

  const std::filesystem::path school = schoolFolder();
  // What a kill in the middle of a write and a hand's edit leave in a journal.
  const std::string journal = journalOf({}) + kAnnsTest + "edited by hand\n" + kBensTest +
                              kAnnsTest + kBensTest.substr(0, 30);
  writeFile(school / "7B" / platform::kJournalFileName, journal);
  const platform::Result<server::Moved> in =
      server::importIntoStore(database, {school, std::nullopt, "", false});
  ASSERT_TRUE(in) << in.reason();
  const platform::Result<server::Moved> out = server::exportSchool(database, at("out"));
  ASSERT_TRUE(out) << out.reason();
  EXPECT_EQ(in->found.size(), 2u) << "two lines of 7B's journal";
  EXPECT_EQ(out->found, in->found) << "the same faults said going in and out";

  std::map<std::string, std::string> before = treeOf(school);
  before["LAB"] = "(folder)";
  before["LAB/students.rec"] = recordOf("2001", "CY");
  std::string& classes = before["school-classes"];
  classes.replace(classes.find(at("lab").string()), at("lab").string().size(), "LAB");
  EXPECT_EQ(treeOf(at("out")), before);

  // And once more in: what it has already is refused, naming it.
  const platform::Result<server::Moved> again =
      server::importIntoStore(database, {at("out"), std::nullopt, "", false});
  ASSERT_FALSE(again);
  EXPECT_NE(again.reason().find("the store has a class 7B, a class LAB, a class 8A, a teacher Ann "
                                "Smith and a teacher Bo already"),
            std::string::npos)
      << again.reason();
}

}  // namespace
