// A district's store: everything the class folders and the school's files
// hold, and what a server kept in its memory alone (the sessions, the
// teacher's sign-in's memory of wrong passwords), in one PostgreSQL
// database, so that several server processes on several machines, behind
// one front, serve the same schools and any of them may answer a browser's
// next request. The rules of the record file are the class folder's own
// (server/record_rules.h), applied to the same bytes: a class exported
// from here is the folder a lab's drills would have written.
//
// The server makes and migrates the database's tables itself, at its
// start: a database newer than this server is refused. Connections come
// from a small pool; one the database dropped (a restart, a failover) is
// made again, and a change it cut off is made once more on the new one, or
// answered 503 so that the client's outbox sends it again.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"
#include "server/sessions.h"
#include "server/store.h"

namespace server {

// The tables' version this server makes and knows.
inline constexpr int kDatabaseSchema = 2;

struct PgStoreOptions {
  // At most this many connections at once; a call past them waits for one.
  int connections = 8;
  // A district's pupils are many more than a school's, and their sessions
  // take the database's room, not a server's memory: only an address's
  // bound is the same.
  Sessions::Limits sessions{65536, 64, 4096};
  // Where the store says that the database went away and came back, once
  // each time; nowhere when empty.
  std::function<void(const std::string&)> log;
};

// Connects to `url` (a libpq URL or "key=value" string) and brings its
// tables to kDatabaseSchema: a failure names the database (host, port,
// name, never a password) and why it cannot be used.
platform::Result<std::unique_ptr<Store>> openPgStore(const std::string& url,
                                                     const PgStoreOptions& options = {});

// The migrations up to `schema` applied to `url`'s database, as the server
// does at its start with all it knows: for the tests of an older database.
platform::Result<void> migratePgDatabase(const std::string& url, int schema);

// "the database NAME on HOST:PORT" for `url`, without its password.
std::string pgDatabaseName(const std::string& url);

}  // namespace server
