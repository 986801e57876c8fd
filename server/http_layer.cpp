/*
 * Answers HTTP requests with libmicrohttpd, whose threads call back here for each connection,
 * request head, piece of body and end of request. A request is checked at its head, gathered
 * within its limits, then answered either on the daemon's own thread or by one of three bounded
 * worker queues while its connection is suspended. With a certificate, a thread in front of two
 * daemons looks at each connection's first byte and passes it to the TLS one or to the one that
 * redirects. A sweeper thread cuts requests that take too long to arrive; it shares the list of
 * connections with the callbacks under `watchMutex_`.
 */
#include "server/http_layer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <map>

namespace server {

namespace {

// From the steady clock, so that setting the system's time neither cuts a request early nor spares
// it. Good for differences, not as a time of day.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A null address or another family gives an empty text. IPv4 mapped into IPv6, as a dual-stack
// socket reports it, is written as plain IPv4, so that a client has one spelling in the counts and
// in the list of fronts.
std::string addressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address == nullptr) return "";
  if (address->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                sizeof text);
  } else if (address->sa_family == AF_INET6) {
    const in6_addr& six = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&six)) {
      ::inet_ntop(AF_INET, &six.s6_addr[12], text, sizeof text);
    } else {
      ::inet_ntop(AF_INET6, &six, text, sizeof text);
    }
  }
  return text;
}

bool isFront(const std::string& address, const std::vector<std::string>& fronts) {
  return std::find(fronts.begin(), fronts.end(), address) != fronts.end();
}

// Why a request's framing or size is refused before its body is read, as a
// status and reason; nothing when it may be read. A body is either of one
// Content-Length or chunked, never both, never two lengths, never past the
// limit: a smuggled second request or a body held in memory starts there.
std::optional<std::pair<int, std::string>> framingRefusal(const HttpRequest& request,
                                                          const HttpLimits& limits) {
  std::size_t bytes = 0;
  for (const auto& [name, value] : request.headers) bytes += name.size() + value.size();
  if (request.headers.size() > limits.headers || bytes > limits.headerBytes)
    return std::pair{431, std::string("the request's headers are too long")};
  std::optional<std::string> length;
  int codings = 0;
  for (const auto& [name, value] : request.headers) {
    if (name == "transfer-encoding") {
      ++codings;
      if (lowered(value) != "chunked")
        return std::pair{501, std::string("a body is sent whole or chunked, nothing else")};
    } else if (name == "content-length") {
      // At most 18 digits stay below 10^18, which fits the 64 bits of std::stoull() further down,
      // so that call cannot throw.
      const bool digits =
          !value.empty() && value.size() <= 18 &&
          std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); });
      if (!digits) return std::pair{400, std::string("the Content-Length is not a length")};
      // Compared as text: a repeated "5" passes, but "5" and "05" are refused although they are
      // the same number.
      if (length && *length != value)
        return std::pair{400, std::string("two different Content-Lengths")};
      length = value;
    }
  }
  if (codings > 1) return std::pair{501, std::string("a body is chunked once")};
  if (codings > 0 && length)
    return std::pair{400, std::string("a body is sent whole or chunked, not both")};
  // A chunked body has no length to judge here; request() measures it as it arrives.
  if (length && std::stoull(*length) > limits.body)
    return std::pair{413, std::string("the request is too long")};
  return std::nullopt;
}

}  // namespace

// Reads the address and writes it out again, so that different spellings of one address compare
// equal as text. Anything that is not a bare address, such as a name or an address with a port,
// gives "".
std::string normalAddress(std::string_view text) {
  const std::string given(text);
  sockaddr_storage address{};
  if (::inet_pton(AF_INET, given.c_str(), &reinterpret_cast<sockaddr_in*>(&address)->sin_addr) ==
      1) {
    address.ss_family = AF_INET;
  } else if (::inet_pton(AF_INET6, given.c_str(),
                         &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr) == 1) {
    address.ss_family = AF_INET6;
  } else {
    return "";
  }
  return addressText(reinterpret_cast<const sockaddr*>(&address));
}

