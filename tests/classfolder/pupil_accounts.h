// Two pupils' real accounts (root only) and the class's group, sharing one
// class folder on one machine, set up as a technician does; each pupil runs
// the programs of this build in the folder under the usual umask 022.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/machine.h"
#include "tests/records/records_fixture.h"

namespace class_folder_test {

namespace fs = std::filesystem;

inline std::string said(const e2e::CommandResult& result) {
  return "exit " + std::to_string(result.status) + "\n" + result.output + result.errors;
}

class PupilAccounts : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "two pupils' accounts can only be made as root";
    for (const char* tool : {"/usr/sbin/useradd", "/usr/sbin/groupadd", "/usr/sbin/runuser"})
      if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";

    // Names of this run's own, so that a run cannot meet another's accounts.
    const std::string unique =
        std::to_string(::getpid()) + "x" + std::to_string(std::time(nullptr) % 100000);
    group_ = "frcg" + unique;
    pupils_ = {"frca" + unique, "frcb" + unique};
    ASSERT_EQ(e2e::runCommand({"/usr/sbin/groupadd", group_}).status, 0) << group_;
    madeGroup_ = true;
    for (const std::string& pupil : pupils_) {
      const e2e::CommandResult added = e2e::runCommand(
          {"/usr/sbin/useradd", "-M", "-N", "-G", group_, "-s", "/usr/sbin/nologin", pupil});
      ASSERT_EQ(added.status, 0) << said(added);
      madePupils_.push_back(pupil);
    }
    const group* entry = ::getgrnam(group_.c_str());
    ASSERT_NE(entry, nullptr);
    gid_ = entry->gr_gid;

    // Above the class folder, every account may pass.
    ASSERT_EQ(::chmod(temp_.path().c_str(), 0755), 0);
    classFolder_ = temp_.path() / "class7";
    fs::create_directory(classFolder_);
    const e2e::CommandResult reach = runAs(pupils_[0], {"/usr/bin/test", "-x", worker("menu")});
    if (reach.status != 0) GTEST_SKIP() << "other accounts cannot run the programs of this build";
  }

  void TearDown() override {
    for (const std::string& pupil : madePupils_) e2e::runCommand({"/usr/sbin/userdel", pupil});
    if (madeGroup_) e2e::runCommand({"/usr/sbin/groupdel", group_});
  }

  // The class folder owned by `owner` and the class's group, with `mode`.
  void setUpFolder(uid_t owner, mode_t mode) {
    ASSERT_EQ(::chown(classFolder_.c_str(), owner, gid_), 0);
    ASSERT_EQ(::chmod(classFolder_.c_str(), mode), 0);
  }
  static const passwd& account(const std::string& pupil) { return *::getpwnam(pupil.c_str()); }

  static std::string worker(const std::string& name) {
    const fs::path folder =
        name == "menu" ? e2e::programFolder() : fs::read_symlink("/proc/self/exe").parent_path();
    return (folder / name).string();
  }

  // Runs `command` as `pupil` in the class folder under umask 022, with no
  // settings file unless `environment` ("NAME=VALUE", each winning over the
  // defaults) names one.
  e2e::CommandResult runAs(const std::string& pupil, const std::vector<std::string>& command,
                           const std::vector<std::string>& environment = {}) {
    std::vector<std::string> args{"/usr/sbin/runuser",
                                  "-u",
                                  pupil,
                                  "--",
                                  "/bin/sh",
                                  "-c",
                                  "cd \"$0\" && umask 022 && exec \"$@\"",
                                  classFolder_.string(),
                                  "/usr/bin/env",
                                  "-u",
                                  "XDG_CONFIG_HOME",
                                  "-u",
                                  "XDG_DATA_HOME",
                                  "XDG_CONFIG_DIRS=/nonexistent",
                                  "HOME=/nonexistent"};
    args.insert(args.end(), environment.begin(), environment.end());
    args.insert(args.end(), command.begin(), command.end());
    return e2e::runCommand(args);
  }

  // One test in the drill for the student; the record it should leave, or
  // nothing when the drill could not store it (what it said in saidLast_).
  std::optional<std::string> takeTest(const std::string& pupil, const std::string& key,
                                      const std::string& name, int seed) {
    const e2e::CommandResult run = runAs(pupil, {worker("records_worker"), "students.rec", "1", "1",
                                                 std::to_string(seed), key, name});
    saidLast_ = said(run);
    const records_test::Said saved = records_test::parseSaid(run.output);
    const auto counts = saved.saved.find(key + "|" + name);
    if (run.status != 0 || counts == saved.saved.end()) return std::nullopt;
    return records_test::recordOf(key, name,
                                  std::string(16, '0') + counts->second + std::string(12, '0'));
  }

  testing_machine::TempFolder temp_;
  fs::path classFolder_;
  std::string group_;
  gid_t gid_ = 0;
  std::vector<std::string> pupils_;
  std::vector<std::string> madePupils_;
  bool madeGroup_ = false;
  std::string saidLast_;
};

}  // namespace class_folder_test
