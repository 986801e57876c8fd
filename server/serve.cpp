#include "server/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <malloc.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/posix_io.h"
#include "server/class_records.h"
#include "server/sessions.h"
#include "server/teacher.h"

#ifndef FRACTIONS_PAGE_FOLDER
#define FRACTIONS_PAGE_FOLDER "/usr/share/fractions/web"
#endif

namespace server {

const char* const kServeUsage =
    "Usage: fractions serve --data DIR [--listen ADDR:PORT] [--cert FILE --key FILE]\n"
    "                       [--insecure-http] [--page DIR] [--password-file FILE]\n"
    "                       [--settings FILE]\n"
    "       fractions serve --set-teacher-password [--password-file FILE]\n"
    "Serves the lessons' page and keeps the browser pupils' results in the class\n"
    "folder DIR, beside the desktop drills'. Without --cert and --key it listens\n"
    "on this machine alone (127.0.0.1:8640 unless --listen says otherwise);\n"
    "--insecure-http lets plain HTTP reach the network. The teacher's page,\n"
    "teacher.html, asks for the password --set-teacher-password sets (kept as a\n"
    "hash in ~/.config/fractions/teacher-password unless --password-file says).\n"
    "--settings FILE reads lines such as \"listen = 0.0.0.0:8640\" where it stands\n"
    "(data, listen, cert, key, insecure-http = yes, page, password-file).\n";

namespace {

// --- Limits ------------------------------------------------------------------
// A class saves a few dozen records of 54 bytes; anything near these is no
// page of ours.
constexpr std::size_t kMaxBody = 4096;
// Connections served at once; more wait their turn. A connection that says
// nothing for kIdleSeconds is closed, so a crowd of idle ones moves on.
constexpr std::size_t kMaxConnections = 256;
constexpr time_t kIdleSeconds = 5;
constexpr std::size_t kMaxHeaders = 64;
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
constexpr std::size_t kMaxSessions = 4096;
constexpr int kListenBacklog = 512;
constexpr std::chrono::hours kPupilLifetime{12};
constexpr std::chrono::hours kTeacherLifetime{1};

constexpr const char* kPupilCookie = "fractions-pupil";
constexpr const char* kTeacherCookie = "fractions-teacher";
// Every call that changes something carries this header: a form or a link on
// another site cannot send it without the browser asking us first.
constexpr const char* kCallHeader = "X-Fractions";

// One thread for each connection, up to a bound: a connection held open
// without a word keeps only its own thread, never a pupil's save waiting
// behind it, as a fixed pool of a few threads would.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t most) : most_(most) {}