// Walks the forwarded list from its end, the part nearest to us, and stops at the first address
// that is not a front. With fronts F1 and F2, peer F1 and the list "A, B, F2", F2 is passed over
// and B returned; A is only what B claimed. A peer that is no front is itself the client, whatever
// its headers say. A list of fronts alone, or none, gives the peer.
std::string clientBehind(const std::string& peer, const HttpRequest& request,
                         const std::vector<std::string>& fronts) {
  if (!isFront(peer, fronts)) return peer;
  // Every X-Forwarded-For in order, as one list: the last is the front's own.
  std::vector<std::string_view> chain;
  for (const auto& [name, value] : request.headers) {
    if (name != "x-forwarded-for") continue;
    std::string_view rest(value);
    while (!rest.empty()) {
      // Without a comma find() gives npos, which min() turns into the whole rest, so the last item
      // empties `rest` and ends the loop.
      const std::size_t comma = std::min(rest.find(','), rest.size());
      std::string_view item = rest.substr(0, comma);
      rest.remove_prefix(std::min(comma + 1, rest.size()));
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      chain.push_back(item);
    }
  }
  for (auto each = chain.rbegin(); each != chain.rend(); ++each) {
    const std::string address = normalAddress(*each);
    if (address.empty()) break;  // not the front's writing: nothing before it is believed
    if (!isFront(address, fronts)) return address;
  }
  return peer;
}

// Gives the first header of that name. The comparison is exact and collect() stores names in lower
// case, so `name` has to be lower case too. The pointer holds until `headers` changes.
const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [each, value] : headers)
    if (each == name) return &value;
  return nullptr;
}

std::string HttpRequest::value(std::string_view name) const {
  const std::string* found = header(name);
  return found ? *found : "";
}

void HttpResponse::say(int code, const std::string& reason) {
  status = code;
  body = reason + "\n";
  // queue() sends `kept` in preference to `body`, so a view left here would go out instead of the
  // reason.
  kept = {};
  set("Content-Type", "text/plain; charset=utf-8");
}

// --- The workers ---------------------------------------------------------------

WorkQueue::WorkQueue(unsigned threads, std::size_t most) : most_(most + threads) {
  // `most_` bounds the running jobs together with the waiting ones: one thread with room for 8
  // takes 9 jobs, and a tenth is refused until one ends.
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

// Jobs still waiting are dropped unrun; those already running are waited for.
WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

// `taken_` falls after a job has returned, so idle means that none is running either, not merely
// that the queue is empty. stop() relies on this.
bool WorkQueue::idle() {
  std::lock_guard lock(mutex_);
  return taken_ == 0;
}

// Refuses at once rather than wait for room, since the caller is a daemon's thread that serves
// other connections too.
bool WorkQueue::offer(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || taken_ >= most_) return false;
    ++taken_;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void WorkQueue::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Run without the lock, so that offers and other workers go on meanwhile. An exception leaving
    // a job would end the process, which is why request()'s job answers through answerSafely().
    job();
    std::lock_guard lock(mutex_);
    --taken_;
  }
}

// --- The daemon's callbacks -------------------------------------------------------

struct HttpServer::Daemon {
  MHD_Daemon* daemon = nullptr;
  HttpServer* server = nullptr;
  // Set before the daemon starts; request() then sends each of its requests on to HTTPS and never
  // asks the application's head().
  bool redirect = false;
};

// A connection as the deadline of its request sees it.
struct HttpServer::Watch {
  int fd = -1;
  std::string who;       // the peer's address
  bool counted = false;  // in perAddress_: not a front's
  // From the request's first byte (the connection's, or the end of the one
  // before) until its body is in.
  std::atomic<bool> receiving{true};
  // In nowMs() time. Atomic like `receiving`, because callbacks set both without `watchMutex_`
  // while the sweeper reads them.
  std::atomic<std::int64_t> since{0};
  // Already shut down, so the sweeper leaves it alone. Read and written under `watchMutex_`.
  bool cut = false;
};

// One request's state between the library's calls. request() makes it at the first call and
// completed() deletes it, so it outlives a suspended connection's worker.
struct HttpServer::Exchange {
  HttpRequest request;
  Lane lane = Lane::Loop;
  bool answered = false;
  bool sent = false;  // to a worker
  // A worker's answer, or the refusal of a full queue, until the library calls request() again and
  // it can be queued.
  std::optional<HttpResponse> ready;
};

struct Callbacks {
  // Called by the library once for each header. Repeated names are kept as separate entries, in
  // order, which framingRefusal() and clientBehind() depend on.
  static MHD_Result collect(void* into, MHD_ValueKind, const char* name, const char* value) {
    static_cast<HttpRequest*>(into)->headers.emplace_back(lowered(name ? name : ""),
                                                          value ? value : "");
    return MHD_YES;
  }

