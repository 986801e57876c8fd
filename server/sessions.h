// Who a browser is, by the cookie the server gave it: a pupil signed in with
// a student number and name, or the teacher. Kept in memory only: a server
// started again signs everyone out, and the page signs its pupil in again.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/class_records.h"

namespace server {

struct Session {
  enum class Kind { Pupil, Teacher };
  Kind kind = Kind::Pupil;
  Pupil pupil;            // for a pupil's session
  std::string classCode;  // the class a pupil signed in to ("" for --data's one)
  std::string teacher;    // a teacher's name in a school ("" for --data's one)
  std::string client;     // the address it was opened from
  std::chrono::steady_clock::time_point expires;
  std::chrono::steady_clock::time_point used;
};

// Anyone on the network may sign a pupil in, so pupils' sessions are kept
// apart from the teacher's and bounded per address: no crowd of sign-ins
// signs the teacher out, and one address that signs in thousands of pupils
// pushes out only its own.
class Sessions {
 public:
  struct Limits {
    std::size_t pupils = 4096;
    std::size_t pupilsPerAddress = 64;
    std::size_t teachers = 256;
  };
  explicit Sessions(Limits limits) : limits_(limits) {}

  // A new session that ends after `lifetime`, for a browser at its
  // `client`; its token for the cookie. A pupil signed in to a class again
  // loses the session before; past a bound, the least lately used pupil's
  // session of that address, or else of all, goes. Only a teacher's sign-in
  // pushes out a teacher's.
  std::string open(Session session, std::chrono::seconds lifetime);
  std::optional<Session> find(const std::string& token);
  void close(const std::string& token);

 private:
  using Table = std::map<std::string, Session>;
  void dropLeastUsed(Table& table, const std::string* client);
  Limits limits_;
  std::mutex mutex_;
  Table pupils_;
  Table teachers_;
};

// The next item of a header's list (cookies, encodings), without its leading
// blanks; `rest` moves past it and its separator.
std::string_view nextHeaderItem(std::string_view& rest, char separator);

// The value of the cookie `name` in a Cookie header, or "".
std::string cookieValue(const std::string& header, const std::string& name);

}  // namespace server
