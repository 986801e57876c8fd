#include "server/pg_store.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classfiles/journal_report.h"
#include "kit/journal.h"
#include "kit/record_layout.h"
#include "server/http_layer.h"
#include "server/kept_together.h"
#include "server/record_rules.h"

namespace server {

namespace {

// ---------------------------------------------------------------------------
// The schema, one migration a version, applied in order and never changed
// once released: a database made by an earlier server is brought up to date
// by the ones it lacks. Names of pupils and journal lines are bytes (code
// page 437, a journal as imported), never text the database would check.

constexpr std::array<const char*, kDatabaseSchema> kMigrations = {
    // 1: the school's book and each class's files.
    R"sql(
CREATE TABLE school_book (one boolean PRIMARY KEY DEFAULT true CHECK (one),
                          version bigint NOT NULL);
INSERT INTO school_book VALUES (true, 0);
CREATE TABLE school_classes (place integer PRIMARY KEY, code text NOT NULL UNIQUE,
                             folder text NOT NULL, name text NOT NULL);
CREATE TABLE school_teachers (place integer PRIMARY KEY, name text NOT NULL UNIQUE,
                              admin boolean NOT NULL, hash text);
CREATE TABLE school_assignments (place integer PRIMARY KEY, teacher text NOT NULL,
                                 code text NOT NULL);
CREATE TABLE class_files (code text PRIMARY KEY,
                          records bytea, records_changed bigint NOT NULL DEFAULT 0,
                          user_file bytea, user_changed bigint NOT NULL DEFAULT 0,
                          journal_changed bigint NOT NULL DEFAULT 0,
                          journal_torn boolean NOT NULL DEFAULT false);
CREATE TABLE journal (code text NOT NULL REFERENCES class_files (code) ON DELETE CASCADE,
                      seq bigserial, test_id text, line bytea NOT NULL,
                      PRIMARY KEY (code, seq), UNIQUE (code, test_id));
-- Each pupil's latest test by the journal's rule (key, a tab, name): what an
-- append decides by, without reading the journal.
CREATE TABLE pupil_latest (code text NOT NULL REFERENCES class_files (code) ON DELETE CASCADE,
                           pupil bytea NOT NULL, milliseconds bigint NOT NULL,
                           PRIMARY KEY (code, pupil));
)sql",
    // 2: what a server kept in memory, shared by every server of the district.
    R"sql(
CREATE TABLE sessions (token_hash bytea PRIMARY KEY, teacher_session boolean NOT NULL,
                       pupil_key bytea NOT NULL, pupil_name bytea NOT NULL,
                       class_code text NOT NULL, teacher text NOT NULL, client text NOT NULL,
                       expires bigint NOT NULL, used bigint NOT NULL);
CREATE INDEX sessions_by_client ON sessions (teacher_session, client, used);
CREATE INDEX sessions_by_use ON sessions (teacher_session, used);
CREATE INDEX sessions_by_pupil ON sessions (class_code, pupil_key) WHERE NOT teacher_session;
CREATE TABLE gate_failures (guesser text PRIMARY KEY, count integer NOT NULL,
                            last bigint NOT NULL);
CREATE TABLE gate_tries (account text PRIMARY KEY, tries_left double precision NOT NULL,
                         counted bigint NOT NULL);
CREATE TABLE gate_devices (place bigserial PRIMARY KEY, device text NOT NULL UNIQUE);
)sql",
};

// Taken by a server migrating, so that two starting together do not race:
// the second finds the tables the first made.
constexpr long long kMigrationLock = 0x66726163'74696f6eLL;  // "fraction"
// The sessions' bounds are counted under one lock across the servers.
constexpr long long kSessionsLock = kMigrationLock + 1;

// ---------------------------------------------------------------------------
// libpq, thinly.

// What the database said when a statement failed; `lost` when the
// connection is gone, and the same statement may succeed on a new one.
// One that escapes a call is answered 503, for the client to send it again.
// `silent`: it did not answer in time, and is taken to be away.
struct DatabaseError : Unavailable {
  DatabaseError(const std::string& what, bool dropped, bool quiet = false)
      : Unavailable(what), lost(dropped || quiet), silent(quiet) {}
  bool lost;
  bool silent;
};

// The store's own statements are cut off by the database past this, unless
// the URL sets a statement_timeout of its own.
constexpr int kStatementMilliseconds = 5000;
// And a database that does not answer at all (gone silent: a machine away,
// a link that drops what it is sent) is given up on this much later, when
// the statement's answer would have come.
constexpr int kAnswerSlackMilliseconds = 1000;

// How long each open connection's statements may take, as its database
// told at the connection's start.
class AnswerWaits {
 public:
  void set(const PGconn* connection, int milliseconds) {
    std::lock_guard lock(mutex_);
    waits_[connection] = milliseconds;
  }
  void forget(const PGconn* connection) {
    std::lock_guard lock(mutex_);
    waits_.erase(connection);
  }
  int of(const PGconn* connection) {
    std::lock_guard lock(mutex_);
    const auto found = waits_.find(connection);
    return (found == waits_.end() ? kStatementMilliseconds : found->second) +
           kAnswerSlackMilliseconds;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const PGconn*, int> waits_;
};

AnswerWaits& answerWaits() {
  static AnswerWaits waits;
  return waits;
}

void finish(PGconn* connection) {
  answerWaits().forget(connection);
  PQfinish(connection);
}

// The result of what was just sent on `connection` (the first failure, or
// the last result), waiting for it no longer than the connection's bound:
// past it the connection is taken to be away (thrown, silent), and must be
// let go. nullptr when nothing could be sent.
PGresult* answerOf(PGconn* connection, bool sent) {
  if (!sent) return nullptr;
  const int wait = answerWaits().of(connection);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  PGresult* kept = nullptr;
  for (;;) {
    while (PQisBusy(connection) != 0) {
      const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now())
                                 .count();
      pollfd socket{PQsocket(connection), POLLIN, 0};
      const int ready = left <= 0 ? 0 : ::poll(&socket, 1, static_cast<int>(left));
      if (ready == 0) {
        PQclear(kept);
        throw DatabaseError(
            "the database did not answer in " + std::to_string(wait / 1000) + " seconds", true,
            true);
      }
      if (ready < 0 && errno == EINTR) continue;
      // A connection broken: the next result says why, at once.
      if (ready < 0 || PQconsumeInput(connection) == 0) break;
    }
    PGresult* result = PQgetResult(connection);
    if (result == nullptr) break;
    const auto failed = [](const PGresult* one) {
      const ExecStatusType status = PQresultStatus(one);
      return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
    };
    if (kept != nullptr && failed(kept)) {
      PQclear(result);
    } else {
      PQclear(kept);
      kept = result;
    }
    if (PQstatus(connection) != CONNECTION_OK) break;
  }
  return kept;
}

