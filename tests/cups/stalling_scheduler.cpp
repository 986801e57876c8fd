/*
 * Runs a small socket server on one thread that accepts connections and never gives a usable
 * answer. The constructor binds a loopback port, makes a pipe and, unless the port is to refuse,
 * starts serve(). That loop polls the pipe, the listener and its clients together, and alone owns
 * the client sockets. The destructor ends it through the pipe and joins it before closing the
 * descriptors it polls.
 */
#include "tests/cups/stalling_scheduler.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cups_test {

namespace {

// Seconds on the steady clock, so a change of the wall clock cannot shift the give-up time.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A status line, then header lines for ever: the answer is never whole.
char answerByte(std::size_t at) {
  // The status is 17 bytes and the header 11, so at = 17 gives the first 'X' and at = 28 wraps
  // round to it again. No blank line ever comes to end the headers.
  constexpr std::string_view status = "HTTP/1.1 200 OK\r\n";
  constexpr std::string_view header = "X-Wait: 1\r\n";
  return at < status.size() ? status[at] : header[(at - status.size()) % header.size()];
}

struct Client {
  int fd;
  std::size_t sent = 0;
};

}  // namespace

StallingScheduler::StallingScheduler(Manner manner) : manner_(manner) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one; getsockname then reads it back for
  // address().
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) ||
      (manner_ != Manner::NotListening && ::listen(listener_, 16) != 0) ||
      ::pipe2(stop_, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make a stalling scheduler");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because serve() uses the listener and the pipe at once.
  if (manner_ != Manner::NotListening) thread_ = std::thread([this] { serve(); });
}

StallingScheduler::~StallingScheduler() {
  // Closing the write end makes the read end report a hang-up, which wakes poll; no byte need be
  // written.
  if (stop_[1] >= 0) ::close(stop_[1]);
  if (thread_.joinable()) thread_.join();
  for (int fd : {stop_[0], listener_})
    if (fd >= 0) ::close(fd);
}

void StallingScheduler::serve() {
  // Counted from the start of the thread, not from each connection.
  const double giveUp = now() + kGiveUpSeconds;
  std::vector<Client> clients;
  for (;;) {
    // Rebuilt each round: client i sits at waits[i + 2], after the pipe and the listener.
    std::vector<pollfd> waits{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Client& client : clients) waits.push_back({client.fd, POLLIN, 0});
    const bool dribbling = manner_ == Manner::ByteByByte;
    ::poll(waits.data(), waits.size(), dribbling ? 50 : 200);
    if (waits[0].revents != 0) break;
    const bool patient = now() < giveUp;
    std::vector<Client> kept;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client& client = clients[i];
      char scrap[4096];
      bool gone = !patient;
      // Zero means the client hung up and a negative result an error; either way it is dropped.
      if (!gone && waits[i + 2].revents != 0) gone = ::recv(client.fd, scrap, sizeof scrap, 0) <= 0;
      // The first bytes read bring the answer, and a non-zero sent keeps later bytes from bringing
      // a second.
      if (!gone && waits[i + 2].revents != 0 && client.sent == 0 &&
          (manner_ == Manner::Garbage || manner_ == Manner::NotFound)) {
        const std::string answer =
            manner_ == Manner::Garbage
                ? "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 12\r\n"
                  "\r\nnot an answ\n"
                : "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n"
                  "\r\nNo page.\n";
        client.sent = answer.size();
        gone = ::send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL) !=
               static_cast<ssize_t>(answer.size());
      }
      if (!gone && dribbling) {
        const char byte = answerByte(client.sent++);
        gone = ::send(client.fd, &byte, 1, MSG_NOSIGNAL) != 1;
      }
      if (gone) {
        ::close(client.fd);
      } else {
        kept.push_back(client);
      }
    }
    clients = std::move(kept);
    // Accepting after the client loop keeps clients and waits in step; the newcomer is polled next
    // round.
    if (waits[1].revents != 0) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0 && patient) {
        clients.push_back({fd});
        ++connections_;
      } else if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  for (const Client& client : clients) ::close(client.fd);
}

}  // namespace cups_test
