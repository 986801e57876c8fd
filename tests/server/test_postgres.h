// A PostgreSQL of the test's own, for the server's database store: started
// once per test process in a temporary folder (initdb and pg_ctl of
// Debian's postgresql), listening on loopback only, trusting whoever
// connects there, and stopped when the process ends.
#pragma once

#include <optional>
#include <string>

namespace server_test {

// The URL of a fresh, empty database on the test's PostgreSQL; nothing when
// no PostgreSQL can be started here (whyNoTestDatabase() says why).
std::optional<std::string> testDatabaseUrl();
// Before the first testDatabaseUrl(): a PostgreSQL that syncs each commit to
// the disk, as a district's would, for figures. The tests' does not: what
// they check is what a commit keeps, not that the disk does.
void testDatabaseSyncs();
// Why testDatabaseUrl() gives nothing: for the test's skip.
std::string whyNoTestDatabase();

// Stops the test's PostgreSQL and starts it again on the same port and
// folder, as a database machine restarted: connections open are dropped.
// False when it could not be started again.
bool restartTestDatabase();
// The same in two steps, with the database away in between.
void stopTestDatabase();
bool startTestDatabase();

// "postgresql://postgres@127.0.0.1:PORT/NAME" for a database of that name
// on the test's PostgreSQL, whether or not it is there.
std::string testDatabaseUrlNamed(const std::string& name);

}  // namespace server_test