  void enqueue(std::function<void()> task) override {
    std::unique_lock lock(mutex_);
    if (running_ >= most_) {
      waiting_.push_back(std::move(task));
      return;
    }
    ++running_;
    std::thread([this, first = std::move(task)]() mutable { run(std::move(first)); }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  void run(std::function<void()> task) {
    for (;;) {
      task();
      std::unique_lock lock(mutex_);
      if (waiting_.empty()) {
        --running_;
        done_.notify_all();
        return;
      }
      task = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }

  const std::size_t most_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::function<void()>> waiting_;
  std::size_t running_ = 0;
};

// --- The page ----------------------------------------------------------------

struct PageFile {
  std::string contentType;
  std::string bytes;
  // The same compressed by gzip once at the start, for the browsers that
  // take it: the library would compress on every request, the module of
  // over a megabyte in seconds with brotli.
  std::string gzipped;
};

std::string gzipOf(const std::string& bytes) {
  z_stream stream{};
  // 15 + 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    return "";
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return done == Z_STREAM_END && out.size() < bytes.size() ? out : "";
}

// Whether the request's Accept-Encoding takes gzip.
bool takesGzip(const std::string& accepted) {
  std::string_view rest(accepted);
  while (!rest.empty()) {
    const std::string_view each = nextHeaderItem(rest, ',');
    if (each == "gzip" || (each.starts_with("gzip;") && each.find("q=0") == std::string_view::npos))
      return true;
  }
  return false;
}

std::string contentTypeOf(const std::filesystem::path& name) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const auto found = types.find(name.extension().string());
  return found == types.end() ? "application/octet-stream" : found->second;
}

// The page's files, read once at the start: an address is looked up among
// their names and never reaches the file system.
std::map<std::string, PageFile> loadPage(const std::filesystem::path& folder) {
  constexpr std::size_t kMaxPageFile = 32u << 20;
  std::map<std::string, PageFile> files;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    const int fd = platform::openWithoutWaiting(entry.path().c_str(), O_RDONLY);
    if (fd < 0) continue;
    const platform::OwnedFd owned(fd);
    // Read at its own length: the reader makes room for as much as it is
    // allowed, and that room would stay with the file.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || static_cast<std::size_t>(status.st_size) > kMaxPageFile)
      continue;
    std::string bytes;
    if (!platform::readWholePlainFile(fd, static_cast<std::size_t>(status.st_size), bytes).empty())
      continue;
    bytes.shrink_to_fit();
    std::string gzipped = gzipOf(bytes);
    files["/" + name] = {contentTypeOf(entry.path()), std::move(bytes), std::move(gzipped)};
  }
  return files;
}

std::optional<std::filesystem::path> findPageFolder(const ServeOptions& options,
                                                    const std::filesystem::path& program) {
  std::vector<std::filesystem::path> candidates;
  if (!options.pageFolder.empty()) {
    candidates.push_back(options.pageFolder);
  } else {
    // In a build tree the page is built beside the build folder (build/web
    // beside build/test); installed, where the package puts it.
    std::error_code failed;
    const std::filesystem::path here =
        std::filesystem::weakly_canonical(program, failed).parent_path();
    if (!failed) candidates.push_back(here.parent_path() / "web");
    candidates.push_back(FRACTIONS_PAGE_FOLDER);
  }
  for (const auto& folder : candidates) {
    std::error_code failed;
    if (std::filesystem::is_regular_file(folder / "index.html", failed))
      return std::filesystem::absolute(folder, failed);
  }
  return std::nullopt;
}

// --- Requests ------------------------------------------------------------------

void answer(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  response.set_content(reason + "\n", "text/plain; charset=utf-8");
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The fields of a form body (name=value&...), percent-decoded to bytes;
// nothing when it is not one.
std::optional<std::map<std::string, std::string>> formFields(std::string_view body) {
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    const std::size_t end = std::min(body.find('&'), body.size());
    const std::string_view pair = body.substr(0, end);
    body.remove_prefix(std::min(end + 1, body.size()));
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::string value;
    for (std::size_t i = equals + 1; i < pair.size(); ++i) {
      if (pair[i] == '+') {
        value.push_back(' ');
      } else if (pair[i] == '%') {
        const int high = i + 1 < pair.size() ? hexDigit(pair[i + 1]) : -1;
        const int low = i + 2 < pair.size() ? hexDigit(pair[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        value.push_back(static_cast<char>(high * 16 + low));
        i += 2;
      } else {
        value.push_back(pair[i]);
      }
    }
    fields[std::string(pair.substr(0, equals))] = std::move(value);
  }
  return fields;
}

// Why a request is refused before it is routed, or "": a header that names a
// file (nothing of ours takes a file name from a client) or holds bytes no
// header holds.
std::string headerRefusal(const httplib::Request& request) {
  // The library bounds each line (8 kB); the page's calls take a few lines.
  std::size_t total = 0;
  for (const auto& [name, value] : request.headers) total += name.size() + value.size();
  if (request.headers.size() > kMaxHeaders || total > kMaxHeaderBytes)
    return "the request's headers are too long";
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "content-disposition") return "no file name is taken from a request";
    if (value.find("../") != std::string::npos || value.find("..\\") != std::string::npos)
      return "a header names a path";
    for (char c : value)
      if (static_cast<unsigned char>(c) < 32 && c != '\t') return "a header holds a control byte";
  }
  return "";
}

class App {
 public:
  App(const ServeOptions& options, std::map<std::string, PageFile> page)
      : options_(options),
        page_(std::move(page)),
        sessions_(kMaxSessions),
        teacherGate_(options.passwordFile) {}

