// Where the lessons' files are kept. A backend whose files only pass through
// the file system (the browser's storage) keeps them up to date through its
// store; where the file system is the store, there is nothing to do.
//
// `name` is the file's name as the program gave it, relative to the class
// folder the device holds (Device::classFolder). The calls that can fail
// return a failure whose reason a user can read (the console then fails the
// file service with it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

class FileStore {
 public:
  virtual ~FileStore() = default;

  // The console calls this right after it opened and locked the record file
  // `name`, before it reads it: the store takes the file for this program
  // alone until recordFileClosed, and makes the open file hold the kept bytes.
  virtual Result<void> recordFileOpened(const std::string& name) = 0;
  // After each record written to the open record file (`bytes` at byte
  // `offset`), before the console returns: the store keeps that range, and
  // returns only once it is kept.
  virtual Result<void> recordWritten(const std::string& name, std::int64_t offset,
                                     std::string_view bytes) = 0;
  // After lines appended to the journal `name` (`bytes` at byte `offset`),
  // which the console writes while it holds the record file: the store keeps
  // them, and returns only once they are kept. It is called
  // fileToBeRead(name) first, so that the file holds what was kept before.
  virtual Result<void> linesAppended(const std::string& /*name*/, std::int64_t /*offset*/,
                                     std::string_view /*bytes*/) {
    return {};
  }
  // When the console closes a record file that recordFileOpened took.
  virtual void recordFileClosed(const std::string& name) = 0;
  // After a text file written aside took the name `name`: the store keeps
  // the whole file.
  virtual Result<void> fileReplaced(const std::string& name) = 0;
  // A program that reads the file `name` itself, past the console, calls this
  // first, so that the file holds the kept bytes.
  virtual Result<void> fileToBeRead(const std::string& name) = 0;
  // The student now at the lessons (student number and name as typed, code
  // page 437), before the launcher reads their progress: a store that keeps
  // the class's records elsewhere (the class server) shows each student their
  // own record only. Where the files are the store, nothing to do.
  virtual void studentSignedIn(const std::string& /*key*/, const std::string& /*name*/) {}
};

// The store where the file system is the store: what the console wrote is
// already kept, and what a program reads is already there.
class FileSystemStore final : public FileStore {
 public:
  Result<void> recordFileOpened(const std::string& /*name*/) override { return {}; }
  Result<void> recordWritten(const std::string& /*name*/, std::int64_t /*offset*/,
                             std::string_view /*bytes*/) override {
    return {};
  }
  void recordFileClosed(const std::string& /*name*/) override {}
  Result<void> fileReplaced(const std::string& /*name*/) override { return {}; }
  Result<void> fileToBeRead(const std::string& /*name*/) override { return {}; }
};

// The one such store: it keeps nothing of its own.
inline FileStore& fileSystemStore() {
  static FileSystemStore store;
  return store;
}

}  // namespace platform
