// What the bad-input tests set up around a real program: a folder of its own
// holding a copy of the program (so a hand-over finds only the launcher the
// test puts beside it), a data folder, record files, and mounts that make a
// folder read-only or full.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/shared_block.h"
#include "tests/e2e/harness.h"

namespace badinput {

// The crafting tool (see handover_tool.cpp).
std::filesystem::path toolPath();

std::string fileBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const std::string& bytes);

// One 54-byte record as the drill writes it.
std::string recordOf(const std::string& key, const std::string& name, const std::string& digits);
// Three students' records, none of them the crafted identity's.
std::string otherStudents();

class Stage {
 public:
  // Copies each of `programs` from the build tree into a fresh program
  // folder; with `standInLauncher` the tool goes beside them as "menu".
  Stage(const std::vector<std::string>& programs, bool standInLauncher);
  const std::filesystem::path& programs() const { return programs_; }
  const std::filesystem::path& data() const { return data_; }
  std::filesystem::path program(const std::string& name) const { return programs_ / name; }
  // What the stand-in launcher received, decoded; nothing (with `error`)
  // when it received nothing or it does not decode.
  platform::Result<kit::HandOver> handedBack() const;

 private:
  e2e::TempFolder folder_;
  std::filesystem::path programs_;
  std::filesystem::path data_;
};

// A mount at `folder` for the length of a test, taken down at the end.
// `problem` says why it could not be made (no privilege, say).
class Mount {
 public:
  static std::optional<Mount> tmpfs(const std::filesystem::path& folder, const std::string& size,
                                    std::string& problem);
  static std::optional<Mount> readOnly(const std::filesystem::path& folder, std::string& problem);
  Mount(Mount&& other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }
  Mount& operator=(Mount&& other) noexcept {
    std::swap(folder_, other.folder_);
    return *this;
  }
  Mount(const Mount&) = delete;
  ~Mount();

 private:
  explicit Mount(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

// A file that not even root may open for writing, for the length of a test.
class Immutable {
 public:
  static std::optional<Immutable> make(const std::filesystem::path& file, std::string& problem);
  Immutable(Immutable&& other) noexcept : file_(std::move(other.file_)) { other.file_.clear(); }
  Immutable& operator=(Immutable&& other) noexcept {
    std::swap(file_, other.file_);
    return *this;
  }
  Immutable(const Immutable&) = delete;
  ~Immutable();

 private:
  explicit Immutable(std::filesystem::path file) : file_(std::move(file)) {}
  std::filesystem::path file_;
};

// Fills the file system of `folder` until it has no room left.
void fillUp(const std::filesystem::path& folder);

// A row of a screen read back through the font, without the blanks at its ends.
std::string trimmedRow(const e2e::Screen& screen, int row);

// Runs one case of a table: a window that never shows what was expected
// fails that case, and the next case still runs.
template <typename Body>
void runCase(const std::string& what, const Body& body) {
  SCOPED_TRACE(what);
  try {
    body();
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
  }
}

}  // namespace badinput