  void route(httplib::Server& http) {
    http.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
      if (const std::string why = headerRefusal(request); !why.empty()) {
        answer(response, why.find("too long") != std::string::npos ? 431 : 400, why);
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
      if (!response.body.empty()) return;
      const char* reason = response.status == 404   ? "no such address"
                           : response.status == 413 ? "the request is too long"
                           : response.status == 405 ? "not allowed at this address"
                                                    : "the request cannot be taken";
      answer(response, response.status, reason);
    });
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
          answer(response, 500, "the server failed on this request");
        });
    http.Get("/api/class", [this](const httplib::Request& request, httplib::Response& response) {
      const std::optional<Session> pupil = pupilOf(request);
      std::string body = "{\"server\":\"fractions\",\"pupil\":";
      body += pupil ? "true" : "false";
      body += "}";
      noStore(response);
      response.set_content(body, "application/json");
    });
    http.Post("/api/pupil", [this](const httplib::Request& request, httplib::Response& response) {
      if (!calledByPage(request, response)) return;
      const auto fields = formFields(request.body);
      if (!fields || !fields->contains("key") || !fields->contains("name"))
        return answer(response, 400, "a sign-in is the fields key and name");
      Pupil pupil{fields->at("key"), fields->at("name")};
      if (const std::string why = pupilRefusal(pupil); !why.empty())
        return answer(response, 400, why);
      const std::string token = sessions_.open(Session::Kind::Pupil, std::move(pupil),
                                               std::chrono::seconds(kPupilLifetime));
      response.set_header("Set-Cookie",
                          cookie(kPupilCookie, token, std::chrono::seconds(kPupilLifetime)));
      answer(response, 200, "signed in");
    });
    http.Get("/api/records", [this](const httplib::Request& request, httplib::Response& response) {
      const std::optional<Session> pupil = pupilOf(request);
      std::string bytes;
      const Outcome outcome = records_.viewFor(pupil ? &pupil->pupil : nullptr, bytes);
      if (outcome.status != 200) return answer(response, outcome.status, outcome.reason);
      noStore(response);
      response.set_content(bytes, "application/octet-stream");
    });
    http.Put(R"(/api/records/([0-9]{1,9}))",
             [this](const httplib::Request& request, httplib::Response& response) {
               if (!calledByPage(request, response)) return;
               const std::optional<Session> pupil = pupilOf(request);
               if (!pupil) return answer(response, 401, "no pupil is signed in");
               const long number = std::stol(request.matches[1].str());
               const Outcome outcome = records_.writeRecord(pupil->pupil, number, request.body);
               answer(response, outcome.status, outcome.status == 200 ? "kept" : outcome.reason);
             });
    http.Post("/api/results", [this](const httplib::Request& request, httplib::Response& response) {
      if (!calledByPage(request, response)) return;
      const std::optional<Session> pupil = pupilOf(request);
      if (!pupil) return answer(response, 401, "no pupil is signed in");
      const Outcome outcome = records_.keepResult(pupil->pupil, request.body);
      answer(response, outcome.status, outcome.status == 200 ? "kept" : outcome.reason);
    });
    http.Put("/api/user.dat", [this](const httplib::Request& request, httplib::Response& response) {
      if (!calledByPage(request, response)) return;
      const std::optional<Session> pupil = pupilOf(request);
      if (!pupil) return answer(response, 401, "no pupil is signed in");
      const Outcome outcome = records_.writeUserFile(pupil->pupil, request.body);
      answer(response, outcome.status, outcome.status == 200 ? "kept" : outcome.reason);
    });
    http.Post("/api/teacher/sign-in", [this](const httplib::Request& request,
                                             httplib::Response& response) {
      if (!calledByPage(request, response)) return;
      const auto fields = formFields(request.body);
      if (!fields || !fields->contains("password"))
        return answer(response, 400, "a sign-in is the field password");
      int wait = 0;
      switch (teacherGate_.check(request.remote_addr, fields->at("password"), wait)) {
        case TeacherGate::Verdict::Right: {
          const std::string token =
              sessions_.open(Session::Kind::Teacher, {}, std::chrono::seconds(kTeacherLifetime));
          response.set_header(
              "Set-Cookie", cookie(kTeacherCookie, token, std::chrono::seconds(kTeacherLifetime)));
          return answer(response, 200, "signed in");
        }
        case TeacherGate::Verdict::Slowed:
          response.set_header("Retry-After", std::to_string(wait));
          return answer(
              response, 429,
              "too many wrong passwords: try again in " + std::to_string(wait) + " seconds");
        case TeacherGate::Verdict::NoPassword:
          return answer(response, 403,
                        "no teacher's password is set: the technician sets one with "
                        "fractions serve --set-teacher-password");
        case TeacherGate::Verdict::Wrong:
          break;
      }
      answer(response, 403, "wrong password");
    });
    http.Post("/api/teacher/sign-out", [this](const httplib::Request& request,
                                              httplib::Response& response) {
      if (!calledByPage(request, response)) return;
      sessions_.close(cookieValue(request.get_header_value("Cookie"), kTeacherCookie));
      response.set_header("Set-Cookie", cookie(kTeacherCookie, "", std::chrono::seconds(0)));
      answer(response, 200, "signed out");
    });
    http.Get("/api/teacher/report",
             [this](const httplib::Request& request, httplib::Response& response) {
               if (!teacherSignedIn(request, response)) return;
               noStore(response);
               response.set_content(reportJson(), "application/json");
             });
    http.Get("/api/teacher/report.csv",
             [this](const httplib::Request& request, httplib::Response& response) {
               if (!teacherSignedIn(request, response)) return;
               noStore(response);
               response.set_header("Content-Disposition", "attachment; filename=\"report.csv\"");
               response.set_content(reportCsvText(), "text/csv; charset=utf-8");
             });
    http.Get("/api/teacher/report.pdf", [this](const httplib::Request& request,
                                               httplib::Response& response) {
      if (!teacherSignedIn(request, response)) return;
      std::string error;
      const std::optional<std::string> pdf = reportPdf(request.get_param_value("paper"), error);
      if (!pdf) return answer(response, 503, "the report could not be drawn: " + error);
      noStore(response);
      response.set_header("Content-Disposition", "attachment; filename=\"report.pdf\"");
      response.set_content(*pdf, "application/pdf");
    });
    http.Get("/api/teacher/tests",
             [this](const httplib::Request& request, httplib::Response& response) {
               if (!teacherSignedIn(request, response)) return;
               noStore(response);
               response.set_content(
                   pupilTestsJson(request.get_param_value("key"), request.get_param_value("name")),
                   "application/json");
             });
    http.Get("/api/teacher/history.csv",
             [this](const httplib::Request& request, httplib::Response& response) {
               if (!teacherSignedIn(request, response)) return;
               noStore(response);
               response.set_header("Content-Disposition", "attachment; filename=\"history.csv\"");
               response.set_content(historyCsvText(), "text/csv; charset=utf-8");
             });
    http.Get(R"(/[^/]*)", [this](const httplib::Request& request, httplib::Response& response) {
      const auto found = page_.find(request.path == "/" ? "/index.html" : request.path);
      if (found == page_.end()) return answer(response, 404, "no such address");
      response.set_header("Cache-Control", "no-cache");
      response.set_header("Vary", "Accept-Encoding");
      const bool gzipped =
          !found->second.gzipped.empty() && takesGzip(request.get_header_value("Accept-Encoding"));
      if (gzipped) response.set_header("Content-Encoding", "gzip");
      // Given as a provider of known length, which the library sends as it
      // is: set as content, it would compress it again on every request.
      const std::string& bytes = gzipped ? found->second.gzipped : found->second.bytes;
      response.set_content_provider(
          bytes.size(), found->second.contentType,
          [&bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(bytes.data() + offset, std::min(length, bytes.size() - offset));
          });
    });
  }

 private:
  static void noStore(httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
  }

  bool calledByPage(const httplib::Request& request, httplib::Response& response) {
    if (request.has_header(kCallHeader)) return true;
    answer(response, 403, std::string("a call without the ") + kCallHeader + " header");
    return false;
  }

  std::string cookie(const char* name, const std::string& value, std::chrono::seconds lifetime) {
    std::string text =
        std::string(name) + "=" + value +
        "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(lifetime.count());
    if (!options_.certFile.empty()) text += "; Secure";
    return text;
  }

  bool teacherSignedIn(const httplib::Request& request, httplib::Response& response) {
    const std::optional<Session> session =
        sessions_.find(cookieValue(request.get_header_value("Cookie"), kTeacherCookie));
    if (session && session->kind == Session::Kind::Teacher) return true;
    answer(response, 401, "the teacher is not signed in");
    return false;
  }

  std::optional<Session> pupilOf(const httplib::Request& request) {
    const std::optional<Session> session =
        sessions_.find(cookieValue(request.get_header_value("Cookie"), kPupilCookie));
    if (!session || session->kind != Session::Kind::Pupil) return std::nullopt;
    return session;
  }

  const ServeOptions& options_;
  std::map<std::string, PageFile> page_;
  Sessions sessions_;
  TeacherGate teacherGate_;
  ClassRecords records_;
};