  static HttpServer::Watch* watchOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<HttpServer::Watch*>(info->socket_context) : nullptr;
  }

  // The one way out for every answer, refusals included, so the application's `finish` sees them
  // all. `close` ends the connection afterwards, as is needed when a body was left unread.
  static MHD_Result queue(HttpServer& server, MHD_Connection* connection,
                          HttpServer::Exchange& exchange, HttpResponse& response, bool close) {
    if (server.application_.finish) server.application_.finish(exchange.request, response);
    // `body` belongs to a response that may be gone before the bytes are sent, so the library
    // copies it. `kept` is sent from where it lies, so its bytes must outlive the sending.
    MHD_Response* made =
        response.kept.empty()
            ? MHD_create_response_from_buffer(response.body.size(), response.body.data(),
                                              MHD_RESPMEM_MUST_COPY)
            : MHD_create_response_from_buffer(response.kept.size(),
                                              const_cast<char*>(response.kept.data()),
                                              MHD_RESPMEM_PERSISTENT);
    if (made == nullptr) return MHD_NO;
    for (const auto& [name, value] : response.headers)
      MHD_add_response_header(made, name.c_str(), value.c_str());
    if (close) MHD_add_response_header(made, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(response.status), made);
    // Gives up our reference alone; a queued response is held by the library until it is sent.
    MHD_destroy_response(made);
    exchange.answered = true;
    // The deadline is for receiving: a client that reads its answer slowly is left to the idle
    // timeout.
    if (HttpServer::Watch* watch = watchOf(connection)) watch->receiving = false;
    return queued;
  }

  static MHD_Result refuse(HttpServer& server, MHD_Connection* connection,
                           HttpServer::Exchange& exchange, int status, const std::string& why) {
    HttpResponse response;
    response.say(status, why);
    return queue(server, connection, exchange, response, true);
  }

  // The library calls this several times for one request: first with the head alone, then for each
  // piece of the body, then with no bytes once the body is complete, and once more after a
  // suspended connection is resumed. `*slot` carries the Exchange between the calls, and setting
  // `*uploadSize` to 0 says that a piece was consumed.
  static MHD_Result request(void* cls, MHD_Connection* connection, const char* url,
                            const char* method, const char* /*version*/, const char* upload,
                            std::size_t* uploadSize, void** slot) {
    auto& daemon = *static_cast<HttpServer::Daemon*>(cls);
    HttpServer& server = *daemon.server;
    auto* exchange = static_cast<HttpServer::Exchange*>(*slot);
    if (exchange == nullptr) {
      exchange = new HttpServer::Exchange;
      *slot = exchange;
      HttpRequest& request = exchange->request;
      request.method = method ? method : "";
      request.path = url ? url : "";
      request.tls = !server.certPem_.empty() && !daemon.redirect;
      MHD_get_connection_values(connection, MHD_HEADER_KIND, collect, &request);
      const MHD_ConnectionInfo* peer =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      // Worked out before any refusal, so that `finish` knows the client in those cases too.
      request.client = clientBehind(addressText(peer ? peer->client_addr : nullptr), request,
                                    server.limits_.trustedFronts);
      if (daemon.redirect) return redirect(server, connection, *exchange);
      if (auto why = framingRefusal(request, server.limits_))
        return refuse(server, connection, *exchange, why->first, why->second);
      if (std::optional<HttpResponse> refusal = headSafely(server, request, exchange->lane))
        return queue(server, connection, *exchange, *refusal, true);
      request.lane = exchange->lane;
      return MHD_YES;
    }
    if (exchange->answered) {
      // Refused early: what else comes is dropped, never kept.
      *uploadSize = 0;
      return MHD_YES;
    }
    if (*uploadSize > 0) {
      // Measured before the piece is added, so a chunked body cannot pass the limit either: with a
      // limit of 1000 and 900 held, a piece of 200 is refused and not stored.
      if (exchange->request.body.size() + *uploadSize > server.limits_.body) {
        *uploadSize = 0;
        return refuse(server, connection, *exchange, 413, "the request is too long");
      }
      exchange->request.body.append(upload, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    // The call after a resume ends here. Without this check the request would be offered to a
    // worker a second time.
    if (exchange->ready) return queue(server, connection, *exchange, *exchange->ready, false);
    // The body is in, so time spent waiting for a worker does not count towards the deadline.
    if (HttpServer::Watch* watch = watchOf(connection)) watch->receiving = false;
    // Answered on the daemon's own thread, which holds up its other connections meanwhile; work
    // that may wait belongs in another lane.
    if (exchange->lane == Lane::Loop) {
      HttpResponse response;
      answerSafely(server, exchange->request, response);
      return queue(server, connection, *exchange, response, false);
    }
    WorkQueue& lane = exchange->lane == Lane::Records   ? server.records_
                      : exchange->lane == Lane::Results ? server.results_
                                                        : server.gate_;
    if (server.stopping_)
      return refuse(server, connection, *exchange, 503, "the server is stopping");
    // Suspended first: the worker may finish and resume it at once.
    MHD_suspend_connection(connection);
    // The worker touches the exchange while the connection is suspended and the library leaves it
    // alone. `ready` is filled before the resume, since the daemon's thread may call request() the
    // moment after.
    const bool taken = lane.offer([&server, exchange, connection] {
      HttpResponse response;
      answerSafely(server, exchange->request, response);
      exchange->ready = std::move(response);
      MHD_resume_connection(connection);
    });
    if (taken) return MHD_YES;
    // No worker has the job, so it is resumed here. We are still on the daemon's thread, which
    // cannot call request() again before this call returns, so `ready` is set in time.
    MHD_resume_connection(connection);
    HttpResponse busy;
    busy.say(503, "the server is busy with the class's files: try again in a moment");
    busy.set("Retry-After", std::to_string(server.limits_.retryAfterSeconds));
    exchange->ready = std::move(busy);
    return MHD_YES;
  }

  // The head's refusal, as the application gives it: what it finds a route
  // by (a school's book) may be away too, and an exception must not leave
  // the library's loop, which would end the process.
  static std::optional<HttpResponse> headSafely(HttpServer& server, const HttpRequest& request,
                                                Lane& lane) {
    try {
      return server.application_.head(request, lane);
    } catch (const Unavailable& away) {
      HttpResponse response;
      response.say(503, away.what());
      response.set("Retry-After", std::to_string(server.limits_.retryAfterSeconds));
      return response;
    } catch (...) {
      HttpResponse response;
      response.say(500, "the server failed on this request");
      return response;
    }
  }

  static void answerSafely(HttpServer& server, const HttpRequest& request, HttpResponse& response) {
    try {
      server.application_.answer(request, response);
    } catch (const Unavailable& away) {
      // Drops whatever the application had put together before it threw, headers included.
      response = HttpResponse{};
      response.say(503, away.what());
      response.set("Retry-After", std::to_string(server.limits_.retryAfterSeconds));
    } catch (...) {
      response = HttpResponse{};
      response.say(500, "the server failed on this request");
    }
  }

  // The Host header is the client's own word, so it goes into Location only if the application
  // knows the name as ours. The name is checked without its port, but the port stays in the new
  // address, because this same port speaks TLS as well.
  static MHD_Result redirect(HttpServer& server, MHD_Connection* connection,
                             HttpServer::Exchange& exchange) {
    const std::string host = exchange.request.value("host");
    std::string name = host;
    // An IPv6 host stands in brackets: "[::1]:8443" gives "::1". One colon alone parts a name from
    // its port: "school:8443" gives "school". Several colons without brackets are left whole.
    if (!name.empty() && name.front() == '[') {
      name = name.substr(1, name.find(']') - 1);
    } else if (std::count(name.begin(), name.end(), ':') == 1) {
      name = name.substr(0, name.find(':'));
    }
    if (host.empty() || !server.application_.ourName || !server.application_.ourName(lowered(name)))
      return refuse(server, connection, exchange, 400, "this port speaks HTTPS alone");
    HttpResponse response;
    response.say(301, "this port speaks HTTPS: https://" + host + "/");
    response.set("Location", "https://" + host + exchange.request.path);
    return queue(server, connection, exchange, response, true);
  }

  static void completed(void* /*cls*/, MHD_Connection* connection, void** slot,
                        MHD_RequestTerminationCode) {
    // Runs at the end of every request, answered or broken off; deleting null is harmless.
    delete static_cast<HttpServer::Exchange*>(*slot);
    *slot = nullptr;
    if (HttpServer::Watch* watch = watchOf(connection)) {
      // The time is set before `receiving`, or the sweeper could measure the next request from the
      // start of the last one. On a connection kept open, the wait for the next request counts as
      // well.
      watch->since = nowMs();
      watch->receiving = true;
    }
  }

  static void connected(void* cls, MHD_Connection* connection, void** socketContext,
                        MHD_ConnectionNotificationCode code) {
    HttpServer& server = *static_cast<HttpServer::Daemon*>(cls)->server;
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      // Owned by the connection: the library keeps it as the socket's context until the closing
      // call below deletes it.
      auto* watch = new HttpServer::Watch;
      const MHD_ConnectionInfo* info =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      watch->fd = info ? info->connect_fd : -1;
      watch->since = nowMs();
      const MHD_ConnectionInfo* peer =
          MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
      watch->who = addressText(peer ? peer->client_addr : nullptr);
      *socketContext = watch;
      std::lock_guard lock(server.watchMutex_);
      server.watches_.push_back(watch);
      // The sweeper sleeps without a timeout only while the list is empty, so only the first
      // connection has to wake it.
      if (server.watches_.size() == 1) server.watchAdded_.notify_one();
      // Counted here rather than by the library, which would hold a front
      // that carries every client to the bound of one.
      if (!isFront(watch->who, server.limits_.trustedFronts)) {
        watch->counted = true;
        // Counted first, compared after: with a bound of 20 the 21st connection is cut. It stays
        // in the count until its closing call, which takes off one for every counted connection.
        if (++server.perAddress_[watch->who] > server.limits_.perAddress) {
          // Past its address's bound: closed unheard, as the loop sees the end.
          ::shutdown(watch->fd, SHUT_RDWR);
          watch->cut = true;
        }
      }
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      auto* watch = static_cast<HttpServer::Watch*>(*socketContext);
      if (watch == nullptr) return;
      {
        std::lock_guard lock(server.watchMutex_);
        // Taken off the list under the lock before it is deleted below, so that the sweeper cannot
        // meet a freed one.
        std::erase(server.watches_, watch);
        if (watch->counted) {
          const auto held = server.perAddress_.find(watch->who);
          if (held != server.perAddress_.end() && --held->second == 0)
            server.perAddress_.erase(held);
        }
      }
      delete watch;
      *socketContext = nullptr;
    }
  }
};