struct Param {
  std::string value;
  bool binary = false;
  bool null = false;
};
Param asText(std::string value) { return {std::move(value), false, false}; }
Param asBytes(std::string_view value) { return {std::string(value), true, false}; }
Param asNumber(long long value) { return {std::to_string(value), false, false}; }
Param asNull() { return {"", false, true}; }

class Rows {
 public:
  explicit Rows(PGresult* result) : result_(result) {}
  Rows(Rows&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
  Rows(const Rows&) = delete;
  ~Rows() { PQclear(result_); }
  int size() const { return PQntuples(result_); }
  bool null(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
  std::string text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column),
                       static_cast<std::size_t>(PQgetlength(result_, row, column)));
  }
  long long number(int row, int column) const {
    return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
  }
  double real(int row, int column) const {
    return std::strtod(PQgetvalue(result_, row, column), nullptr);
  }
  bool truth(int row, int column) const { return PQgetvalue(result_, row, column)[0] == 't'; }
  // A column of a binary result as it is, without a copy.
  std::string_view view(int row, int column) const {
    return {PQgetvalue(result_, row, column),
            static_cast<std::size_t>(PQgetlength(result_, row, column))};
  }
  // A bytea column, as the text results carry it (hex), or as a binary
  // result carries it (raw).
  std::string bytes(int row, int column) const {
    if (PQfformat(result_, column) == 1) return text(row, column);
    std::size_t length = 0;
    unsigned char* raw = PQunescapeBytea(
        reinterpret_cast<const unsigned char*>(PQgetvalue(result_, row, column)), &length);
    if (raw == nullptr) throw std::bad_alloc();
    std::string value(reinterpret_cast<const char*>(raw), length);
    PQfreemem(raw);
    return value;
  }

 private:
  PGresult* result_;
};

// Whether the failure of `result` on `connection` means the connection is
// gone (or the statement met another server's and may be made again).
bool lostWith(PGconn* connection, const PGresult* result) {
  if (PQstatus(connection) != CONNECTION_OK) return true;
  const char* state = result == nullptr ? nullptr : PQresultErrorField(result, PG_DIAG_SQLSTATE);
  if (state == nullptr) return false;
  const std::string_view code(state);
  // Connection exceptions, a server shutting down, a serialisation failure
  // or deadlock: the whole transaction is worth one more try.
  return code.starts_with("08") || code.starts_with("57P") || code == "40001" || code == "40P01";
}

// `binary`: the results as the database keeps them, for columns of bytes
// only (no hex to undo); else as text.
Rows run(PGconn* connection, const char* sql, const std::vector<Param>& params = {},
         bool binary = false) {
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  for (const Param& each : params) {
    values.push_back(each.null ? nullptr : each.value.data());
    lengths.push_back(static_cast<int>(each.value.size()));
    formats.push_back(each.binary ? 1 : 0);
  }
  PGresult* result =
      answerOf(connection, PQsendQueryParams(connection, sql, static_cast<int>(params.size()),
                                             nullptr, values.data(), lengths.data(), formats.data(),
                                             binary ? 1 : 0) != 0);
  const ExecStatusType status = PQresultStatus(result);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return Rows(result);
  std::string why = result != nullptr ? PQresultErrorMessage(result) : "";
  if (why.empty()) why = PQerrorMessage(connection);
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  const bool lost = lostWith(connection, result);
  PQclear(result);
  throw DatabaseError(why, lost);
}

// Several statements without parameters, as one string (the migrations).
void runScript(PGconn* connection, const char* sql) {
  PGresult* result = answerOf(connection, PQsendQuery(connection, sql) != 0);
  const ExecStatusType status = PQresultStatus(result);
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    PQclear(result);
    return;
  }
  std::string why = result != nullptr ? PQresultErrorMessage(result) : "";
  if (why.empty()) why = PQerrorMessage(connection);
  while (!why.empty() && why.back() == '\n') why.pop_back();
  const bool lost = lostWith(connection, result);
  PQclear(result);
  throw DatabaseError(why, lost);
}

long long nowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

long long microsecondsOf(std::chrono::system_clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
}

std::chrono::system_clock::time_point timeOf(long long microseconds) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::microseconds(microseconds)));
}

// ---------------------------------------------------------------------------
// Where the database is, for messages: never its password.

struct Place {
  std::string host;
  std::string port;
  std::string name;
  std::string user;
};

Place placeOf(const std::string& url) {
  Place place;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  if (error != nullptr) PQfreemem(error);
  if (options != nullptr) {
    for (const PQconninfoOption* each = options; each->keyword != nullptr; ++each) {
      if (each->val == nullptr) continue;
      const std::string_view keyword(each->keyword);
      if (keyword == "host" || (keyword == "hostaddr" && place.host.empty()))
        place.host = each->val;
      else if (keyword == "port")
        place.port = each->val;
      else if (keyword == "dbname")
        place.name = each->val;
      else if (keyword == "user")
        place.user = each->val;
    }
    PQconninfoFree(options);
  }
  if (place.user.empty()) {
    const char* user = std::getenv("PGUSER");
    place.user = user != nullptr ? user : "";
  }
  if (place.name.empty()) {
    const char* name = std::getenv("PGDATABASE");
    place.name = name != nullptr ? name : place.user;
  }
  if (place.host.empty()) {
    const char* host = std::getenv("PGHOST");
    place.host = host != nullptr ? host : "localhost";
  }
  if (place.port.empty()) {
    const char* port = std::getenv("PGPORT");
    place.port = port != nullptr ? port : "5432";
  }
  return place;
}

