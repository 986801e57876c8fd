// The class server's HTTP: GNU libmicrohttpd, one event loop for every
// connection, with the limits an anonymous client on the school's network
// must not get around: a body refused past its limit however it is framed, a
// deadline for a whole request as well as for silence, a bound on the
// connections of one address, and the calls that wait for the class's files
// taken by a few workers with a bounded queue, never by the loop itself.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct MHD_Daemon;

namespace server {

// Thrown by an answer that cannot be given now because what it needs is
// away (a database restarting): the layer answers 503 with Retry-After, so
// that the client sends it again, rather than 500.
struct Unavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Who answers a request once its head is in.
enum class Lane {
  Loop,     // at once, in the event loop: nothing in it waits
  Records,  // a worker: it may wait for the class's lock
  Results,  // finished tests: many wait at once, to be kept in one write
  Gate,     // the teacher's password, one hash at a time
};

struct HttpRequest {
  std::string method;
  std::string path;
  // Who sent it, as text: the peer's address, or behind a trusted front
  // (HttpLimits::trustedFronts) the address its X-Forwarded-For names.
  std::string client;
  bool tls = false;
  // In the order sent, the names in lower case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The lane the head chose, which the answer is given in: one in the loop
  // must not wait.
  Lane lane = Lane::Loop;

  // The first value of header `name` (lower case), or nullptr.
  const std::string* header(std::string_view name) const;
  std::string value(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Bytes that outlive the server (the page's files), sent instead of body.
  std::string_view kept;

  void set(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
  }
  // A short plain-text answer.
  void say(int code, const std::string& reason);
};

struct HttpApplication {
  // With the head only, before any body is read: a refusal, answered at once
  // (and the connection closed), or nothing, with the lane its answer takes.
  std::function<std::optional<HttpResponse>(const HttpRequest&, Lane&)> head;
  // The answer to the whole request, in its lane.
  std::function<void(const HttpRequest&, HttpResponse&)> answer;
  // Headers every answer carries, the layer's own refusals too.
  std::function<void(const HttpRequest&, HttpResponse&)> finish;
  // Whether `host` (a Host header's name, no port) is one of ours: the TLS
  // port's plain-HTTP redirect goes only there.
  std::function<bool(std::string_view host)> ourName;
};

struct HttpLimits {
  std::size_t body = 4096;
  std::size_t headerBytes = 16 * 1024;
  std::size_t headers = 64;
  unsigned idleSeconds = 5;      // from the last byte
  unsigned requestSeconds = 10;  // a request's head and body, from its first byte
  // At once, all addresses: a class of 60 with 6 each is 360. Each may hold
  // a buffer of connectionMemory, so that together they stay under 32 MB.
  unsigned connections = 1200;
  std::size_t connectionMemory = 16 * 1024;
  // Over TLS each holds a session's buffers besides.
  unsigned tlsConnections = 700;
  // New connections on the TLS port not yet heard from: a socket each.
  std::size_t frontWaiting = 1024;
  unsigned perAddress = 48;  // at once, from one address
  // The addresses of the fronts (a reverse proxy) every client comes
  // through, as text: a request from one of them is counted by the client
  // its X-Forwarded-For names, and they are held to no bound per address.
  // From anyone else that header is a claim, and is not believed.
  std::vector<std::string> trustedFronts;
  unsigned recordWorkers = 4;
  std::size_t recordsWaiting = 32;  // past that, 503 with a retry time
  // A class finishing a test together: each waits, a thread of little
  // memory, for the one write and sync that keeps them all.
  unsigned resultWorkers = 64;
  std::size_t resultsWaiting = 192;
  unsigned retryAfterSeconds = 2;
};

// The address `text` in the form the layer gives a client's (IPv4 for an
// IPv4-mapped one); "" when it is no address.
std::string normalAddress(std::string_view text);

// The client of `request` from `peer`: the peer itself, or when the peer is
// one of `fronts`, the last address of its X-Forwarded-For that is not a
// front (a client may send the header itself; the front adds the address it
// saw last).
std::string clientBehind(const std::string& peer, const HttpRequest& request,
                         const std::vector<std::string>& fronts);

// A few threads that take jobs from a bounded queue.
class WorkQueue {
 public:
  WorkQueue(unsigned threads, std::size_t most);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  // Takes `job` or, when the queue is full, refuses it.
  bool offer(std::function<void()> job);
  // Whether nothing is queued or running.
  bool idle();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::size_t most_;
  std::size_t taken_ = 0;  // queued or running
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class HttpServer {
 public:
  // `listening`: a bound, listening socket, taken over. With a certificate
  // and key (PEM) it speaks TLS, and plain HTTP on the same port gets a
  // redirect.
  HttpServer(int listening, std::string certPem, std::string keyPem, HttpLimits limits,
             HttpApplication application);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // "" once it serves, or why not.
  std::string start();
  // Takes no more requests to its workers and waits up to `grace` for those
  // they have; whether it then stopped. A save stuck behind a desktop drill's
  // lock keeps it from stopping: the caller ends without it.
  bool stop(std::chrono::milliseconds grace = std::chrono::seconds(2));

  struct Daemon;
  struct Watch;
  struct Exchange;

 private:
  friend struct Callbacks;
  void sweep();
  void front();

  int listening_;
  std::string certPem_;
  std::string keyPem_;
  HttpLimits limits_;
  HttpApplication application_;
  std::unique_ptr<Daemon> main_;
  std::unique_ptr<Daemon> redirect_;  // plain HTTP on the TLS port
  WorkQueue records_;
  WorkQueue results_;
  WorkQueue gate_;
  std::mutex watchMutex_;
  std::condition_variable watchAdded_;  // the first connection, or the stop
  std::vector<Watch*> watches_;
  // The connections open from each address but the fronts', under watchMutex_.
  std::map<std::string, unsigned> perAddress_;
  std::atomic<bool> stopping_{false};
  int wake_[2] = {-1, -1};
  std::thread sweeper_;
  std::thread front_;
};

}  // namespace server
