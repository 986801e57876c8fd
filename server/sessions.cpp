/*
 * Issues random tokens to browsers that sign in, keeps their sessions in separate pupil and
 * teacher tables, and picks a token out of a Cookie header. One mutex guards both tables. Expiry
 * is lazy: opening sweeps the table it adds to, and a lookup discards the stale entry it meets.
 */
#include "server/sessions.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace server {

// The caller must hold mutex_, as open does. A null `client` makes the whole table compete.
void Sessions::dropLeastUsed(Table& table, const std::string* client) {
  auto least = table.end();
  for (auto each = table.begin(); each != table.end(); ++each) {
    if (client != nullptr && each->second.client != *client) continue;
    if (least == table.end() || each->second.used < least->second.used) least = each;
  }
  // An empty table or an unmatched client leaves `least` at end(), which erase must not be given.
  if (least != table.end()) table.erase(least);
}

std::string Sessions::open(Session session, std::chrono::seconds lifetime) {
  std::array<unsigned char, 32> random{};
  randombytes_buf(random.data(), random.size());
  std::array<char, 2 * 32 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  const std::string token(hex.data());
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  const bool teacher = session.kind == Session::Kind::Teacher;
  // Refers into `session`, so it may not be read after the move below.
  const std::string& client = session.client;
  Table& table = teacher ? teachers_ : pupils_;
  // Done before counting, so that expired sessions and the one being replaced take no room under
  // the bounds.
  std::erase_if(table, [&](const auto& entry) {
    return entry.second.expires <= now ||
           (!teacher && entry.second.pupil.key == session.pupil.key &&
            entry.second.classCode == session.classCode);
  });
  if (!teacher) {
    const auto fromThere =
        static_cast<std::size_t>(std::count_if(table.begin(), table.end(), [&](const auto& entry) {
          return entry.second.client == client;
        }));
    if (fromThere >= limits_.pupilsPerAddress) dropLeastUsed(table, &client);
  }
  if (table.size() >= (teacher ? limits_.teachers : limits_.pupils)) dropLeastUsed(table, nullptr);
  session.expires = now + lifetime;
  session.used = now;
  table[token] = std::move(session);
  return token;
}

std::optional<Session> Sessions::find(const std::string& token) {
  if (token.empty()) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  for (Table* table : {&pupils_, &teachers_}) {
    const auto found = table->find(token);
    if (found == table->end()) continue;
    if (found->second.expires <= now) {
      table->erase(found);
      return std::nullopt;
    }
    // Use postpones being dropped, not expiry: `expires` stays as open set it.
    found->second.used = now;
    // Returned as a copy, which stays valid once the lock is released.
    return found->second;
  }
  return std::nullopt;
}

void Sessions::close(const std::string& token) {
  std::lock_guard lock(mutex_);
  pupils_.erase(token);
  teachers_.erase(token);
}

std::string_view nextHeaderItem(std::string_view& rest, char separator) {
  // Without a separator find gives npos, cut here to the whole rest.
  const std::size_t end = std::min(rest.find(separator), rest.size());
  std::string_view item = rest.substr(0, end);
  // From "a=1; b=2" the item is "a=1" and " b=2" remains.
  rest.remove_prefix(std::min(end + 1, rest.size()));
  while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
  return item;
}

std::string cookieValue(const std::string& header, const std::string& name) {
  std::string_view rest(header);
  while (!rest.empty()) {
    const std::string_view pair = nextHeaderItem(rest, ';');
    const std::size_t equals = pair.find('=');
    // Splits at the first '=', so "t=a=b" gives "a=b" for "t".
    if (equals != std::string_view::npos && pair.substr(0, equals) == name)
      return std::string(pair.substr(equals + 1));
  }
  return "";
}

}  // namespace server