// Connects, or throws why not, naming the database.
PGconn* connect(const std::string& url) {
  // A database that does not answer is given up on in a few seconds, and
  // one that went silent (a machine gone, a cable pulled) is found out in
  // as many rather than at TCP's own leisure, unless the URL says
  // otherwise: what it sets comes after, and wins. Each statement's answer
  // is waited for in a bounded time besides (answerOf), which finds out even
  // a link that takes what it is sent and passes none of it on.
  const char* keywords[] = {"connect_timeout",
                            "application_name",
                            "keepalives",
                            "keepalives_idle",
                            "keepalives_interval",
                            "keepalives_count",
                            "tcp_user_timeout",
                            "dbname",
                            nullptr};
  const char* values[] = {"3",    "fractions-server", "1",    "3", "1", "3",
                          "6000", url.c_str(),        nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 1);
  if (connection == nullptr) throw DatabaseError("out of memory", true);
  if (PQstatus(connection) != CONNECTION_OK) {
    std::string why = PQerrorMessage(connection);
    PQfinish(connection);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    throw DatabaseError("cannot reach " + pgDatabaseName(url) + ": " + why, true);
  }
  // The server's own notices (a table made) are not the server's log's.
  PQsetNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  try {
    // Ours, unless the URL (or the database's settings for the role) gave
    // one; and the answers are then waited for as long as it says.
    run(connection,
        "SELECT set_config('statement_timeout', $1, false) "
        "WHERE current_setting('statement_timeout') = '0'",
        {asNumber(kStatementMilliseconds)});
    const Rows set =
        run(connection,
            "SELECT (extract(epoch FROM current_setting('statement_timeout')::interval)"
            " * 1000)::bigint");
    const long long milliseconds = set.number(0, 0);
    answerWaits().set(connection, static_cast<int>(std::clamp<long long>(
                                      milliseconds > 0 ? milliseconds : kStatementMilliseconds, 1,
                                      24LL * 3600 * 1000)));
  } catch (const DatabaseError& error) {
    finish(connection);
    throw DatabaseError("cannot use " + pgDatabaseName(url) + ": " + error.what(), true,
                        error.silent);
  }
  return connection;
}

// ---------------------------------------------------------------------------
// The pool.

constexpr const char* kOneStatement = nullptr;

class Pool {
 public:
  Pool(std::string url, int most, std::function<void(const std::string&)> log)
      : url_(std::move(url)), most_(std::max(1, most)), log_(std::move(log)) {}
  ~Pool() {
    for (PGconn* each : idle_) finish(each);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  const std::string& url() const { return url_; }

  // `body` in one transaction on a connection of the pool, its value
  // returned once committed. A connection found dropped is made again and
  // the whole transaction run once more: `body` starts from nothing each
  // time. What still fails is thrown as a DatabaseError.
  // `begin` kOneStatement: a body of one statement, which is a transaction
  // of its own, without the two round trips around it.
  template <typename Body>
  auto transaction(Body&& body, const char* begin = "BEGIN") {
    for (int attempt = 0;; ++attempt) {
      PGconn* connection = take(attempt > 0);
      try {
        if (begin != nullptr) run(connection, begin);
        auto value = body(connection);
        if (begin != nullptr) run(connection, "COMMIT");
        give(connection);
        return value;
      } catch (const DatabaseError& error) {
        const bool lost = error.lost || PQstatus(connection) != CONNECTION_OK;
        if (lost) {
          drop(connection);
        } else {
          rollBack(connection, begin != nullptr);
        }
        // A database gone silent is not waited for again at once: the
        // calls meanwhile are answered 503 without trying.
        if (error.silent) noteAway(error.what(), true);
        if (!lost || error.silent || attempt > 0) throw;
      } catch (...) {
        rollBack(connection, begin != nullptr);
        throw;
      }
    }
  }

 private:
  static long long steadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // While away: true once every few seconds, for one caller to try again.
  bool mayTryAgain() {
    const long long now = steadyMilliseconds();
    long long last = lastTry_;
    return now - last >= kTryAgainMilliseconds && lastTry_.compare_exchange_strong(last, now);
  }
  // Said once while it is away, not at every call. `silent`: found out only
  // by waiting, which the calls meanwhile are spared; one refused at once
  // costs nothing to try again.
  void noteAway(const std::string& why, bool silent) {
    lastTry_ = steadyMilliseconds();
    {
      std::lock_guard lock(mutex_);
      awayWhy_ = why;
    }
    silent_ = silent;
    if (!away_.exchange(true) && log_) log_(why);
  }

  void rollBack(PGconn* connection, bool begun) {
    bool fine = true;
    if (begun) {
      try {
        run(connection, "ROLLBACK");
      } catch (const DatabaseError&) {
        fine = false;
      }
    }
    if (fine && PQstatus(connection) == CONNECTION_OK)
      give(connection);
    else
      drop(connection);
  }

  // A connection of the pool's, or a new one; `fresh` (after one was
  // found dropped) never an idle one, which the same restart dropped too.
  PGconn* take(bool fresh) {
    if (silent_ && !mayTryAgain()) {
      std::lock_guard lock(mutex_);
      throw DatabaseError(awayWhy_, true);
    }
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return !idle_.empty() || open_ < most_; });
    if (fresh) {
      for (PGconn* each : idle_) finish(each);
      open_ -= static_cast<int>(idle_.size());
      idle_.clear();
    }
    if (!idle_.empty()) {
      PGconn* connection = idle_.back();
      idle_.pop_back();
      return connection;
    }
    ++open_;
    lock.unlock();
    const long long started = steadyMilliseconds();
    try {
      PGconn* connection = connect(url_);
      silent_ = false;
      if (away_.exchange(false) && log_) log_(pgDatabaseName(url_) + " is reached again");
      return connection;
    } catch (const std::exception& failed) {
      noteAway(failed.what(), steadyMilliseconds() - started >= kSlowMilliseconds);
      lock.lock();
      --open_;
      freed_.notify_one();
      throw;
    }
  }
  void give(PGconn* connection) {
    std::lock_guard lock(mutex_);
    idle_.push_back(connection);
    freed_.notify_one();
  }
  void drop(PGconn* connection) {
    finish(connection);
    std::lock_guard lock(mutex_);
    --open_;
    freed_.notify_one();
  }

  const std::string url_;
  const int most_;
  const std::function<void(const std::string&)> log_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<PGconn*> idle_;
  int open_ = 0;
  std::atomic<bool> away_{false};
  std::atomic<bool> silent_{false};
  std::string awayWhy_;  // under mutex_
  // A connection refused comes back in a few milliseconds, one waited for
  // (a connect_timeout) in seconds.
  static constexpr long long kSlowMilliseconds = 1000;
  static constexpr long long kTryAgainMilliseconds = 3000;
  std::atomic<long long> lastTry_{0};
};

// ---------------------------------------------------------------------------
// The migrations.

void migrate(PGconn* connection, int target) {
  run(connection, "SELECT pg_advisory_xact_lock($1)", {asNumber(kMigrationLock)});
  run(connection,
      "CREATE TABLE IF NOT EXISTS fractions_schema (one boolean PRIMARY KEY DEFAULT true "
      "CHECK (one), version integer NOT NULL)");
  run(connection, "INSERT INTO fractions_schema VALUES (true, 0) ON CONFLICT DO NOTHING");
  const Rows found = run(connection, "SELECT version FROM fractions_schema");
  const int version = static_cast<int>(found.number(0, 0));
  if (version > kDatabaseSchema)
    throw std::runtime_error("the database is at schema " + std::to_string(version) +
                             ", this server knows up to " + std::to_string(kDatabaseSchema) +
                             ": it was made by a newer server");
  for (int next = version + 1; next <= target; ++next) runScript(connection, kMigrations[next - 1]);
  if (target > version)
    run(connection, "UPDATE fractions_schema SET version = $1", {asNumber(target)});
}

