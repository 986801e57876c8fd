/*
 * Talks to a class server over HTTP through a libcurl that is loaded at run time. Curl::get fills
 * a table of function pointers once per process, and each ServerConnection owns one easy handle
 * made from it. Requests go through call(), which sets the options, performs the transfer and
 * sorts the outcome into a ServerAnswer; signIn() and classServerFault() build on it, and
 * reasonOf() makes a line for the screen from the result. Cookies live in the handle, so calls
 * that belong to one session must use the same ServerConnection.
 */
#include "platform/desktop/class_server.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "platform/late_library.h"

namespace platform {

namespace {

// No answer of ours is larger: a class's record file of a few thousand
// records. More is no class server.
constexpr std::size_t kMaxAnswer = 4u << 20;
// A connection that is not made in this is a server away, not a slow one.
constexpr long kConnectMilliseconds = 3000;

// The few calls of libcurl the lessons make, from the library loaded when
// first needed.
struct Curl {
  // Each pointer is bound by symbol name at run time, so its type must match libcurl's own
  // declaration: no linker checks it.
  CURLcode (*globalInit)(long);
  CURL* (*init)();
  void (*cleanup)(CURL*);
  void (*reset)(CURL*);
  CURLcode (*setopt)(CURL*, CURLoption, ...);
  CURLcode (*perform)(CURL*);
  CURLcode (*getinfo)(CURL*, CURLINFO, ...);
  const char* (*strerror)(CURLcode);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
  void (*slistFree)(curl_slist*);