// --- The server -------------------------------------------------------------------

HttpServer::HttpServer(int listening, std::string certPem, std::string keyPem, HttpLimits limits,
                       HttpApplication application)
    : listening_(listening),
      certPem_(std::move(certPem)),
      keyPem_(std::move(keyPem)),
      limits_(limits),
      application_(std::move(application)),
      records_(limits.recordWorkers, limits.recordsWaiting),
      results_(limits.resultWorkers, limits.resultsWaiting),
      gate_(1, 8) {}

HttpServer::~HttpServer() { stop(); }

// Gives "" once all is running, otherwise the reason. Without a certificate the one daemon listens
// for itself; with one, neither daemon does, and front() feeds them both.
std::string HttpServer::start() {
  if (::pipe2(wake_, O_CLOEXEC) != 0) return "no pipe for the server's threads";
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(listening_, reinterpret_cast<sockaddr*>(&bound), &length);
  const bool tls = !certPem_.empty();
  // Each daemon gets a thread of its own that runs its callbacks. The library allows
  // MHD_suspend_connection() only with the second flag.
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
  if (bound.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
  const auto startOne = [&](Daemon& daemon, bool withTls, bool ownSocket) {
    // Set before the start, since the daemon's thread may call back before MHD_start_daemon()
    // returns.
    daemon.server = this;
    unsigned these =
        flags | (withTls ? MHD_USE_TLS : 0) | (ownSocket ? 0 : MHD_USE_NO_LISTEN_SOCKET);
    // TLS 1.2 and 1.3 alone; key exchanges that keep past sessions secret
    // when the key is stolen later, and authenticated ciphers.
    static const char* const kPriorities =
        "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA:+ECDHE-RSA:"
        "-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:-MAC-ALL:+AEAD";
    std::vector<MHD_OptionItem> varying;
    if (withTls) {
      // The key and the certificate are passed as pointers into members, which live as long as the
      // server.
      varying.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(keyPem_.c_str())});
      varying.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(certPem_.c_str())});
      varying.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kPriorities)});
    }
    if (ownSocket) varying.push_back({MHD_OPTION_LISTEN_SOCKET, listening_, nullptr});
    varying.push_back({MHD_OPTION_END, 0, nullptr});
    daemon.daemon = MHD_start_daemon(
        these, 0, nullptr, nullptr, &Callbacks::request, &daemon, MHD_OPTION_ARRAY, varying.data(),
        MHD_OPTION_CONNECTION_LIMIT, withTls ? limits_.tlsConnections : limits_.connections,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.connectionMemory, MHD_OPTION_CONNECTION_TIMEOUT,
        limits_.idleSeconds, MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_NOTIFY_COMPLETED,
        &Callbacks::completed, &daemon, MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::connected,
        &daemon, MHD_OPTION_END);
    return daemon.daemon != nullptr;
  };
  main_ = std::make_unique<Daemon>();
  if (!tls) {
    if (!startOne(*main_, false, true)) return "the HTTP server cannot start";
  } else {
    redirect_ = std::make_unique<Daemon>();
    redirect_->redirect = true;
    if (!startOne(*main_, true, false))
      return "the certificate or its key cannot be used (a PEM certificate and its key)";
    if (!startOne(*redirect_, false, false)) return "the HTTP server cannot start";
    front_ = std::thread([this] { front(); });
  }
  sweeper_ = std::thread([this] { sweep(); });
  return "";
}

