// This build starts no PostgreSQL of its own: every database test skips,
// saying so.
#include "tests/server/test_postgres.h"

namespace server_test {

std::optional<std::string> testDatabaseUrl() { return std::nullopt; }

std::string whyNoTestDatabase() { return "this build's tests start no PostgreSQL"; }

bool restartTestDatabase() { return false; }

std::string testDatabaseUrlNamed(const std::string& name) {
  return "postgresql://postgres@127.0.0.1/" + name;
}

}  // namespace server_test