  // The library, or why it cannot be had.
  static const Curl* get(std::string& why) {
    static std::once_flag once;
    static std::optional<Curl> loaded;
    static std::string failed;
    // Runs once even when several threads ask together. A failure is remembered as well: later
    // calls get the same reason and the library is not tried again until the process restarts.
    std::call_once(once, [] {
      LateLibrary library("libcurl.so.4");
      if (!library.opened()) {
        const char* error = library.whyNot();
        failed = std::string("libcurl cannot be loaded: ") + (error != nullptr ? error : "?");
        return;
      }
      Curl c{};
      library.take(c.globalInit, "curl_global_init");
      library.take(c.init, "curl_easy_init");
      library.take(c.cleanup, "curl_easy_cleanup");
      library.take(c.reset, "curl_easy_reset");
      library.take(c.setopt, "curl_easy_setopt");
      library.take(c.perform, "curl_easy_perform");
      library.take(c.getinfo, "curl_easy_getinfo");
      library.take(c.strerror, "curl_easy_strerror");
      library.take(c.slistAppend, "curl_slist_append");
      library.take(c.slistFree, "curl_slist_free_all");
      // The global initialisation belongs inside the once block, since it has to be done before
      // the first easy handle is made.
      if (!library.foundAll() || c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        failed = "libcurl cannot be used";
        return;
      }
      loaded = c;
    });
    why = failed;
    return loaded ? &*loaded : nullptr;
  }
};

// libcurl hands over the body piece by piece, and `into` is the answer's body string. A piece that
// would take it past 4 MiB (4u << 20 = 4194304 bytes) makes the transfer fail, and call() then
// drops what had been gathered.
std::size_t keepAnswer(char* bytes, std::size_t size, std::size_t count, void* into) {
  auto& body = *static_cast<std::string*>(into);
  const std::size_t length = size * count;
  // Returning less than it was given ends the transfer.
  if (body.size() + length > kMaxAnswer) return 0;
  body.append(bytes, length);
  return length;
}

// Encodes every byte, letters included, so no list of permitted characters is needed: 'A' (0x41)
// gives "%41" and '&' (0x26) gives "%26". The cast to unsigned keeps bytes from 0x80 up from
// giving a negative index.
std::string percentEncoded(std::string_view bytes) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

// CURLE_SSL_CONNECT_ERROR also covers handshakes that fail for other reasons, so these are
// reported as Untrusted too.
bool isCertificateFault(CURLcode code) {
  return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
         code == CURLE_SSL_CONNECT_ERROR || code == CURLE_SSL_CERTPROBLEM ||
         code == CURLE_SSL_ISSUER_ERROR || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

}  // namespace

// Ends in a slash in each case, so call() can append a path that has none in front. With class
// code "7B", an address ending in "/x" gives "/x/c/7B/", and so does one ending in "/x/".
std::string ClassServer::base() const {
  std::string url = address;
  if (url.empty() || url.back() != '/') url += '/';
  if (!classCode.empty()) url += "c/" + classCode + "/";
  return url;
}

std::string ClassServer::shown() const {
  return classCode.empty() ? address : address + " (class " + classCode + ")";
}

// Either `handle` is set, or `unusable` holds the reason there is none; call() hands that reason
// back as the answer's `why`.
struct ServerConnection::Impl {
  const Curl* curl = nullptr;
  CURL* handle = nullptr;
  std::string unusable;
};

ServerConnection::ServerConnection(ClassServer server)
    : server_(std::move(server)), impl_(std::make_unique<Impl>()) {
  impl_->curl = Curl::get(impl_->unusable);
  if (impl_->curl != nullptr) {
    impl_->handle = impl_->curl->init();
    if (impl_->handle == nullptr) impl_->unusable = "libcurl cannot start a connection";
    // The cookie engine, in memory only: the pupil's session is never kept on disk.
    if (impl_->handle != nullptr) impl_->curl->setopt(impl_->handle, CURLOPT_COOKIEFILE, "");
  }
}

ServerConnection::~ServerConnection() {
  if (impl_->handle != nullptr) impl_->curl->cleanup(impl_->handle);
}

// The handle is reused from call to call and keeps its options, so whatever one request sets must
// be set again or cleared by the next. Failures come back in the answer: `why` for a transfer that
// failed, `status` and `body` for one that was answered.
ServerAnswer ServerConnection::call(const std::string& method, const std::string& path,
                                    std::string_view body, const std::string& type,
                                    double seconds) {
  ServerAnswer answer;
  if (impl_->handle == nullptr) {
    answer.why = impl_->unusable;
    return answer;
  }
  const Curl& c = *impl_->curl;
  CURL* h = impl_->handle;
  const std::string url = server_.base() + path;
  // At least 1 ms, because libcurl takes a timeout of 0 as no limit: 0.0004 seconds would be cut
  // to 0.
  const long limit = std::max(1L, static_cast<long>(seconds * 1000));
  char error[CURL_ERROR_SIZE] = "";
  curl_slist* headers = nullptr;
  // The header every call of the page carries: no other site's form can send it.
  headers = c.slistAppend(headers, "X-Fractions: 1");
  // A header name with nothing after the colon removes libcurl's own, so a larger body is sent
  // without first waiting for a "100 Continue".
  headers = c.slistAppend(headers, "Expect:");
  if (!body.empty() || method != "GET")
    headers = c.slistAppend(headers, ("Content-Type: " + type).c_str());
  c.setopt(h, CURLOPT_URL, url.c_str());
  c.setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is not followed but comes back as a 3xx status, which is turned into a message
  // below.
  c.setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which is needed where several threads may
  // run.
  c.setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A call limited to 1.5 seconds gets 1500 ms to connect, while one of 10 seconds still gives up
  // on connecting after 3000 ms.
  c.setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(limit, kConnectMilliseconds));
  c.setopt(h, CURLOPT_TIMEOUT_MS, limit);
  c.setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  c.setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!server_.caFile.empty()) {
    // The room's own CA instead of the system's.
    c.setopt(h, CURLOPT_CAINFO, server_.caFile.c_str());
    c.setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  c.setopt(h, CURLOPT_USERAGENT, "fractions-desktop");
  c.setopt(h, CURLOPT_HTTPHEADER, headers);
  c.setopt(h, CURLOPT_ERRORBUFFER, error);
  c.setopt(h, CURLOPT_WRITEFUNCTION, &keepAnswer);
  c.setopt(h, CURLOPT_WRITEDATA, &answer.body);
  if (method == "GET") {
    c.setopt(h, CURLOPT_HTTPGET, 1L);
    // Clears a method name left by an earlier call on this handle, which would otherwise be sent
    // in place of GET.
    c.setopt(h, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
  } else {
    // libcurl does not copy the body: it must stay alive until perform() returns. The size is
    // given because a string_view need not end in a zero byte.
    c.setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    c.setopt(h, CURLOPT_POSTFIELDS, body.data());
    // POSTFIELDS already makes the request a POST; another method, such as PUT, keeps the body and
    // only replaces the word sent.
    c.setopt(h, CURLOPT_CUSTOMREQUEST, method == "POST" ? nullptr : method.c_str());
  }
  const auto started = std::chrono::steady_clock::now();
  const CURLcode done = c.perform(h);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The handle outlives this call, but the header list and `error` do not, so both are detached
  // before the list is freed.
  c.setopt(h, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  c.setopt(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  c.slistFree(headers);
  if (done != CURLE_OK) {
    // The error buffer holds the more exact text when libcurl filled it; otherwise the general
    // text for the code serves.
    const std::string detail = error[0] != '\0' ? error : c.strerror(done);
    answer.body.clear();
    // A failure counts as slow after a timeout or more than one second, so a connection refused at
    // once does not.
    answer.slow = done == CURLE_OPERATION_TIMEDOUT || took > 1.0;
    if (isCertificateFault(done)) {
      answer.kind = ServerAnswer::Kind::Untrusted;
      answer.why = done == CURLE_SSL_CACERT_BADFILE
                       ? "the CA file " + server_.caFile + " cannot be used (" + detail + ")"
                       : detail;
    } else {
      answer.why = done == CURLE_OPERATION_TIMEDOUT ? "no answer in time (" + detail + ")" : detail;
    }
    return answer;
  }
  c.getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.kind = ServerAnswer::Kind::Answered;
  if (answer.status >= 300 && answer.status < 400) {
    // The string belongs to the handle, so it is copied into the body and not freed here.
    char* location = nullptr;
    c.getinfo(h, CURLINFO_REDIRECT_URL, &location);
    answer.body = std::string("it sends the lessons elsewhere") +
                  (location != nullptr ? std::string(" (") + location + ")" : std::string()) +
                  ": check the server's address";
  }
  return answer;
}

// With both values fully encoded, a '&' or '=' inside a name cannot be taken for a field
// separator.
ServerAnswer ServerConnection::signIn(std::string_view key, std::string_view name, double seconds) {
  return call("POST", "api/pupil", "key=" + percentEncoded(key) + "&name=" + percentEncoded(name),
              "application/x-www-form-urlencoded", seconds);
}

// Uses a connection of its own, so no session cookie is sent or left behind. The tests run from
// the outermost cause inward: certificate, reachability, status, then content. An empty string
// means no fault was found.
std::string classServerFault(const ClassServer& server, double seconds) {
  ServerConnection connection(server);
  const ServerAnswer answer = connection.call("GET", "api/class", "", "", seconds);
  if (answer.kind == ServerAnswer::Kind::Untrusted)
    return "its certificate is not trusted: " + answer.why;
  if (!answer.answered()) return "it cannot be reached: " + answer.why;
  if (answer.status != 200) return "it refuses: " + reasonOf(answer);
  // The marker is compared as plain text, so the server has to write it exactly so, with no space
  // after the colon.
  if (answer.body.find("\"server\":\"fractions\"") == std::string::npos)
    return "it answers, but not as a class server of the lessons";
  return "";
}

std::string reasonOf(const ServerAnswer& answer) {
  if (!answer.answered()) return answer.why;
  std::string text = answer.body.substr(0, answer.body.find('\n'));
  const std::size_t last = text.find_last_not_of(" \r\t");
  text.resize(last == std::string::npos ? 0 : last + 1);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) c = '?';
  // 117 characters and three dots make exactly 120; a text of 120 is left whole.
  if (text.size() > 120) text = text.substr(0, 117) + "...";
  if (text.empty()) text = "it answered " + std::to_string(answer.status);
  return text;
}

}  // namespace platform
