/*
 * Turns a kind of store into launcher arguments and runs the `school` command on that store
 * through a shell. The command takes its arguments from the same function a test uses to start its
 * server, and database URLs are remembered by scratch folder, so both reach the same school.
 */
#include "tests/server/store_under_test.h"

#include <sys/wait.h>

#include <map>
#include <mutex>

#include "tests/server/server_process.h"
#include "tests/server/test_postgres.h"

namespace server_test {

std::string storeName(const testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::Folders ? "Folders" : "Database";
}

namespace {

// Each test's own database, by its scratch folder.
std::optional<std::string> databaseOf(const std::filesystem::path& scratch) {
  // Shared by the whole test process, hence the lock.
  static std::mutex held;
  static std::map<std::filesystem::path, std::string> urls;
  std::lock_guard lock(held);
  if (const auto found = urls.find(scratch); found != urls.end()) return found->second;
  const std::optional<std::string> url = testDatabaseUrl();
  // Only a success is remembered; after a failure the next call asks again.
  if (url) urls.emplace(scratch, *url);
  return url;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  // Inside single quotes a quote must close, be escaped and reopen: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::optional<std::string> storeMissing(StoreKind kind) {
  if (kind == StoreKind::Folders) return std::nullopt;
  if (testDatabaseUrl()) return std::nullopt;
  return "no database for the test: " + whyNoTestDatabase();
}

std::vector<std::string> storeArguments(StoreKind kind, const std::filesystem::path& scratch) {
  if (kind == StoreKind::Folders) return {"--school", (scratch / "school").string()};
  const std::optional<std::string> url = databaseOf(scratch);
  if (!url) return {};
  return {"--database", *url};
}

int schoolCommand(StoreKind kind, const std::filesystem::path& scratch, const std::string& words,
                  std::string& said, const std::string& input) {
  std::string store;
  for (const std::string& argument : storeArguments(kind, scratch)) store += quoted(argument) + " ";
  // Stays -1 if no shell starts, which WIFEXITED rejects, so the result is -1 too.
  int status = -1;
  said = commandOutput("printf '" + input +
                           "\\n' | XDG_CONFIG_HOME=" + quoted((scratch / "config").string()) + " " +
                           FRACTIONS_LAUNCHER_PATH + " school " + store + words + " 2>&1",
                       status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace server_test
