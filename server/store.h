// Where the server keeps what it serves. A school's class folders are the
// default: each class a folder exactly as a lab's drills use it, the school's
// own three files beside them. A district keeps the same things in a
// database instead, so that several server processes on several machines
// serve one set of schools and any of them may answer a pupil's next
// request. Everything above this line (the routes, who may call them, the
// answers' words) is the same whichever store is behind it.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/journal.h"
#include "platform/result.h"
#include "server/class_files.h"
#include "server/class_records.h"
#include "server/school.h"
#include "server/sessions.h"

namespace server {

// One class's records, wherever they are kept. The rules of what a pupil may
// see and write are the same for every store (server/class_records.h).
class ClassStore {
 public:
  virtual ~ClassStore() = default;
  virtual Outcome viewFor(const Pupil* pupil, std::string& bytes) = 0;
  virtual Outcome writeRecord(const Pupil& pupil, long number, std::string_view record) = 0;
  virtual Outcome keepResult(const Pupil& pupil, std::string_view line) = 0;
  virtual Outcome writeUserFile(const Pupil& pupil, std::string_view bytes) = 0;
  // The class as it is now, read consistently (no save half in it).
  virtual platform::Result<ClassFiles> files() = 0;
  // The same, read consistently, with the journal read as it comes: each
  // test handed to `each` in its order, memory for each pupil and not for
  // each test, however long the class's year was.
  // A store whose files are in memory anyway may leave it to files().
  virtual platform::Result<ClassRead> read(const kit::JournalScanner::Take& each = nullptr) {
    platform::Result<ClassFiles> whole = files();
    if (!whole) return whole.failure();
    ClassRead read;
    read.results = classfiles::classResultsOf(whole->records, whole->recordsProblem, whole->journal,
                                              whole->journalProblem, each);
    read.files = std::move(*whole);
    read.files.journal.reset();
    return read;
  }
  // Only their times and `where`, for the teacher's list of classes: a store
  // that can tell them without reading every class's journal does.
  virtual platform::Result<ClassFiles> times() { return files(); }
  // Import: the class's record file, journal and user.dat replaced whole by
  // `files` (their times and `where` are not taken), in one step.
  virtual platform::Result<void> replaceFiles(const ClassFiles& files) = 0;
};

// What a teacher's sign-in remembers of wrong passwords, shared by every
// process that serves the same teachers: the policy (how long each waits)
// stays in TeacherGate, only the memory is here. Times are the wall clock's,
// which every machine of a district shares.
class GateMemory {
 public:
  using Clock = std::chrono::system_clock;
  struct Failures {
    int count = 0;
    Clock::time_point last;
  };
  virtual ~GateMemory() = default;
  // Whether `device` is a browser the teacher signed in on.
  virtual bool knowsDevice(const std::string& device) = 0;
  // Remembers `device`; past `kept`, the oldest is forgotten.
  virtual void rememberDevice(const std::string& device, std::size_t kept) = 0;
  // The wrong tries counted for `guesser` (count 0 for none).
  virtual Failures failuresOf(const std::string& guesser) = 0;
  // Whether a guesser not yet counted can be: false while `kept` are, and
  // none of them can be forgotten (`forgettable` says which can).
  virtual bool roomFor(std::size_t kept,
                       const std::function<bool(const Failures&)>& forgettable) = 0;
  virtual void countFailure(const std::string& guesser, Clock::time_point now) = 0;
  virtual void forgive(const std::string& guesser) = 0;
  // Takes one of `account`'s tries: it holds up to `burst`, and earns one
  // back every `secondsPerTry`. 0 when taken; else the seconds to wait.
  virtual int takeTry(const std::string& account, Clock::time_point now, int burst,
                      int secondsPerTry) = 0;
};

// Who a browser is, by its cookie's token (server/sessions.h has the
// bounds each store keeps).
class SessionStore {
 public:
  virtual ~SessionStore() = default;
  virtual std::string open(Session session, std::chrono::seconds lifetime) = 0;
  virtual std::optional<Session> find(const std::string& token) = 0;
  virtual void close(const std::string& token) = 0;
};

class Store {
 public:
  virtual ~Store() = default;
  // Said when the server starts: "the school /srv/school", "the database
  // fractions on db1".
  virtual std::string description() const = 0;
  // The school's classes, teachers and who teaches what, as they are now:
  // another process (`fractions school`, another server) may have changed
  // them since.
  virtual std::shared_ptr<const SchoolBook> book() = 0;
  // The book as last read, at once: what the event loop routes by, which
  // must never wait. Where that may be a moment behind (`remote`), what it
  // does not know of yet is looked up by book() in a worker.
  virtual std::shared_ptr<const SchoolBook> bookAtHand() { return book(); }
  // Whether the book and the sessions are another machine's (a database),
  // which may go silent: then nothing that asks them is answered in the
  // event loop.
  virtual bool remote() const { return false; }
  // Whether the store can be read now, asked afresh (no copy it keeps
  // stands in): a front's health check. A school's files read, a database's
  // statement answered; or why not.
  virtual platform::Result<void> answers() { return {}; }
  // `change` applied to the book as it is now and kept, as one step: two
  // administrators' commands at once both hold. What `change` refuses is
  // passed on and nothing is kept.
  virtual platform::Result<void> changeBook(
      const std::function<platform::Result<void>(SchoolBook&)>& change) = 0;
  // The class of `code` in the book now, ready to use; nullptr for no such
  // class, or with `why` when it cannot be reached now (a lab's share not
  // mounted, the database away).
  virtual ClassStore* classOf(const std::string& code, std::string& why) = 0;
  virtual SessionStore& sessions() = 0;
  virtual GateMemory& gate() = 0;
};

}  // namespace server
