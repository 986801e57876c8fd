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
  Pupil pupil;  // for a pupil's session
  std::chrono::steady_clock::time_point expires;
};

class Sessions {
 public:
  // At most `most` sessions at once: past that, the one nearest its end goes.
  explicit Sessions(std::size_t most) : most_(most) {}

  // A new session that ends after `lifetime`; its token for the cookie.
  std::string open(Session::Kind kind, Pupil pupil, std::chrono::seconds lifetime);
  std::optional<Session> find(const std::string& token);
  void close(const std::string& token);

 private:
  std::size_t most_;
  std::mutex mutex_;
  std::map<std::string, Session> sessions_;
};

// The next item of a header's list (cookies, encodings), without its leading
// blanks; `rest` moves past it and its separator.
std::string_view nextHeaderItem(std::string_view& rest, char separator);

// The value of the cookie `name` in a Cookie header, or "".
std::string cookieValue(const std::string& header, const std::string& name);

}  // namespace server
