/*
 * Sessions are kept in memory under random tokens, and cookie headers are parsed to get such
 * values back. Opening, finding and closing each take the same mutex, since they share one table.
 * Expired entries go when a lookup meets them or when another session is opened; no timer runs.
 */
#include "server/sessions.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace server {

std::string Sessions::open(Session::Kind kind, Pupil pupil, std::chrono::seconds lifetime) {
  std::array<unsigned char, 32> random{};
  randombytes_buf(random.data(), random.size());
  // Two hex digits per byte plus the terminating NUL: 32 bytes give a token of 64 characters.
  std::array<char, 2 * 32 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  const std::string token(hex.data());
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  std::erase_if(sessions_, [now](const auto& entry) { return entry.second.expires <= now; });
  // Expired entries are purged first, so a live session is dropped only when live ones alone fill
  // the table; the one nearest its expiry goes.
  if (sessions_.size() >= most_) {
    const auto nearest = std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; });
    sessions_.erase(nearest);
  }
  sessions_[token] = Session{kind, std::move(pupil), now + lifetime};
  return token;
}

std::optional<Session> Sessions::find(const std::string& token) {
  if (token.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(token);
  if (found == sessions_.end()) return std::nullopt;
  if (found->second.expires <= std::chrono::steady_clock::now()) {
    sessions_.erase(found);
    return std::nullopt;
  }
  // Returned as a copy, so the caller can read it after the lock is released.
  return found->second;
}

void Sessions::close(const std::string& token) {
  std::lock_guard lock(mutex_);
  sessions_.erase(token);
}

std::string_view nextHeaderItem(std::string_view& rest, char separator) {
  const std::size_t end = std::min(rest.find(separator), rest.size());
  std::string_view item = rest.substr(0, end);
  // Steps past the separator, but never past the end: "a=1; b=2" yields "a=1", then "b=2", and
  // leaves `rest` empty.
  rest.remove_prefix(std::min(end + 1, rest.size()));
  while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
  return item;
}

std::string cookieValue(const std::string& header, const std::string& name) {
  std::string_view rest(header);
  while (!rest.empty()) {
    const std::string_view pair = nextHeaderItem(rest, ';');
    // Splits at the first '=', so a value may itself contain '='. The first matching name wins.
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name)
      return std::string(pair.substr(equals + 1));
  }
  return "";
}

}  // namespace server