// SIGTERM, SIGINT and SIGHUP stop the server between requests: a thread
// waits for them, since a handler may not stop it.
void stopOnSignals(httplib::Server& http) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([&http, signals] {
    int which = 0;
    sigwait(&signals, &which);
    http.stop();
  }).detach();
}

bool parseListen(const std::string& text, ServeOptions& options) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const std::string port = text.substr(colon + 1);
  int number = -1;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (error != std::errc{} || end != port.data() + port.size() || number < 0 || number > 65535)
    return false;
  options.host = host;
  options.port = number;
  return true;
}

}  // namespace

bool isLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

namespace {

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// The lines of a settings file ("name = value", # for a comment) as the
// options they stand for; "" or what is wrong with a line.
std::string settingsAsArguments(const std::filesystem::path& file,
                                std::vector<std::string>& arguments) {
  const int fd = platform::openWithoutWaiting(file.c_str(), O_RDONLY);
  if (fd < 0) {
    // A machine without the file serves with the options given.
    if (errno == ENOENT) return "";
    return file.string() + " cannot be read: " + std::strerror(errno);
  }
  const platform::OwnedFd owned(fd);
  std::string text;
  if (std::string why = platform::readWholePlainFile(fd, 64 * 1024, text); !why.empty())
    return file.string() + " cannot be read: " + why;
  static const std::vector<std::string> kValued = {"data", "listen", "cert",
                                                   "key",  "page",   "password-file"};
  std::string_view rest(text);
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string line = trimmed(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    const std::string where = file.string() + " line " + std::to_string(number) + ": ";
    if (equals == std::string::npos) return where + "not a setting (name = value)";
    const std::string name = trimmed(std::string_view(line).substr(0, equals));
    const std::string value = trimmed(std::string_view(line).substr(equals + 1));
    if (name == "insecure-http") {
      if (value == "yes" || value == "true") {
        arguments.push_back("--insecure-http");
      } else if (value != "no" && value != "false") {
        return where + "insecure-http is yes or no";
      }
    } else if (std::find(kValued.begin(), kValued.end(), name) != kValued.end()) {
      if (value.empty()) return where + name + " needs a value";
      arguments.push_back("--" + name);
      arguments.push_back(value);
    } else {
      return where + "no setting is called " + name;
    }
  }
  return "";
}

}  // namespace