platform::Failure unusable(const std::string& url, const std::string& why) {
  // A failure to connect names the database already.
  if (why.starts_with("cannot reach ")) return platform::fail(why);
  return platform::fail("cannot use " + pgDatabaseName(url) + ": " + why);
}

// ---------------------------------------------------------------------------
// A class's files.

std::string wholeRecordsOf(const std::string& records) {
  return records.substr(0, records.size() / kit::kRecordLength * kit::kRecordLength);
}

// `record` as record `number` of `file`, as a write at its place in the file
// does: what lies past it (a record cut short) stays unless covered.
void putRecord(std::string& file, long number, const std::string& record) {
  const std::size_t at = static_cast<std::size_t>(number - 1) * kit::kRecordLength;
  if (file.size() < at + record.size()) file.resize(at + record.size());
  file.replace(at, record.size(), record);
}

Outcome unavailable(const std::exception& error) {
  return {503, std::string("the class's database cannot be reached now: ") + error.what()};
}

class PgClass : public ClassStore {
 public:
  PgClass(Pool& pool, std::string code, std::string where)
      : pool_(pool), code_(std::move(code)), where_(std::move(where)) {}

  Outcome viewFor(const Pupil* pupil, std::string& bytes) override {
    bytes.clear();
    try {
      const std::optional<std::string> records = pool_.transaction(
          [&](PGconn* connection) {
            const Rows found =
                run(connection, "SELECT records FROM class_files WHERE code = $1", {asText(code_)});
            std::optional<std::string> value;
            if (found.size() == 1 && !found.null(0, 0)) value = found.bytes(0, 0);
            return value;
          },
          kOneStatement);
      if (records) bytes = recordsSeenBy(pupil, wholeRecordsOf(*records));
      return {};
    } catch (const std::exception& error) {
      return unavailable(error);
    }
  }

  Outcome writeRecord(const Pupil& pupil, long number, std::string_view record) override {
    if (Outcome refusal = recordRefusal(pupil, number, record); refusal.status != 200)
      return refusal;
    try {
      return pool_.transaction([&](PGconn* connection) {
        ClassRow row = lockRow(connection);
        if (Outcome refusal = placeRefusal(pupil, number, wholeRecordsOf(row.records));
            refusal.status != 200)
          return refusal;
        putRecord(row.records, number, std::string(record));
        run(connection, "UPDATE class_files SET records = $2, records_changed = $3 WHERE code = $1",
            {asText(code_), asBytes(row.records), asNumber(std::time(nullptr))});
        return Outcome{};
      });
    } catch (const std::exception& error) {
      return unavailable(error);
    }
  }

  Outcome keepResult(const Pupil& pupil, std::string_view line) override {
    KeptTogether::Waiting mine;
    if (Outcome refusal = resultOfLine(pupil, line, mine.result); refusal.status != 200)
      return refusal;
    together_.keep(mine, [this](const KeptTogether::Batch& batch) { keepTogether(batch); });
    return mine.outcome;
  }

  Outcome writeUserFile(const Pupil& pupil, std::string_view written) override {
    if (Outcome refusal = userFileRefusal(pupil, written); refusal.status != 200) return refusal;
    try {
      return pool_.transaction(
          [&](PGconn* connection) {
            run(connection,
                "INSERT INTO class_files (code, user_file, user_changed) VALUES ($1, $2, $3) "
                "ON CONFLICT (code) DO UPDATE SET user_file = $2, user_changed = $3",
                {asText(code_), asBytes(written), asNumber(std::time(nullptr))});
            return Outcome{};
          },
          kOneStatement);
    } catch (const std::exception& error) {
      return unavailable(error);
    }
  }

