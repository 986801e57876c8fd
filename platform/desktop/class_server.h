// The class server as the desktop drills reach it: the calls the lessons'
// page makes (sign a pupil in, send a finished test, read the pupil's own
// record), over HTTPS with the server's certificate checked, each bounded in
// time so that a lesson never waits long on the network. libcurl does the
// HTTP; it is loaded when a server is first called, so that a lab without one
// starts as quickly as ever.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

struct ClassServer {
  std::string address;    // "https://school/", as the settings give it
  std::string classCode;  // "7B" on a school's server; "" for a server of one class
  std::string caFile;     // the CA its certificate is checked against; "" for the system's
  // Where a class's calls go: the address, then "c/CODE/" for a class.
  std::string base() const;
  // How the server is named to a pupil or a technician: its address, and the class.
  std::string shown() const;
};

// What became of one call.
struct ServerAnswer {
  enum class Kind {
    Answered,   // `status` and `body` are the server's
    Unreached,  // no answer (the server away, the network gone, too slow): worth sending again
    Untrusted,  // the server's certificate failed the check, or TLS could not be spoken
  };
  Kind kind = Kind::Unreached;
  long status = 0;
  std::string body;
  std::string why;    // for Unreached and Untrusted, in words
  bool slow = false;  // it failed only at its time limit
  bool answered() const { return kind == Kind::Answered; }
};

// One client of the server, with its own cookies: a signed-in pupil stays
// signed in for the calls that follow.
class ServerConnection {
 public:
  explicit ServerConnection(ClassServer server);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // `method` on `path` below base() ("api/results"), with `body` of `type`
  // when not empty, given at most `seconds` in all.
  ServerAnswer call(const std::string& method, const std::string& path, std::string_view body,
                    const std::string& type, double seconds);
  // Signs the pupil in (their student number and name, code page 437).
  ServerAnswer signIn(std::string_view key, std::string_view name, double seconds);

  const ClassServer& server() const { return server_; }

 private:
  struct Impl;
  ClassServer server_;
  std::unique_ptr<Impl> impl_;
};

// Whether `server` answers as a class server does, for the technician:
// "" when it does, else why not.
std::string classServerFault(const ClassServer& server, double seconds);

// The server's short reason in an answer's body: its first line, trimmed
// and cut to a length a screen can show.
std::string reasonOf(const ServerAnswer& answer);

}  // namespace platform