std::string parseServeOptions(const std::vector<std::string>& given, ServeOptions& options) {
  // A settings file's lines stand where --settings stands: what follows wins.
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] != "--settings") {
      arguments.push_back(given[i]);
      continue;
    }
    if (i + 1 >= given.size() || given[i + 1].empty()) return "--settings needs a value";
    if (std::string why = settingsAsArguments(given[++i], arguments); !why.empty()) return why;
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const auto value = [&](std::string& into) {
      if (i + 1 >= arguments.size()) return false;
      into = arguments[++i];
      return true;
    };
    std::string text;
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--insecure-http") {
      options.insecureHttp = true;
    } else if (argument == "--set-teacher-password") {
      options.setTeacherPassword = true;
    } else if (argument == "--data" || argument == "--cert" || argument == "--key" ||
               argument == "--page" || argument == "--listen" || argument == "--password-file") {
      if (!value(text) || text.empty()) return argument + " needs a value";
      if (argument == "--password-file") options.passwordFile = text;
      if (argument == "--data") options.dataFolder = text;
      if (argument == "--cert") options.certFile = text;
      if (argument == "--key") options.keyFile = text;
      if (argument == "--page") options.pageFolder = text;
      if (argument == "--listen" && !parseListen(text, options))
        return "--listen takes ADDRESS:PORT, such as 0.0.0.0:8640, not " + text;
    } else {
      return "unknown option " + argument;
    }
  }
  if (options.help) return "";
  if (options.passwordFile.empty()) options.passwordFile = defaultPasswordFile();
  if (options.setTeacherPassword) return "";
  if (options.dataFolder.empty()) return "--data DIR names the class folder";
  if (options.certFile.empty() != options.keyFile.empty()) return "--cert and --key go together";
  return "";
}

