// A class folder as a class of the store, in the test's own process: its
// files read whole and consistently, and replaced whole (as an import does),
// after which the server's own writes go on into the new files.
#include "server/folder_store.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <string>

#include "kit/console.h"
#include "kit/journal.h"
#include "tests/machine.h"
#include "tests/server/server_process.h"

namespace {

using server_test::fileBytes;
using server_test::recordOf;

std::string lineOf(char id, const std::string& key, const std::string& time, int right) {
  return kit::journalLine({time, std::string(32, id), key, "P", 10, right, "browser"});
}

class FolderClasses : public testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }

  // --data's one class in `name`, opened as a server opens it.
  std::unique_ptr<server::FolderStore> open(const std::string& name) {
    auto opened = server::FolderStore::openClass(folder_.path() / name, nullptr);
    EXPECT_TRUE(opened) << (opened ? "" : opened.reason());
    return opened ? std::move(*opened) : nullptr;
  }
  static server::ClassStore& only(server::Store& store) {
    std::string why;
    server::ClassStore* one = store.classOf("", why);
    EXPECT_NE(one, nullptr) << why;
    return *one;
  }

  testing_machine::TempFolder folder_;
};

TEST_F(FolderClasses, aClassesFilesReplaceAnothersByteForByteAndItsSavesGoOnInThem) {
  const auto from = open("from");
  const auto to = open("to");
  server::ClassStore& source = only(*from);
  server::ClassStore& target = only(*to);
  const server::Pupil ann{"1001", "P"};
  ASSERT_EQ(source.keepResult(ann, lineOf('a', "1001", "2027-01-04T09:00:00Z", 7)).status, 200);
  ASSERT_EQ(source.writeUserFile(ann, kit::textFileLine("1001", "P")).status, 200);
  // The target kept a test of its own before: the import replaces it.
  ASSERT_EQ(target.keepResult({"2002", "P"}, lineOf('b', "2002", "2027-01-04T08:00:00Z", 2)).status,
            200);

  const platform::Result<server::ClassFiles> files = source.files();
  ASSERT_TRUE(files) << files.reason();
  EXPECT_EQ(files->records, fileBytes(folder_.path() / "from" / "students.rec"));
  EXPECT_EQ(files->journal, fileBytes(folder_.path() / "from" / "results.log"));
  EXPECT_EQ(files->userFile, kit::textFileLine("1001", "P"));
  EXPECT_NE(files->recordsChanged, 0);
  EXPECT_EQ(files->where, std::filesystem::canonical(folder_.path() / "from").string());
  ASSERT_TRUE(target.replaceFiles(*files));
  for (const char* name : {"students.rec", "results.log", "user.dat"})
    EXPECT_EQ(fileBytes(folder_.path() / "to" / name), fileBytes(folder_.path() / "from" / name))
        << name;

  // The server's index of the journal it replaced is not the new one's: the
  // same test sent again is kept once, and a later one is the latest.
  const std::string journal = *files->journal;
  ASSERT_EQ(target.keepResult(ann, lineOf('a', "1001", "2027-01-04T09:00:00Z", 7)).status, 200);
  EXPECT_EQ(fileBytes(folder_.path() / "to" / "results.log"), journal);
  const std::string later = lineOf('c', "1001", "2027-01-04T10:00:00Z", 9);
  ASSERT_EQ(target.keepResult(ann, later).status, 200);
  EXPECT_EQ(fileBytes(folder_.path() / "to" / "results.log"), journal + later);
  EXPECT_EQ(fileBytes(folder_.path() / "to" / "students.rec"), recordOf("1001", "P", 10, 9));

  // A class with no files yet: the files it replaces go.
  ASSERT_TRUE(target.replaceFiles({}));
  const platform::Result<server::ClassFiles> none = target.files();
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->records || none->journal || none->userFile);
  EXPECT_EQ(none->recordsChanged, 0);
}

TEST_F(FolderClasses, aRecordFileOfPartRecordsIsNotTakenAndNothingIsReplaced) {
  const auto store = open("class");
  server::ClassStore& one = only(*store);
  ASSERT_EQ(one.keepResult({"1001", "P"}, lineOf('a', "1001", "2027-01-04T09:00:00Z", 7)).status,
            200);
  const std::string before = fileBytes(folder_.path() / "class" / "results.log");
  server::ClassFiles cut;
  cut.records = recordOf("2002", "Q").substr(0, 50);
  cut.journal = std::string(kit::kJournalHeader);
  const platform::Result<void> refused = one.replaceFiles(cut);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.reason().find("whole records"), std::string::npos) << refused.reason();
  EXPECT_EQ(fileBytes(folder_.path() / "class" / "results.log"), before);
}

}  // namespace
