/*
 * Relays bytes over loopback TCP, with one thread accepting clients and a further thread for each
 * connection it pairs with the database. The passing thread owns both sockets and closes them when
 * it ends. Silence, the armed cut and stopping are looked at as the loops run, so a test can
 * change them under open connections.
 */
#include "tests/server/database_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string_view>

namespace server_test {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

}  // namespace

int portOf(const std::string& url) {
  const std::size_t colon = url.rfind(':');
  return std::stoi(url.substr(colon + 1, url.find('/', colon) - colon - 1));
}

SilentLink::SilentLink(int databasePort) : to_(databasePort) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  // Port 0 lets the system choose a free one, which getsockname reads back; on failure port_ stays
  // 0 and no thread starts.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
  threads_.emplace_back([this] { accepting(); });
}

SilentLink::~SilentLink() {
  stopping_ = true;
  // The accepting thread is the first, and adds no more once it ends.
  if (!threads_.empty()) threads_.front().join();
  for (std::size_t each = 1; each < threads_.size(); ++each) threads_[each].join();
  ::close(listener_);
}

std::string SilentLink::through(const std::string& url) const {
  const std::size_t colon = url.rfind(':');
  return url.substr(0, colon + 1) + std::to_string(port_) + url.substr(url.find('/', colon));
}

void SilentLink::cutAfter(const std::string& bytes) {
  std::lock_guard lock(held_);
  cut_ = bytes;
}

bool SilentLink::cutNow(const char* sent, std::size_t length) {
  std::lock_guard lock(held_);
  // An empty cut_ means none is armed; searched for, it would match everything.
  if (cut_.empty() || std::string_view(sent, length).find(cut_) == std::string_view::npos)
    return false;
  cut_.clear();
  return true;
}

void SilentLink::accepting() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stopping_ when nobody connects.
    if (::poll(&waiting, 1, 50) != 1) continue;
    const int from = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (from < 0) continue;
    const int to = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(to_);
    if (::connect(to, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      // The database itself refuses: so does the link.
      ::close(to);
      ::close(from);
      continue;
    }
    std::lock_guard lock(held_);
    threads_.emplace_back([this, from, to] { passing(from, to); });
  }
}

void SilentLink::passing(int from, int to) {
  char buffer[16 * 1024];
  bool closed = false;
  while (!stopping_ && !closed) {
    // Nothing is read while silent, so what arrives waits in the socket buffers and goes on
    // afterwards.
    if (silent_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    pollfd ends[2] = {{from, POLLIN, 0}, {to, POLLIN, 0}};
    if (::poll(ends, 2, 50) <= 0) continue;
    for (int each = 0; each < 2 && !closed; ++each) {
      if (ends[each].revents == 0) continue;
      const ssize_t got = ::read(ends[each].fd, buffer, sizeof buffer);
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
      // end the test process.
      closed = got <= 0 || ::send(ends[1 - each].fd, buffer, static_cast<std::size_t>(got),
                                  MSG_NOSIGNAL) != got;
      // Only the client's side (0) is searched, and only after its bytes have been sent on.
      if (!closed && each == 0 && cutNow(buffer, static_cast<std::size_t>(got))) {
        // Time for the database to do it, none for its answer to come back.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        closed = true;
      }
    }
  }
  ::close(from);
  ::close(to);
}

}  // namespace server_test