  platform::Result<ClassFiles> files() override {
    try {
      return pool_.transaction(
          [&](PGconn* connection) {
            ClassFiles files;
            files.where = where_;
            const Rows found = run(connection,
                                   "SELECT records, records_changed, user_file, journal_changed "
                                   "FROM class_files WHERE code = $1",
                                   {asText(code_)});
            if (found.size() == 1) {
              if (!found.null(0, 0)) files.records = found.bytes(0, 0);
              files.recordsChanged = static_cast<std::time_t>(found.number(0, 1));
              if (!found.null(0, 2)) files.userFile = found.bytes(0, 2);
              files.journalChanged = static_cast<std::time_t>(found.number(0, 3));
            }
            // A year's journal is thousands of rows: read as they are kept.
            const Rows lines =
                run(connection, "SELECT line FROM journal WHERE code = $1 ORDER BY seq",
                    {asText(code_)}, true);
            if (lines.size() > 0) {
              std::string journal;
              for (int each = 0; each < lines.size(); ++each) journal += lines.bytes(each, 0);
              files.journal = std::move(journal);
            }
            return platform::Result<ClassFiles>(std::move(files));
          },
          "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    } catch (const std::exception& error) {
      return platform::fail(std::string("the class's database cannot be read now: ") +
                            error.what());
    }
  }

  platform::Result<ClassRead> read(const kit::JournalScanner::Take& each) override {
    // The tests handed to `each` cannot be taken back: a transaction run once
    // more after some were would hand them twice.
    bool handed = false;
    const kit::JournalScanner::Take handing = [&handed, &each](const kit::JournalEntry& entry,
                                                               long line) {
      if (!each) return;
      handed = true;
      each(entry, line);
    };
    try {
      return pool_.transaction(
          [&](PGconn* connection) {
            if (handed) throw std::runtime_error("the connection was lost in the journal");
            ClassRead read;
            read.files.where = where_;
            std::optional<std::string> records;
            const Rows found = run(connection,
                                   "SELECT records, records_changed, user_file, journal_changed "
                                   "FROM class_files WHERE code = $1",
                                   {asText(code_)});
            if (found.size() == 1) {
              if (!found.null(0, 0)) records = found.bytes(0, 0);
              read.files.recordsChanged = static_cast<std::time_t>(found.number(0, 1));
              if (!found.null(0, 2)) read.files.userFile = found.bytes(0, 2);
              read.files.journalChanged = static_cast<std::time_t>(found.number(0, 3));
            }
            // A year's journal is a million rows: taken a page of them at a
            // time through a cursor, each page scanned and let go, so that
            // the report holds what it makes of each pupil and never the
            // journal itself.
            run(connection,
                "DECLARE journal_pages NO SCROLL CURSOR FOR "
                "SELECT line FROM journal WHERE code = $1 ORDER BY seq",
                {asText(code_)});
            std::optional<classfiles::JournalFeed> feed;
            for (;;) {
              const Rows lines = run(connection, "FETCH 4096 FROM journal_pages", {}, true);
              if (lines.size() == 0) break;
              if (!feed) feed.emplace(read.results, handing);
              for (int line = 0; line < lines.size(); ++line) feed->feed(lines.view(line, 0));
            }
            run(connection, "CLOSE journal_pages");
            if (feed)
              feed->finish();
            else
              read.results.journal.missing = true;
            read.results.records = classfiles::recordFileOf(records, "");
            return platform::Result<ClassRead>(std::move(read));
          },
          "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    } catch (const std::exception& error) {
      return platform::fail(std::string("the class's database cannot be read now: ") +
                            error.what());
    }
  }

  platform::Result<void> replaceFiles(const ClassFiles& files) override {
    try {
      pool_.transaction([&](PGconn* connection) {
        lockRow(connection);
        const long long now = std::time(nullptr);
        std::vector<std::string> lines;
        bool torn = false;
        if (files.journal) {
          std::string_view rest(*files.journal);
          while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
            lines.emplace_back(rest.substr(0, length));
            torn = end == std::string_view::npos;
            rest.remove_prefix(length);
          }
        }
        run(connection,
            "UPDATE class_files SET records = $2, records_changed = $3, user_file = $4, "
            "user_changed = $3, journal_changed = $3, journal_torn = $5 WHERE code = $1",
            {asText(code_), files.records ? asBytes(*files.records) : asNull(), asNumber(now),
             files.userFile ? asBytes(*files.userFile) : asNull(),
             asText(torn ? "true" : "false")});
        run(connection, "DELETE FROM journal WHERE code = $1", {asText(code_)});
        // Each test's id once: a line that repeats one is kept as a line.
        std::vector<std::string> ids;
        std::vector<std::string> seen;
        for (const std::string& each : lines) {
          std::string id = idOfLine(each);
          if (!id.empty()) {
            if (std::find(seen.begin(), seen.end(), id) != seen.end())
              id.clear();
            else
              seen.push_back(id);
          }
          ids.push_back(std::move(id));
        }
        insertLines(connection, lines, ids);
        // Each pupil's latest test as the journal's rule reads it, the
        // tools' removals and renames followed.
        run(connection, "DELETE FROM pupil_latest WHERE code = $1", {asText(code_)});
        const kit::JournalIndex index = kit::indexJournal(files.journal.value_or(""));
        keepLatest(connection, index.latest);
        return 0;
      });
      return {};
    } catch (const std::exception& error) {
      return platform::fail(std::string("the class's database cannot be written now: ") +
                            error.what());
    }
  }

 private:
  struct ClassRow {
    std::string records;  // the record file's bytes ("" before the first test)
    bool torn = false;    // the journal's last line was cut short
  };

  // The results that arrived together, kept in one transaction: a class
  // finishing a test at once waits for a few commits, not one each. What an
  // append needs of the journal (which of these ids it holds, each pupil's
  // latest test) is read from the database under the class's row's lock,
  // so that every server decides by the same journal.
  void keepTogether(const KeptTogether::Batch& batch) {
    std::vector<kit::TestResult> results;
    for (const KeptTogether::Waiting* each : batch) results.push_back(each->result);
    try {
      pool_.transaction([&](PGconn* connection) {
        ClassRow row = lockRow(connection);
        kit::JournalIndex index;
        std::string wanted = "{";
        for (const kit::TestResult& result : results)
          if (kit::idBits(result.id)) wanted += (wanted.size() > 1 ? "," : "") + result.id;
        wanted += "}";
        const Rows known =
            run(connection, "SELECT test_id FROM journal WHERE code = $1 AND test_id = ANY($2)",
                {asText(code_), asText(wanted)});
        for (int each = 0; each < known.size(); ++each)
          if (const auto bits = kit::idBits(known.text(each, 0))) index.ids.insert(*bits);
        const Rows latest =
            run(connection, "SELECT pupil, milliseconds FROM pupil_latest WHERE code = $1",
                {asText(code_)});
        for (int each = 0; each < latest.size(); ++each)
          index.latest.emplace(latest.bytes(each, 0), latest.number(each, 1));
        const kit::JournalAppend plan = kit::planAppend(index, results);
        const long long now = std::time(nullptr);
        if (!plan.lines.empty()) {
          std::vector<std::string> lines;
          std::vector<std::string> ids;
          if (run(connection, "SELECT 1 FROM journal WHERE code = $1 LIMIT 1", {asText(code_)})
                  .size() == 0) {
            lines.emplace_back(kit::kJournalHeader);
            ids.emplace_back();
          }
          if (row.torn) {
            // A line cut short ends where it is, as in a file: the next
            // line starts a line of its own.
            run(connection,
                "UPDATE journal SET line = line || '\\x0a'::bytea WHERE code = $1 AND seq = "
                "(SELECT max(seq) FROM journal WHERE code = $1)",
                {asText(code_)});
            run(connection, "UPDATE class_files SET journal_torn = false WHERE code = $1",
                {asText(code_)});
          }
          std::string_view rest(plan.lines);
          while (!rest.empty()) {
            const std::size_t end = rest.find('\n') + 1;
            lines.emplace_back(rest.substr(0, end));
            ids.push_back(idOfLine(lines.back()));
            rest.remove_prefix(end);
          }
          insertLines(connection, lines, ids);
          run(connection, "UPDATE class_files SET journal_changed = $2 WHERE code = $1",
              {asText(code_), asNumber(now)});
          std::unordered_map<std::string, std::int64_t> changed;
          for (const kit::TestResult& result : results) {
            const std::string pupil = kit::pupilOf(result);
            if (const auto found = index.latest.find(pupil); found != index.latest.end())
              changed[pupil] = found->second;
          }
          keepLatest(connection, changed);
        }
        std::string whole = wholeRecordsOf(row.records);
        const auto changed = keepResults(whole, results, plan.newest);
        if (!changed.empty()) {
          for (const auto& [place, record] : changed) putRecord(row.records, place, record);
          run(connection,
              "UPDATE class_files SET records = $2, records_changed = $3 WHERE code = $1",
              {asText(code_), asBytes(row.records), asNumber(now)});
        }
        return 0;
      });
    } catch (const std::exception& error) {
      for (KeptTogether::Waiting* each : batch) each->outcome = unavailable(error);
    }
  }

  // The class's row, made if it has none, held until the transaction ends:
  // every save of the class, on every server, takes its turn here.
  ClassRow lockRow(PGconn* connection) {
    run(connection, "INSERT INTO class_files (code) VALUES ($1) ON CONFLICT DO NOTHING",
        {asText(code_)});
    const Rows found = run(connection,
                           "SELECT records, journal_torn FROM class_files "
                           "WHERE code = $1 FOR UPDATE",
                           {asText(code_)});
    ClassRow row;
    if (!found.null(0, 0)) row.records = found.bytes(0, 0);
    row.torn = found.truth(0, 1);
    return row;
  }

  // The test's id of a whole line that is a result, else "".
  static std::string idOfLine(std::string_view line) {
    if (line.empty() || line.back() != '\n') return "";
    std::string why;
    const auto entry = kit::parseJournalLine(line.substr(0, line.size() - 1), why);
    return entry && kit::idBits(entry->id) ? std::string(entry->id) : "";
  }

  // The journal's lines in order, a few hundred a statement.
  void insertLines(PGconn* connection, const std::vector<std::string>& lines,
                   const std::vector<std::string>& ids) {
    constexpr std::size_t kPerStatement = 300;
    for (std::size_t from = 0; from < lines.size(); from += kPerStatement) {
      const std::size_t to = std::min(lines.size(), from + kPerStatement);
      std::string sql = "INSERT INTO journal (code, test_id, line) VALUES ";
      std::vector<Param> params{asText(code_)};
      for (std::size_t each = from; each < to; ++each) {
        if (each > from) sql += ", ";
        sql += "($1, $" + std::to_string(params.size() + 1) + ", $" +
               std::to_string(params.size() + 2) + ")";
        params.push_back(ids[each].empty() ? asNull() : asText(ids[each]));
        params.push_back(asBytes(lines[each]));
      }
      // An id the journal holds already is left out, never a failure of
      // the whole.
      sql += " ON CONFLICT (code, test_id) DO NOTHING";
      run(connection, sql.c_str(), params);
    }
  }

  template <typename Latest>
  void keepLatest(PGconn* connection, const Latest& latest) {
    for (const auto& [pupil, milliseconds] : latest)
      run(connection,
          "INSERT INTO pupil_latest (code, pupil, milliseconds) VALUES ($1, $2, $3) "
          "ON CONFLICT (code, pupil) DO UPDATE SET milliseconds = $3",
          {asText(code_), asBytes(pupil), asNumber(milliseconds)});
  }

  Pool& pool_;
  const std::string code_;
  const std::string where_;
  KeptTogether together_;
};

// ---------------------------------------------------------------------------
// The sessions, by a hash of the token: the table holds no token a reader of
// it could sign in with.

std::string tokenHash(const std::string& token) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> hash{};
  crypto_hash_sha256(hash.data(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size());
  return std::string(reinterpret_cast<const char*>(hash.data()), hash.size());
}

std::string newToken() {
  std::array<unsigned char, 32> random{};
  randombytes_buf(random.data(), random.size());
  std::array<char, 2 * 32 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  return hex.data();
}

class PgSessions : public SessionStore {
 public:
  PgSessions(Pool& pool, Sessions::Limits limits) : pool_(pool), limits_(limits) {}

