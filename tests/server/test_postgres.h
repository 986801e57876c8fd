// A PostgreSQL of the test's own, for the server's database store: started
// once per test process in a temporary folder (Debian's postgresql: initdb,
// then the postmaster as a child of the test, so that it ends with the test
// however the test ends, where pg_ctl's would outlive a crash), listening on
// a free loopback port and a socket in that folder, trusting whoever
// connects there, and stopped when the process ends. Run as root (CI's
// containers), it runs PostgreSQL as nobody, which owns the folder.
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