int serveMain(const std::vector<std::string>& arguments, const std::filesystem::path& program) {
  ServeOptions options;
  if (const std::string why = parseServeOptions(arguments, options); !why.empty()) {
    std::fprintf(stderr, "fractions serve: %s\n%s", why.c_str(), kServeUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kServeUsage, stdout);
    return 0;
  }
  // A thread for each connection would otherwise each get an allocation
  // arena of its own, megabytes kept for a class that saves once a test.
  mallopt(M_ARENA_MAX, 2);
  if (sodium_init() < 0) {
    std::fprintf(stderr, "fractions serve: libsodium cannot start\n");
    return 1;
  }
  if (options.passwordFile.empty()) {
    std::fprintf(stderr,
                 "fractions serve: no home folder for the teacher's password; give "
                 "--password-file FILE\n");
    return 2;
  }
  // Made absolute now: the server works in the class folder.
  std::error_code unknown;
  options.passwordFile = std::filesystem::absolute(options.passwordFile, unknown);
  if (options.setTeacherPassword) {
    std::string password;
    std::string why = askForPassword(password);
    if (why.empty()) why = setTeacherPassword(options.passwordFile, password);
    sodium_memzero(password.data(), password.size());
    if (!why.empty()) {
      std::fprintf(stderr, "fractions serve: the teacher's password is not set: %s\n", why.c_str());
      return 1;
    }
    std::fprintf(stderr, "fractions serve: the teacher's password is set (%s)\n",
                 options.passwordFile.c_str());
    return 0;
  }
  const bool tls = !options.certFile.empty();
  if (!tls && !options.insecureHttp && !isLoopback(options.host)) {
    std::fprintf(stderr,
                 "fractions serve: %s is not this machine alone: give --cert and --key for "
                 "HTTPS, or --insecure-http for plain HTTP on the network\n",
                 options.host.c_str());
    return 2;
  }
  // The page and the certificate are named as given, before the server goes
  // into the class folder.
  const std::optional<std::filesystem::path> pageFolder = findPageFolder(options, program);
  std::map<std::string, PageFile> page;
  if (pageFolder) {
    page = loadPage(*pageFolder);
  } else {
    std::fprintf(stderr,
                 "fractions serve: the lessons' page is not found (build it with `make web`, "
                 "or give --page DIR); only the records are served\n");
  }
  std::error_code failed;
  std::filesystem::create_directories(options.dataFolder, failed);
  if (!failed) std::filesystem::current_path(options.dataFolder, failed);
  if (failed) {
    std::fprintf(stderr, "fractions serve: cannot use the class folder %s: %s\n",
                 options.dataFolder.c_str(), failed.message().c_str());
    return 1;
  }
  if (const int refused = platform::folderRefusesFiles(AT_FDCWD); refused != 0) {
    std::fprintf(stderr, "fractions serve: no file can be made in the class folder %s: %s\n",
                 options.dataFolder.c_str(), std::strerror(refused));
    return 1;
  }

  std::unique_ptr<httplib::Server> http;
  if (tls) {
    http = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
    if (!http->is_valid()) {
      std::fprintf(stderr, "fractions serve: the certificate %s or its key %s cannot be used\n",
                   options.certFile.c_str(), options.keyFile.c_str());
      return 1;
    }
  } else {
    http = std::make_unique<httplib::Server>();
  }
  http->new_task_queue = [] { return new ConnectionThreads(kMaxConnections); };
  // A response goes out as headers and then body: with Nagle's algorithm the
  // body would wait for the client's delayed acknowledgement, 40 ms a call.
  http->set_tcp_nodelay(true);
  http->set_payload_max_length(kMaxBody);
  http->set_read_timeout(kIdleSeconds, 0);
  http->set_write_timeout(kIdleSeconds, 0);
  http->set_keep_alive_timeout(kIdleSeconds);
  http->set_keep_alive_max_count(1000);
  App app(options, std::move(page));
  app.route(*http);
  stopOnSignals(*http);

  // The library listens with a backlog of 5: a class arriving at once, or a
  // crowd of idle connections, would find it full and wait a second for each
  // retry. Its socket is taken as it is made, to listen again with room.
  int listening = -1;
  http->set_socket_options([&listening](socket_t socket) {
    httplib::default_socket_options(socket);
    listening = socket;
  });
  int port = options.port;
  if (port == 0) {
    port = http->bind_to_any_port(options.host);
  } else if (!http->bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port > 0 && listening >= 0) ::listen(listening, kListenBacklog);
  if (port <= 0) {
    std::fprintf(stderr, "fractions serve: cannot listen on %s:%d: %s\n", options.host.c_str(),
                 options.port, std::strerror(errno));
    return 1;
  }
  const std::string shownHost =
      options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
  std::fprintf(stderr, "fractions serve: the class folder %s, the page from %s\n",
               std::filesystem::current_path(failed).c_str(),
               pageFolder ? pageFolder->c_str() : "(none)");
  if (!tls && !isLoopback(options.host)) {
    std::fprintf(stderr,
                 "fractions serve: WARNING: plain HTTP on the network (--insecure-http): anyone on "
                 "it can read and change the class's results on the way\n");
  } else if (!tls) {
    std::fprintf(stderr, "fractions serve: this machine alone can reach it (loopback only)\n");
  }
  std::fprintf(stderr, "fractions serve: listening on %s://%s:%d/\n", tls ? "https" : "http",
               shownHost.c_str(), port);
  std::fflush(stderr);
  const bool listened = http->listen_after_bind();
  std::fprintf(stderr, "fractions serve: stopped\n");
  return listened ? 0 : 1;
}

}  // namespace server