  std::string open(Session session, std::chrono::seconds lifetime) override {
    const std::string token = newToken();
    const long long now = nowMicroseconds();
    const long long expires =
        now + std::chrono::duration_cast<std::chrono::microseconds>(lifetime).count();
    const bool teacher = session.kind == Session::Kind::Teacher;
    const std::string kind = teacher ? "true" : "false";
    pool_.transaction([&](PGconn* connection) {
      // The bounds are counted by every server at once: one at a time.
      run(connection, "SELECT pg_advisory_xact_lock($1)", {asNumber(kSessionsLock)});
      run(connection, "DELETE FROM sessions WHERE teacher_session = $1 AND expires <= $2",
          {asText(kind), asNumber(now)});
      if (!teacher) {
        run(connection,
            "DELETE FROM sessions WHERE NOT teacher_session AND pupil_key = $1 AND "
            "class_code = $2",
            {asBytes(session.pupil.key), asText(session.classCode)});
        const Rows fromThere = run(connection,
                                   "SELECT count(*) FROM sessions WHERE NOT teacher_session "
                                   "AND client = $1",
                                   {asText(session.client)});
        if (static_cast<std::size_t>(fromThere.number(0, 0)) >= limits_.pupilsPerAddress)
          run(connection,
              "DELETE FROM sessions WHERE token_hash = (SELECT token_hash FROM sessions WHERE "
              "NOT teacher_session AND client = $1 ORDER BY used LIMIT 1)",
              {asText(session.client)});
      }
      const Rows all = run(connection, "SELECT count(*) FROM sessions WHERE teacher_session = $1",
                           {asText(kind)});
      if (static_cast<std::size_t>(all.number(0, 0)) >=
          (teacher ? limits_.teachers : limits_.pupils))
        run(connection,
            "DELETE FROM sessions WHERE token_hash = (SELECT token_hash FROM sessions WHERE "
            "teacher_session = $1 ORDER BY used LIMIT 1)",
            {asText(kind)});
      run(connection,
          "INSERT INTO sessions (token_hash, teacher_session, pupil_key, pupil_name, class_code, "
          "teacher, client, expires, used) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
          {asBytes(tokenHash(token)), asText(kind), asBytes(session.pupil.key),
           asBytes(session.pupil.name), asText(session.classCode), asText(session.teacher),
           asText(session.client), asNumber(expires), asNumber(now)});
      return 0;
    });
    return token;
  }

  std::optional<Session> find(const std::string& token) override {
    if (token.empty()) return std::nullopt;
    const long long now = nowMicroseconds();
    return pool_.transaction(
        [&](PGconn* connection) -> std::optional<Session> {
          const Rows found =
              run(connection,
                  "UPDATE sessions SET used = $2 WHERE token_hash = $1 AND expires > $2 RETURNING "
                  "teacher_session, pupil_key, pupil_name, class_code, teacher, client, expires",
                  {asBytes(tokenHash(token)), asNumber(now)});
          // An expired one goes at the next sign-in.
          if (found.size() != 1) return std::nullopt;
          Session session;
          session.kind = found.truth(0, 0) ? Session::Kind::Teacher : Session::Kind::Pupil;
          session.pupil.key = found.bytes(0, 1);
          session.pupil.name = found.bytes(0, 2);
          session.classCode = found.text(0, 3);
          session.teacher = found.text(0, 4);
          session.client = found.text(0, 5);
          // The wall clock's times, which every server shares, as this
          // process's steady clock.
          const auto steady = std::chrono::steady_clock::now();
          session.used = steady;
          session.expires = steady + std::chrono::microseconds(found.number(0, 6) - now);
          return session;
        },
        kOneStatement);
  }