// Ends things in the order they depend on each other: first the threads that use the daemons'
// connections, then the workers, then the daemons. False means that a worker was still busy after
// `grace`; the daemons are then left running for it.
bool HttpServer::stop(std::chrono::milliseconds grace) {
  // A second call, such as the destructor's after an explicit stop, returns at once.
  if (stopping_.exchange(true)) return true;
  {
    // Under the lock, so the sweeper is either still to look or already waiting.
    std::lock_guard lock(watchMutex_);
    watchAdded_.notify_all();
  }
  if (wake_[1] >= 0) {
    const char byte = 0;
    // The byte is never read: it keeps the pipe readable, so front() sees it whether it is in
    // poll() now or comes to it later.
    [[maybe_unused]] const ssize_t woke = ::write(wake_[1], &byte, 1);
  }
  // front() hands connections to the daemons, so it has to end before they do.
  if (front_.joinable()) front_.join();
  if (sweeper_.joinable()) sweeper_.join();
  // A worker resumes its connection when done: the daemon must outlive it.
  const auto until = std::chrono::steady_clock::now() + grace;
  // The library must not be stopped with connections still suspended, and each busy worker stands
  // for one.
  while (!(records_.idle() && results_.idle() && gate_.idle())) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (Daemon* daemon : {main_.get(), redirect_.get()})
    if (daemon != nullptr && daemon->daemon != nullptr) MHD_stop_daemon(daemon->daemon);
  // A daemon that was given the listening socket closes it when stopped; with a certificate none
  // was, so it is closed here.
  if (!certPem_.empty()) ::close(listening_);
  for (int& end : wake_)
    if (end >= 0) ::close(std::exchange(end, -1));
  return true;
}

