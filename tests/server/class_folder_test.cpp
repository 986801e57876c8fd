// The class folder under the real server process: links planted at its
// files, the folder removed and made again, and what a killed run left aside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kit/console.h"
#include "tests/machine.h"
#include "tests/server/server_process.h"

namespace {

namespace fs = std::filesystem;
using server_test::fileBytes;
using server_test::PageClient;
using server_test::recordOf;
using server_test::ServerProcess;

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class ServerClassFolder : public testing::Test {
 protected:
  void start() {
    server_ = std::make_unique<ServerProcess>(
        std::vector<std::string>{"--data", data().string(), "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(server_->listening()) << server_->said();
  }
  fs::path data() const { return folder_.path() / "class"; }
  fs::path records() const { return data() / "students.rec"; }
  PageClient signedIn() const {
    PageClient ann(server_->port());
    EXPECT_EQ(ann.signIn("1001", "ANN")->status, 200);
    return ann;
  }

  testing_machine::TempFolder folder_;
  std::unique_ptr<ServerProcess> server_;
};

// A pupil of a shared class folder plants a link where the record file or
// user.dat stands: to a classmate's own file, or to a name outside the folder.
TEST_F(ServerClassFolder, aLinkAtTheRecordFileIsRefusedAndNothingIsWrittenWhereItLeads) {
  fs::create_directories(data());
  const fs::path own = folder_.path() / "classmate-own.txt";
  const std::string ownBytes(100, 'o');
  writeFile(own, ownBytes);
  const fs::path nowhere = folder_.path() / "made-outside";
  start();
  for (const fs::path& target : {own, nowhere}) {
    fs::remove(records());
    fs::create_symlink(target, records());
    PageClient ann = signedIn();
    const httplib::Result saved = ann.putRecord(1, recordOf("1001", "ANN", 5, 4));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 503) << target;
    EXPECT_NE(saved->body.find("it is a link, not a plain file"), std::string::npos) << saved->body;
    // Not an empty class: the records cannot be read.
    EXPECT_EQ(ann.records()->status, 503) << target;
    EXPECT_TRUE(fs::is_symlink(records()));
  }
  EXPECT_EQ(fileBytes(own), ownBytes);
  EXPECT_FALSE(fs::exists(nowhere));

  // user.dat is written aside and put in the link's place, never through it.
  fs::remove(records());
  fs::create_symlink(own, data() / "user.dat");
  PageClient ann = signedIn();
  EXPECT_EQ(ann.putUserFile(kit::textFileLine("1001", "ANN"))->status, 200);
  EXPECT_FALSE(fs::is_symlink(data() / "user.dat"));
  EXPECT_EQ(fileBytes(data() / "user.dat"), kit::textFileLine("1001", "ANN"));
  EXPECT_EQ(fileBytes(own), ownBytes);
}

// The folder removed under the running server: no save and no view while it
// is gone, and once made again at its path the server keeps the class there.
TEST_F(ServerClassFolder, aFolderRemovedAndMadeAgainIsFoundAgainByItsPath) {
  start();
  PageClient ann = signedIn();
  ASSERT_EQ(ann.putRecord(1, recordOf("1001", "ANN", 5, 4))->status, 200);
  // What a front or a watch asks of each server process: whether it keeps
  // the class now.
  const auto health = [&ann] { return ann.http().Get("/api/health")->status; };
  EXPECT_EQ(health(), 200);
  fs::remove_all(data());
  EXPECT_EQ(health(), 503);

  const httplib::Result view = ann.records();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->status, 503) << "a class folder that is gone is no empty class";
  EXPECT_NE(view->body.find("cannot be reached"), std::string::npos) << view->body;
  EXPECT_EQ(ann.putRecord(1, recordOf("1001", "ANN", 6, 5))->status, 503);

  // Made again empty, and again with its record file put back.
  fs::create_directory(data());
  EXPECT_EQ(health(), 200);
  EXPECT_EQ(ann.records()->status, 200);
  EXPECT_EQ(ann.putRecord(1, recordOf("1001", "ANN", 7, 6))->status, 200);
  EXPECT_EQ(fileBytes(records()), recordOf("1001", "ANN", 7, 6));
  const std::string backup = recordOf("2002", "BEA", 3, 3) + recordOf("1001", "ANN", 2, 1);
  fs::remove_all(data());
  fs::create_directory(data());
  writeFile(records(), backup);
  EXPECT_EQ(ann.putRecord(2, recordOf("1001", "ANN", 8, 7))->status, 200);
  EXPECT_EQ(ann.putUserFile(kit::textFileLine("1001", "ANN"))->status, 200);
  EXPECT_EQ(fileBytes(records()), recordOf("2002", "BEA", 3, 3) + recordOf("1001", "ANN", 8, 7));
  EXPECT_EQ(fileBytes(data() / "user.dat"), kit::textFileLine("1001", "ANN"));

  server_->kill(SIGTERM);
  server_->wait();
  for (const char* line : {" cannot be reached: No such file or directory; no record is kept",
                           " was made again; the records are kept in the new one"})
    EXPECT_NE(server_->said().find("the class folder " + data().string() + line), std::string::npos)
        << server_->said();
}

// A process that has ended, so that nothing of its own is still in use.
pid_t endedProcess() {
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST_F(ServerClassFolder, whatAKilledRunLeftAsideGoesAtTheStart) {
  fs::create_directories(data());
  const std::string stale = ".user.dat.fractions-" + std::to_string(endedProcess()) + "-1.part";
  const std::string fresh = ".user.dat.fractions-" + std::to_string(endedProcess()) + "-2.part";
  writeFile(data() / stale, "half a line");
  writeFile(data() / fresh, "being written on another machine");
  // Left two minutes ago; the other is still being written.
  const timeval past[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ASSERT_EQ(::utimes((data() / stale).c_str(), past), 0);
  start();
  EXPECT_FALSE(fs::exists(data() / stale));
  EXPECT_TRUE(fs::exists(data() / fresh));
}

}  // namespace