  void close(const std::string& token) override {
    pool_.transaction(
        [&](PGconn* connection) {
          run(connection, "DELETE FROM sessions WHERE token_hash = $1",
              {asBytes(tokenHash(token))});
          return 0;
        },
        kOneStatement);
  }

 private:
  Pool& pool_;
  const Sessions::Limits limits_;
};

// ---------------------------------------------------------------------------
// The teacher's sign-in's memory.

class PgGate : public GateMemory {
 public:
  explicit PgGate(Pool& pool) : pool_(pool) {}

  bool knowsDevice(const std::string& device) override {
    return pool_.transaction(
        [&](PGconn* connection) {
          return run(connection, "SELECT 1 FROM gate_devices WHERE device = $1", {asText(device)})
                     .size() == 1;
        },
        kOneStatement);
  }

  void rememberDevice(const std::string& device, std::size_t kept) override {
    pool_.transaction([&](PGconn* connection) {
      run(connection, "INSERT INTO gate_devices (device) VALUES ($1) ON CONFLICT DO NOTHING",
          {asText(device)});
      run(connection,
          "DELETE FROM gate_devices WHERE place NOT IN (SELECT place FROM gate_devices "
          "ORDER BY place DESC LIMIT $1)",
          {asNumber(static_cast<long long>(kept))});
      return 0;
    });
  }

  Failures failuresOf(const std::string& guesser) override {
    return pool_.transaction(
        [&](PGconn* connection) {
          const Rows found =
              run(connection, "SELECT count, last FROM gate_failures WHERE guesser = $1",
                  {asText(guesser)});
          Failures failures;
          if (found.size() == 1) {
            failures.count = static_cast<int>(found.number(0, 0));
            failures.last = timeOf(found.number(0, 1));
          }
          return failures;
        },
        kOneStatement);
  }

  bool roomFor(std::size_t kept, const std::function<bool(const Failures&)>& forgettable) override {
    return pool_.transaction([&](PGconn* connection) {
      if (static_cast<std::size_t>(
              run(connection, "SELECT count(*) FROM gate_failures").number(0, 0)) < kept)
        return true;
      const Rows all = run(connection, "SELECT guesser, count, last FROM gate_failures");
      std::size_t left = static_cast<std::size_t>(all.size());
      for (int each = 0; each < all.size(); ++each) {
        Failures failures;
        failures.count = static_cast<int>(all.number(each, 1));
        failures.last = timeOf(all.number(each, 2));
        if (!forgettable(failures)) continue;
        run(connection, "DELETE FROM gate_failures WHERE guesser = $1",
            {asText(all.text(each, 0))});
        --left;
      }
      return left < kept;
    });
  }

  void countFailure(const std::string& guesser, Clock::time_point now) override {
    pool_.transaction(
        [&](PGconn* connection) {
          run(connection,
              "INSERT INTO gate_failures (guesser, count, last) VALUES ($1, 1, $2) "
              "ON CONFLICT (guesser) DO UPDATE SET count = gate_failures.count + 1, last = $2",
              {asText(guesser), asNumber(microsecondsOf(now))});
          return 0;
        },
        kOneStatement);
  }

  void forgive(const std::string& guesser) override {
    pool_.transaction(
        [&](PGconn* connection) {
          run(connection, "DELETE FROM gate_failures WHERE guesser = $1", {asText(guesser)});
          return 0;
        },
        kOneStatement);
  }

  int takeTry(const std::string& account, Clock::time_point now, int burst,
              int secondsPerTry) override {
    const long long at = microsecondsOf(now);
    return pool_.transaction([&](PGconn* connection) {
      run(connection,
          "INSERT INTO gate_tries (account, tries_left, counted) VALUES ($1, $2, $3) "
          "ON CONFLICT DO NOTHING",
          {asText(account), asNumber(burst), asNumber(at)});
      const Rows found = run(
          connection, "SELECT tries_left, counted FROM gate_tries WHERE account = $1 FOR UPDATE",
          {asText(account)});
      const double earned =
          static_cast<double>(at - found.number(0, 1)) / 1e6 / static_cast<double>(secondsPerTry);
      double left = std::min<double>(burst, found.real(0, 0) + std::max(0.0, earned));
      int wait = 0;
      if (left < 1)
        wait = static_cast<int>(std::ceil((1 - left) * secondsPerTry));
      else
        left -= 1;
      char written[64];
      std::snprintf(written, sizeof written, "%.17g", left);
      run(connection, "UPDATE gate_tries SET tries_left = $2, counted = $3 WHERE account = $1",
          {asText(account), asText(written), asNumber(std::max(at, found.number(0, 1)))});
      return wait;
    });
  }

 private:
  Pool& pool_;
};

// ---------------------------------------------------------------------------
// The store.

class PgStore : public Store {
 public:
  PgStore(const std::string& url, const PgStoreOptions& options)
      : pool_(url, options.connections, options.log),
        name_(pgDatabaseName(url)),
        sessions_(pool_, options.sessions),
        gate_(pool_) {}

  std::string description() const override { return name_; }

  ~PgStore() override {
    {
      std::lock_guard lock(refreshHeld_);
      stopping_ = true;
    }
    refreshWanted_.notify_all();
    if (refresher_.joinable()) refresher_.join();
  }
  PgStore(const PgStore&) = delete;
  PgStore& operator=(const PgStore&) = delete;

  // The book as it is now, which a worker may wait for: its version asked,
  // and the book read again only when it changed. A database that cannot
  // answer gives the book as last read, and the call then meets the
  // database away in its own lane.
  std::shared_ptr<const SchoolBook> book() override {
    try {
      const long long now = pool_.transaction(
          [](PGconn* connection) {
            return run(connection, "SELECT version FROM school_book").number(0, 0);
          },
          kOneStatement);
      {
        std::lock_guard lock(bookHeld_);
        if (bookVersion_ == now) return book_;
      }
      return readAgain();
    } catch (const std::exception&) {
      return bookAtHand();
    }
  }

  // What the event loop routes by: never the database's, which may be
  // silent, but the book as a thread of its own last read it.
  std::shared_ptr<const SchoolBook> bookAtHand() override {
    std::lock_guard lock(bookHeld_);
    return book_;
  }

  bool remote() const override { return true; }

  platform::Result<void> answers() override {
    try {
      static_cast<void>(pool_.transaction(
          [](PGconn* connection) { return run(connection, "SELECT 1").size(); }, kOneStatement));
      return {};
    } catch (const std::exception& error) {
      return platform::fail(error.what());
    }
  }