// A request that dawdles, however steadily it sends, is cut at its deadline:
// the idle timeout alone is reset by every byte.
// With no connection open it sleeps until one comes, so an idle server takes
// no CPU at all.
void HttpServer::sweep() {
  std::unique_lock lock(watchMutex_);
  while (!stopping_) {
    if (watches_.empty()) {
      watchAdded_.wait(lock, [this] { return stopping_ || !watches_.empty(); });
      continue;
    }
    // Frees the lock while it waits, so connections come and go. A look every 250 ms means that a
    // request may outlive its deadline by about that much.
    if (watchAdded_.wait_for(lock, std::chrono::milliseconds(250),
                             [this] { return stopping_.load(); }))
      return;
    const std::int64_t now = nowMs();
    const std::int64_t most = static_cast<std::int64_t>(limits_.requestSeconds) * 1000;
    for (Watch* watch : watches_) {
      // With `requestSeconds` at 30, a request begun at 1000 ms is let be at 30999 and cut from
      // 31000 on. Requests already answered or with a worker are not `receiving` and are passed
      // over.
      if (watch->cut || !watch->receiving || now - watch->since < most) continue;
      // The loop sees the end and closes it as its own.
      ::shutdown(watch->fd, SHUT_RDWR);
      watch->cut = true;
    }
  }
}

