/*
 * Runs a program without a window by answering its device calls from members that a test fills
 * beforehand and reads afterwards. Keys wait in one queue, and waitKey takes them from its front
 * while moving the virtual clock; that clock also stamps beeps and pictures and drives the local
 * time. Printer bytes gather until endPrintJob closes the job. The file store logs a call before
 * looking up whether it must fail, so refused calls are seen too.
 */
#include "platform/headless/headless_device.h"

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "platform/class_folder.h"

namespace testing_machine {

namespace {

std::string inFolder(const platform::ClassFolder* folder, const std::string& name) {
  return folder != nullptr ? folder->pathOf(name) : name;
}

}  // namespace

HeadlessDevice::HeadlessDevice() = default;

// Splits the text into single bytes, so a key whose text is two bytes, character 0 and a scan
// code, has to go through typeKey or it would arrive as two keys.
void HeadlessDevice::type(const std::string& keys) {
  for (char c : keys) script.push_back({std::string(1, c), std::nullopt});
}

void HeadlessDevice::typeKey(const std::string& key) { script.push_back({key, std::nullopt}); }

// The key joins the end of the queue whatever its time, and waitKey looks only at the front: a key
// for 1001 added after one for 1005 is not seen until that one is taken.
void HeadlessDevice::typeAt(double virtualTime, const std::string& key) {
  script.push_back({key, virtualTime});
}

void HeadlessDevice::present(const platform::Pixels& pixels) {
  ++presents;
  presentTimes.push_back(now);
  lastPresented = pixels;
}

// With the clock at 1000 and a key set for 1005, a wait until 1002 leaves the key queued, moves
// the clock to 1002 and gives nothing; a wait until 1006 gives the key and stops the clock at
// 1005. A pending notice ends the call before the clock or keyWaits changes.
std::optional<std::string> HeadlessDevice::waitKey(double deadline) {
  if (!notices.empty()) return std::nullopt;
  if (std::isinf(deadline)) ++keyWaits;
  if (script.empty() && onIdle && std::isinf(deadline)) onIdle(*this);
  if (!script.empty()) {
    const ScriptedKey& next = script.front();
    if (!next.at || *next.at <= deadline) {
      if (next.at && *next.at > now) now = *next.at;
      std::string key = next.key;
      script.pop_front();
      return key;
    }
  }
  if (std::isinf(deadline)) {
    if (!script.empty() && script.front().at) {
      // A key typed later: the clock jumps to it.
      now = *script.front().at;
      std::string key = script.front().key;
      script.pop_front();
      return key;
    }
    throw ScriptEnded{};
  }
  if (deadline > now) now = deadline;
  return std::nullopt;
}

std::optional<std::string> HeadlessDevice::takeNotice() {
  if (notices.empty()) return std::nullopt;
  std::string notice = std::move(notices.front());
  notices.pop_front();
  return notice;
}

std::optional<std::string> HeadlessDevice::unreachableDataFolder() {
  ++dataFolderAsks;
  folderHeldAgain_ = false;
  if (dataFolderAwayFor > 0) {
    --dataFolderAwayFor;
    return dataFolder;
  }
  if (folder == nullptr) return std::nullopt;
  const platform::Result<platform::ClassFolder::Reached> reached = folder->reach();
  if (!reached) return folder->path().string();
  folderHeldAgain_ = *reached == platform::ClassFolder::Reached::MadeAgain;
  return std::nullopt;
}

void HeadlessDevice::beep() { beeps.push_back(now); }

void HeadlessDevice::printBytes(std::string_view bytes) {
  printed.append(bytes);
  currentJob_.append(bytes);
  if (spool) spool->add(bytes);
}

std::optional<std::string> HeadlessDevice::endPrintJob() {
  if (!currentJob_.empty()) printJobs.push_back(std::move(currentJob_));
  // A moved-from string has no promised content, so it is cleared before the next job's bytes
  // come.
  currentJob_.clear();
  std::optional<std::string> error;
  if (spool) error = spool->endJob();
  printOutcome = {spool && !error, printerTaking};
  return error;
}

platform::LocalTime HeadlessDevice::localTime() {
  platform::LocalTime t = wallStart;
  t.secondsSinceMidnight += now - 1000.0;
  // Days roll over at midnight; tests that cross it only look at the seconds.
  t.secondsSinceMidnight = std::fmod(t.secondsSinceMidnight, 86400.0);
  // fmod keeps the sign of its first operand, so a time before the starting day's midnight, such
  // as -10, becomes 86390.
  if (t.secondsSinceMidnight < 0) t.secondsSinceMidnight += 86400.0;
  return t;
}

void HeadlessDevice::startProgram(const std::string& program, const std::string& bytes) {
  handedOverTo = program;
  handOverBytes = bytes;
}

platform::Result<void> LoggedFileStore::log(const std::string& kind, std::string entry) {
  calls.push_back(kind + " " + std::move(entry));
  const auto failed = failing.find(kind);
  if (failed == failing.end()) return {};
  return platform::fail(failed->second);
}

platform::Result<void> LoggedFileStore::recordFileOpened(const std::string& name) {
  return log("opened", name);
}

platform::Result<void> LoggedFileStore::recordWritten(const std::string& name, std::int64_t offset,
                                                      std::string_view bytes) {
  return log("written", name + " at " + std::to_string(offset) + ": " + std::string(bytes));
}

platform::Result<void> LoggedFileStore::linesAppended(const std::string& name, std::int64_t offset,
                                                      std::string_view bytes) {
  return log("appended", name + " at " + std::to_string(offset) + ": " + std::string(bytes));
}

void LoggedFileStore::recordFileClosed(const std::string& name) {
  static_cast<void>(log("closed", name));
}

platform::Result<void> LoggedFileStore::fileReplaced(const std::string& name) {
  std::ifstream in(inFolder(folder, name), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return log("replaced", name + ": " + bytes);
}

platform::Result<void> LoggedFileStore::fileToBeRead(const std::string& name) {
  platform::Result<void> logged = log("read", name);
  const auto found = kept.find(name);
  // The kept bytes reach the disk only when the read is not made to fail; otherwise the file stays
  // as it was.
  if (logged && found != kept.end())
    std::ofstream(inFolder(folder, name), std::ios::binary | std::ios::trunc) << found->second;
  return logged;
}

}  // namespace testing_machine