  // Keeps the book at hand at most a moment behind the database's, reading
  // it again (only when its version changed) every so often, on a thread
  // of its own; the workers' book() calls keep it too.
  void startRefreshing() {
    refresher_ = std::thread([this] {
      std::unique_lock lock(refreshHeld_);
      while (!refreshWanted_.wait_for(lock, kRefreshEvery, [&] { return stopping_; })) {
        lock.unlock();
        book();
        lock.lock();
      }
    });
  }

  // The book as it is now; a failure is thrown.
  std::shared_ptr<const SchoolBook> readAgain() {
    return pool_.transaction(
        [&](PGconn* connection) -> std::shared_ptr<const SchoolBook> {
          const long long version = run(connection, "SELECT version FROM school_book").number(0, 0);
          auto book = std::make_shared<SchoolBook>(readBook(connection));
          std::lock_guard lock(bookHeld_);
          book_ = book;
          bookVersion_ = version;
          return book_;
        },
        "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
  }

  platform::Result<void> changeBook(
      const std::function<platform::Result<void>(SchoolBook&)>& change) override {
    // What the first try would have kept: a commit whose acknowledgement
    // was lost is tried again, and then finds it made ("7B is there
    // already" after it was added is the change done, not refused).
    std::optional<SchoolBook> intended;
    try {
      return pool_.transaction([&](PGconn* connection) -> platform::Result<void> {
        run(connection, "SELECT version FROM school_book FOR UPDATE");
        SchoolBook book = readBook(connection);
        if (intended && book == *intended) return {};
        if (platform::Result<void> changed = change(book); !changed) {
          // Nothing written: the transaction ends with nothing to keep.
          return changed;
        }
        intended = book;
        writeBook(connection, book);
        run(connection, "UPDATE school_book SET version = version + 1");
        return {};
      });
    } catch (const std::exception& error) {
      return platform::fail(std::string("the school's database cannot be written now: ") +
                            error.what());
    }
  }

  ClassStore* classOf(const std::string& code, std::string& why) override {
    why.clear();
    // The book at hand knows nearly every class asked for; one it does not
    // (added a moment ago) is looked for in the book as it is now.
    if (bookAtHand()->findClass(code) == nullptr && book()->findClass(code) == nullptr)
      return nullptr;
    std::lock_guard lock(classesHeld_);
    std::unique_ptr<PgClass>& one = classes_[code];
    if (!one) one = std::make_unique<PgClass>(pool_, code, name_ + ", class " + code);
    return one.get();
  }

  SessionStore& sessions() override { return sessions_; }
  GateMemory& gate() override { return gate_; }

 private:
  static SchoolBook readBook(PGconn* connection) {
    SchoolBook book;
    const Rows classes =
        run(connection, "SELECT code, folder, name FROM school_classes ORDER BY place");
    for (int each = 0; each < classes.size(); ++each)
      book.classes.push_back({classes.text(each, 0), classes.text(each, 1), classes.text(each, 2)});
    const Rows teachers =
        run(connection, "SELECT name, admin, hash FROM school_teachers ORDER BY place");
    for (int each = 0; each < teachers.size(); ++each)
      book.teachers.push_back({teachers.text(each, 0), teachers.truth(each, 1),
                               teachers.null(each, 2) ? "" : teachers.text(each, 2)});
    const Rows assignments =
        run(connection, "SELECT teacher, code FROM school_assignments ORDER BY place");
    for (int each = 0; each < assignments.size(); ++each)
      book.assignments.emplace_back(assignments.text(each, 0), assignments.text(each, 1));
    return book;
  }

  static void writeBook(PGconn* connection, const SchoolBook& book) {
    run(connection, "DELETE FROM school_classes");
    run(connection, "DELETE FROM school_teachers");
    run(connection, "DELETE FROM school_assignments");
    int place = 0;
    for (const SchoolClass& one : book.classes)
      run(connection,
          "INSERT INTO school_classes (place, code, folder, name) VALUES ($1, $2, $3, $4)",
          {asNumber(++place), asText(one.code), asText(one.folder.string()), asText(one.name)});
    place = 0;
    for (const SchoolTeacher& one : book.teachers)
      run(connection,
          "INSERT INTO school_teachers (place, name, admin, hash) VALUES ($1, $2, $3, $4)",
          {asNumber(++place), asText(one.name), asText(one.admin ? "true" : "false"),
           one.hash.empty() ? asNull() : asText(one.hash)});
    place = 0;
    for (const auto& [teacher, code] : book.assignments)
      run(connection, "INSERT INTO school_assignments (place, teacher, code) VALUES ($1, $2, $3)",
          {asNumber(++place), asText(teacher), asText(code)});
  }

  Pool pool_;
  const std::string name_;
  PgSessions sessions_;
  PgGate gate_;
  std::mutex bookHeld_;
  std::shared_ptr<const SchoolBook> book_;
  long long bookVersion_ = -1;
  std::mutex classesHeld_;
  std::map<std::string, std::unique_ptr<PgClass>> classes_;
  static constexpr std::chrono::milliseconds kRefreshEvery{1000};
  std::mutex refreshHeld_;
  std::condition_variable refreshWanted_;
  bool stopping_ = false;
  std::thread refresher_;  // last: stopped before the rest is let go
};

platform::Result<void> migrateWith(const std::string& url, int schema) {
  try {
    PGconn* connection = connect(url);
    try {
      run(connection, "BEGIN");
      migrate(connection, schema);
      run(connection, "COMMIT");
    } catch (...) {
      finish(connection);
      throw;
    }
    finish(connection);
    return {};
  } catch (const std::exception& error) {
    return unusable(url, error.what());
  }
}

}  // namespace

std::string pgDatabaseName(const std::string& url) {
  const Place place = placeOf(url);
  std::string host = place.host;
  if (host.starts_with('/')) host = "the socket in " + host;
  return "the database " + place.name + " on " + host + ":" + place.port;
}

platform::Result<void> migratePgDatabase(const std::string& url, int schema) {
  return migrateWith(url, std::clamp(schema, 0, kDatabaseSchema));
}

platform::Result<std::unique_ptr<Store>> openPgStore(const std::string& url,
                                                     const PgStoreOptions& options) {
  if (platform::Result<void> migrated = migrateWith(url, kDatabaseSchema); !migrated)
    return migrated.failure();
  auto store = std::make_unique<PgStore>(url, options);
  try {
    store->readAgain();
  } catch (const std::exception& error) {
    return unusable(url, error.what());
  }
  store->startRefreshing();
  return std::unique_ptr<Store>(std::move(store));
}

}  // namespace server