// On the TLS port: each new connection's first byte tells a TLS handshake
// (22) from plain HTTP, which gets a redirect from a daemon of its own.
void HttpServer::front() {
  // A connection accepted but silent so far. front() owns its socket until a daemon is given it,
  // and `until` is when its silence ends it.
  struct Waiting {
    int fd;
    sockaddr_storage address;
    socklen_t length;
    std::string who;
    std::int64_t until;
  };
  const std::size_t kMostWaiting = limits_.frontWaiting;
  // Out of files: the listening socket waits a round rather than wake the
  // loop at once again and again.
  bool outOfFiles = false;
  std::vector<Waiting> waiting;
  // Counts only the connections waiting here; once handed over, they are counted anew by
  // connected().
  std::map<std::string, unsigned> perAddress;
  // Taken until there are none waiting, never waited on.
  ::fcntl(listening_, F_SETFL, ::fcntl(listening_, F_GETFL) | O_NONBLOCK);
  // Forgets one waiting connection. `close` is false when a daemon has been given the socket,
  // which is then no longer ours to close.
  const auto drop = [&](std::size_t at, bool close) {
    if (close) ::close(waiting[at].fd);
    if (--perAddress[waiting[at].who] == 0) perAddress.erase(waiting[at].who);
    waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(at));
  };
  while (!stopping_) {
    // Place 0 is the wake pipe, place 1 the listening socket, and waiting[i] is at i + 2. poll()
    // passes over a descriptor of -1, which is how the listening socket sits out a round.
    std::vector<pollfd> polled = {{wake_[0], POLLIN, 0}, {outOfFiles ? -1 : listening_, POLLIN, 0}};
    // A round's timeout only while something waits on it: idle, the loop sleeps.
    const int timeout = outOfFiles || !waiting.empty() ? 250 : -1;
    outOfFiles = false;
    for (const Waiting& each : waiting) polled.push_back({each.fd, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) break;
    if (polled[0].revents != 0) break;
    const std::int64_t now = nowMs();
    // From the last to the first, so that drop() moves only entries already seen and i + 2 still
    // finds the right one. New connections are added after this loop, as they have no place in
    // `polled` yet.
    for (std::size_t i = waiting.size(); i-- > 0;) {
      const short seen = polled[i + 2].revents;
      if (seen == 0) {
        if (now > waiting[i].until) drop(i, true);
        continue;
      }
      unsigned char first = 0;
      // Peeked, not taken: the daemon has to read this byte as the start of the handshake or
      // request.
      const ssize_t got = ::recv(waiting[i].fd, &first, 1, MSG_PEEK);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // The client closed, or the socket failed, before sending anything.
      if (got <= 0) {
        drop(i, true);
        continue;
      }
      MHD_Daemon* to = first == 22 ? main_->daemon : redirect_->daemon;
      // It closes the socket itself when it cannot take it.
      MHD_add_connection(to, waiting[i].fd, reinterpret_cast<sockaddr*>(&waiting[i].address),
                         waiting[i].length);
      drop(i, false);
    }
    if ((polled[1].revents & POLLIN) == 0) continue;
    // Ends when accept4() fails: normally because no connection is left, or because the process or
    // system has no descriptor to spare.
    for (;;) {
      Waiting each{};
      each.length = sizeof each.address;
      each.fd = ::accept4(listening_, reinterpret_cast<sockaddr*>(&each.address), &each.length,
                          SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (each.fd < 0) {
        outOfFiles = errno == EMFILE || errno == ENFILE;
        break;
      }
      each.who = addressText(reinterpret_cast<sockaddr*>(&each.address));
      // Compared before counting: with a bound of 20, the 21st silent connection of one address is
      // closed. Fronts are spared that bound, since they carry many clients, but not the bound on
      // all waiting.
      const auto known = perAddress.find(each.who);
      if (waiting.size() >= kMostWaiting ||
          (known != perAddress.end() && known->second >= limits_.perAddress &&
           !isFront(each.who, limits_.trustedFronts))) {
        ::close(each.fd);
        continue;
      }
      ++perAddress[each.who];
      each.until = now + static_cast<std::int64_t>(limits_.idleSeconds) * 1000;
      waiting.push_back(std::move(each));
    }
  }
  // These were not handed to a daemon, so nothing else would close them.
  for (const Waiting& each : waiting) ::close(each.fd);
}

}  // namespace server
