// The store of a server of one machine (server/store.h): class folders on its
// disks, exactly as a lab's drills use them, and what it remembers of
// sessions and sign-ins in its memory. `--data DIR` is one class, its code
// ""; `--school DIR` a school, its book in the three files of
// server/school.h, read again whenever another process changed them.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/class_folder.h"
#include "platform/result.h"
#include "server/class_records.h"
#include "server/sessions.h"
#include "server/store.h"
#include "server/teacher.h"

namespace server {

// One class folder as a class of the store.
class FolderClass : public ClassStore {
 public:
  explicit FolderClass(platform::ClassFolder folder)
      : folder_(std::move(folder)), records_(folder_) {}
  Outcome viewFor(const Pupil* pupil, std::string& bytes) override {
    return records_.viewFor(pupil, bytes);
  }
  Outcome writeRecord(const Pupil& pupil, long number, std::string_view record) override {
    return records_.writeRecord(pupil, number, record);
  }
  Outcome keepResult(const Pupil& pupil, std::string_view line) override {
    return records_.keepResult(pupil, line);
  }
  Outcome writeUserFile(const Pupil& pupil, std::string_view bytes) override {
    return records_.writeUserFile(pupil, bytes);
  }
  platform::Result<ClassFiles> files() override { return records_.files(); }
  platform::Result<ClassRead> read(const kit::JournalScanner::Take& each) override {
    return records_.read(each);
  }
  platform::Result<ClassFiles> times() override { return records_.times(); }
  platform::Result<void> replaceFiles(const ClassFiles& files) override {
    return records_.replaceFiles(files);
  }

 private:
  platform::ClassFolder folder_;
  ClassRecords records_;
};

// Sessions in this process's memory, with their bounds (server/sessions.h).
class MemorySessions : public SessionStore {
 public:
  explicit MemorySessions(Sessions::Limits limits = {}) : sessions_(limits) {}
  std::string open(Session session, std::chrono::seconds lifetime) override {
    return sessions_.open(std::move(session), lifetime);
  }
  std::optional<Session> find(const std::string& token) override { return sessions_.find(token); }
  void close(const std::string& token) override { sessions_.close(token); }

 private:
  Sessions sessions_;
};

class FolderStore : public Store {
 public:
  // Where the store says what changed (a class folder gone out of reach and
  // back, the school's files unreadable): the server's log.
  using Log = std::function<void(const std::string&)>;

  // --data's class folder, made when missing, its files left aside by a run
  // killed at the wrong moment cleared; or why it cannot be used.
  static platform::Result<std::unique_ptr<FolderStore>> openClass(
      const std::filesystem::path& folder, Log log);
  // The school in `folder`, its book read; or why its files cannot be read.
  static platform::Result<std::unique_ptr<FolderStore>> openSchool(
      const std::filesystem::path& folder, Log log);

  std::string description() const override;
  std::shared_ptr<const SchoolBook> book() override;
  // Under the school folder's lock (made first), the book read anew, changed
  // and each of its files written whole.
  platform::Result<void> changeBook(
      const std::function<platform::Result<void>(SchoolBook&)>& change) override;
  // A school's class folder is opened at its first use, never made: a lab's
  // share not mounted is said in `why`.
  ClassStore* classOf(const std::string& code, std::string& why) override;
  // A school's three files read; --data's class folder reached.
  platform::Result<void> answers() override;
  SessionStore& sessions() override { return sessions_; }
  GateMemory& gate() override { return gate_; }

  // The school's folder; empty for --data's one class.
  const std::filesystem::path& school() const { return school_; }

 private:
  FolderStore(std::filesystem::path school, Log log);

  std::filesystem::path school_;
  Log log_;
  std::mutex bookHeld_;
  std::shared_ptr<const SchoolBook> book_;
  std::string bookStamp_;
  // The classes by code, each opened at its first call and kept while the
  // server runs; --data's one under "".
  std::mutex classesHeld_;
  std::map<std::string, std::unique_ptr<FolderClass>> classes_;
  std::string oneFolder_;  // --data's, as said
  MemorySessions sessions_;
  MemoryGate gate_;
};

}  // namespace server
