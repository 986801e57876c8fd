// The lessons' files when a class server keeps the class's records: the
// drill's finished tests go to the server by the page's own calls, so that
// pupils need no write access to the class folder at all, and the launcher's
// progress screen reads the pupil's own record from it.
//
// The data folder is the pupil's own. What the programs write there stays
// (the record file as the server last showed it, the drill's journal of the
// tests taken here, user.dat); each journal line the drill adds first goes
// into the outbox beside them, synced, and then to the server. A line leaves
// the outbox once the server has kept it, or refused it for good; while the
// server is away, or its certificate is not trusted, the lines wait, and go
// at the next save or the next start. The server keeps a test once by its
// id, so one sent twice (a send whose answer was lost) is kept once.
//
// The outbox, kOutboxFileName: UTF-8 text, a line a test, LF-ended: the
// server's address, a tab, the class's code ("" for a server of one class),
// a tab, and the journal's line for the test (kit/journal.h).
#pragma once

#include <fcntl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/desktop/class_server.h"
#include "platform/file_store.h"

namespace platform {

inline constexpr const char* kOutboxFileName = "outbox.log";

// The longest a save, or a look at the progress, waits on the server in all;
// the connection itself is given three seconds of it.
inline constexpr double kServerSeconds = 6.0;

class ClassServerStore final : public FileStore {
 public:
  // `notice` takes what the pupil should read on the bottom rows: the server
  // away, refusing, or not trusted. It may be called from another thread.
  // Its files (the outbox, user.dat, the record file) are in the class
  // folder `folder`, a descriptor that outlives it (AT_FDCWD: the current
  // folder).
  ClassServerStore(ClassServer server, std::function<void(std::string)> notice,
                   int folder = AT_FDCWD);
  ~ClassServerStore() override;
  ClassServerStore(const ClassServerStore&) = delete;
  ClassServerStore& operator=(const ClassServerStore&) = delete;

  Result<void> recordFileOpened(const std::string& /*name*/) override { return {}; }
  // The server makes the pupil's record from the result itself.
  Result<void> recordWritten(const std::string& /*name*/, std::int64_t /*offset*/,
                             std::string_view /*bytes*/) override {
    return {};
  }
  void recordFileClosed(const std::string& /*name*/) override {}
  // user.dat: sent as it is written, for the class's last student.
  Result<void> fileReplaced(const std::string& name) override;
  // The record file: what waits is sent, then the pupil's view of the
  // server's file replaces the one here; while the server is away it stays.
  Result<void> fileToBeRead(const std::string& name) override;
  // The journal's new lines: into the outbox, then to the server.
  Result<void> linesAppended(const std::string& name, std::int64_t offset,
                             std::string_view bytes) override;
  void studentSignedIn(const std::string& key, const std::string& name) override;

  // Sends what waits in the outbox on a thread of its own, so that the
  // launcher's first screen does not wait for the server.
  void sendWaitingSoon();

  // What the last sending did, for the tests and the error output.
  struct Sent {
    int kept = 0;       // lines the server took
    int refused = 0;    // lines it refused for good
    int waiting = 0;    // lines still in the outbox for this server
    std::string fault;  // why some wait: the server away, refusing, untrusted
  };
  Sent sendWaiting();

 private:
  ServerConnection& connection();
  // Signs the pupil in unless the session is theirs already: nothing when
  // it is, else the answer that refused it.
  std::optional<ServerAnswer> signInAs(std::string_view key, std::string_view name);
  void tell(const std::string& text);

  ClassServer server_;
  std::function<void(std::string)> notice_;
  int folder_;
  std::mutex calling_;  // one conversation with the server at a time
  std::unique_ptr<ServerConnection> connection_;
  std::string signedInAs_;  // key, a tab, name: whose session the cookie holds
  std::string pupilKey_;    // as typed, code page 437; "" before a sign-in
  std::string pupilName_;
  double awayUntil_ = 0;  // a server slow to fail is not called again before
  std::string awayWhy_;
  std::thread background_;
};

}  // namespace platform
