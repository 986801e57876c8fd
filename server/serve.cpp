#include "server/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <signal.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/class_folder.h"
#include "platform/data_folder.h"
#include "platform/posix_io.h"
#include "server/http_layer.h"
#include "server/open_store.h"
#include "server/school.h"
#include "server/sessions.h"
#include "server/store.h"
#include "server/teacher.h"

#ifndef FRACTIONS_PAGE_FROM_PROGRAMS
#define FRACTIONS_PAGE_FROM_PROGRAMS "../../share/fractions/web"
#endif

namespace server {

const char* const kServeUsage =
    "Usage: fractions serve --data DIR | --school DIR | --database URL\n"
    "                       [--listen ADDR:PORT]\n"
    "                       [--cert FILE --key FILE]\n"
    "                       [--insecure-http] [--page DIR] [--password-file FILE]\n"
    "                       [--server-name NAME[,NAME...]] [--trusted-proxy ADDRESS]...\n"
    "                       [--settings FILE]\n"
    "       fractions serve --set-teacher-password [--password-file FILE]\n"
    "Serves the lessons' page and keeps the browser pupils' results in the class\n"
    "folder DIR, beside the desktop drills', or in each class folder of the school\n"
    "DIR (set up with `fractions school`: each class at /c/CODE/, its teachers\n"
    "signing in by name), or in a district's PostgreSQL database (--database\n"
    "postgresql://..., shared by every server given it; set up the same way with\n"
    "`fractions school --database URL`). Without --cert and --key it listens\n"
    "on this machine alone (127.0.0.1:8640 unless --listen says otherwise);\n"
    "--insecure-http lets plain HTTP reach the network. The teacher's page,\n"
    "teacher.html, asks for the password --set-teacher-password sets (kept as a\n"
    "hash in ~/.config/fractions/teacher-password unless --password-file says).\n"
    "It answers only for its addresses, this machine's names, --listen's and the\n"
    "names --server-name gives (the name pupils type, such as class.school.example).\n"
    "Behind a front (a reverse proxy, examples/nginx/fractions.conf), --trusted-proxy\n"
    "gives its address: a request from there is counted by the client its\n"
    "X-Forwarded-For names, a request from anywhere else by its own address.\n"
    "--settings FILE reads lines such as \"listen = 0.0.0.0:8640\" where it stands\n"
    "(data, school, database, listen, cert, key, insecure-http = yes, page,\n"
    "password-file, server-name, trusted-proxy).\n";

namespace {

// --- Limits ------------------------------------------------------------------
// A class saves a few dozen records of 54 bytes; anything near these is no
// page of ours.
constexpr std::size_t kMaxBody = 4096;
constexpr int kListenBacklog = 512;
constexpr std::chrono::hours kPupilLifetime{12};
constexpr std::chrono::hours kTeacherLifetime{1};
constexpr std::chrono::hours kDeviceLifetime{24 * 365};

constexpr const char* kPupilCookie = "fractions-pupil";
constexpr const char* kTeacherCookie = "fractions-teacher";
// The browser the teacher signed in on, for the password's back-off.
constexpr const char* kDeviceCookie = "fractions-device";
// Every call that changes something carries this header: a form or a link on
// another site cannot send it without the browser asking us first.
constexpr const char* kCallHeader = "X-Fractions";
constexpr const char* kCallHeaderName = "x-fractions";

// --- The page ----------------------------------------------------------------

struct PageFile {
  std::string contentType;
  std::string bytes;
  // The same compressed by gzip once at the start, for the browsers that
  // take it: compressed on every request, the module of over a megabyte
  // would take a second of the loop each time.
  std::string gzipped;
};

// Returns "" when compression fails or saves nothing, and the page route then sends the plain
// bytes. An empty file is such a case, as the gzip header and trailer alone are longer than it.
std::string gzipOf(const std::string& bytes) {
  z_stream stream{};
  // 15 + 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    return "";
  // deflateBound gives the most the output can need, so one deflate call with Z_FINISH is enough
  // and no loop is needed.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&stream, Z_FINISH);
  // total_out is the length really written; the rest of the buffer is unused room.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return done == Z_STREAM_END && out.size() < bytes.size() ? out : "";
}

// Whether the request's Accept-Encoding takes gzip.
bool takesGzip(const std::string& accepted) {
  // nextHeaderItem has to take each item off `rest`, or this loop would not end.
  std::string_view rest(accepted);
  while (!rest.empty()) {
    const std::string_view each = nextHeaderItem(rest, ',');
    if (each == "gzip" || (each.starts_with("gzip;") && each.find("q=0") == std::string_view::npos))
      return true;
  }
  return false;
}

// The lookup is exact, so an extension in capitals gets the general type. The .wasm entry matters
// most: browsers compile a module while it streams in only when it comes as application/wasm.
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
  // 32 MB (33554432 bytes). A larger file is left out, and its address then answers 404.
  constexpr std::size_t kMaxPageFile = 32u << 20;
  std::map<std::string, PageFile> files;
  // Given an error code, the iterator over a folder that cannot be opened is already at its end,
  // so the result is an empty map instead of an exception.
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    const std::string name = entry.path().filename().string();
    // Hidden files are not part of the page and get no address.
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
    // A text returned here says why the entry could not be read; it is skipped, and the other
    // files are still served.
    if (!platform::readWholePlainFile(fd, static_cast<std::size_t>(status.st_size), bytes).empty())
      continue;
    bytes.shrink_to_fit();
    std::string gzipped = gzipOf(bytes);
    // The key carries the leading slash, so the page route can look up the request's path as it
    // comes.
    files["/" + name] = {contentTypeOf(entry.path()), std::move(bytes), std::move(gzipped)};
  }
  return files;
}

// The folders the page is looked for in, the first that holds it winning.
std::vector<std::filesystem::path> pageFolderCandidates(const ServeOptions& options,
                                                        const std::filesystem::path& program) {
  if (!options.pageFolder.empty()) return {options.pageFolder};
  std::error_code failed;
  const std::filesystem::path here =
      std::filesystem::weakly_canonical(program, failed).parent_path();
  if (failed) return {};
  // Installed, where the install put it from the server's own folder
  // (lib/fractions to share/fractions/web), wherever the prefix or the
  // unpacked package lies; in a build tree, beside the build folder
  // (build/web beside build/test).
  return {(here / FRACTIONS_PAGE_FROM_PROGRAMS).lexically_normal(), here.parent_path() / "web"};
}

std::optional<std::filesystem::path> findPageFolder(
    const std::vector<std::filesystem::path>& candidates) {
  for (const auto& folder : candidates) {
    std::error_code failed;
    if (std::filesystem::is_regular_file(folder / "index.html", failed))
      return std::filesystem::absolute(folder, failed);
  }
  return std::nullopt;
}

// --- Requests ------------------------------------------------------------------

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The fields of a form body (name=value&...), percent-decoded to bytes;
// nothing when it is not one.
std::optional<std::map<std::string, std::string>> formFields(std::string_view body) {
  // Decodes to raw bytes, not to text: "key=12&name=Ren%82" gives the name a last byte of 8 * 16 +
  // 2 = 130, which is an accented e in code page 437.
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    // Without another '&' find returns npos, and the minimum turns that into the rest of the body.
    // One '&' at the very end is harmless, but two in a row make an empty pair, which has no '='
    // and refuses the body.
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
        // A '%' too near the end gets -1 for the digit it lacks, so "%4" as the last characters
        // refuses the whole body and nothing is read past the pair.
        const int high = i + 1 < pair.size() ? hexDigit(pair[i + 1]) : -1;
        const int low = i + 2 < pair.size() ? hexDigit(pair[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        value.push_back(static_cast<char>(high * 16 + low));
        // Steps over the two digits; the loop's own increment steps over the '%'.
        i += 2;
      } else {
        value.push_back(pair[i]);
      }
    }
    // Names are kept undecoded, and a name given twice keeps its last value.
    fields[std::string(pair.substr(0, equals))] = std::move(value);
  }
  return fields;
}

// Why a request is refused before it is routed, or "": a header that names a
// file (nothing of ours takes a file name from a client) or holds bytes no
// header holds.
std::string headerRefusal(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (name == "content-disposition") return "no file name is taken from a request";
    if (value.find("../") != std::string::npos || value.find("..\\") != std::string::npos)
      return "a header names a path";
    for (char c : value)
      if (static_cast<unsigned char>(c) < 32 && c != '\t') return "a header holds a control byte";
  }
  return "";
}

bool isAddressLiteral(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// The name in a Host header or an origin's authority, without its port or
// brackets, in lower case.
std::string hostName(std::string_view authority) {
  std::string name;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return "";
    name = authority.substr(1, close - 1);
  } else {
    name = authority.substr(0, std::count(authority.begin(), authority.end(), ':') == 1
                                   ? authority.find(':')
                                   : authority.size());
  }
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// Headers on every answer: the page runs only its own scripts and styles,
// never inside another site's frame, and types are taken as sent. The one
// inline style (the page's black before its CSS arrives) is allowed by its
// hash; the lessons' module is compiled from its own bytes, which the page
// carries as a data: address.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
    "style-src 'self' 'unsafe-hashes' 'sha256-RlJZ8sfQlaG8WSxBjOOR80GvI76kn0SSN0WdW1hu0m8='; "
    "img-src 'self' data: blob:; media-src 'self' data: blob:; connect-src 'self' data:; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// A line of the server's log, on its error output.
void sayInLog(const std::string& line) {
  std::fprintf(stderr, "fractions serve: %s\n", line.c_str());
  std::fflush(stderr);
}

class App;

// Where a route is found.
enum class Scope {
  Site,   // at the top: the school as a whole
  Class,  // a class's: under /c/CODE/ in a school, at the top for --data's one class
  Both,   // wherever the page was opened: its files, the teacher's sign-in
};

// Who may call it: checked before its handler runs, once for every route.
enum class Access {
  Anyone,
  Pupil,    // a pupil signed in to this very class
  Teacher,  // a teacher signed in; for a class's route, one who teaches it
};

// A request as its handler gets it.
struct Call {
  const HttpRequest& request;
  // The class of a Class route that takes a worker, its folder opened (and
  // always --data's one); else nullptr: a call answered in the loop never
  // waits for a folder to open.
  ClassStore* served = nullptr;
  std::string code;                // the class it is for: "" at a school's top address, or --data's
  std::optional<Session> session;  // the pupil's or teacher's the route asks for
  long number = 0;                 // the one in its address
  bool prefixed = false;           // reached under /c/CODE/
};

using Handler = void (App::*)(const Call&, HttpResponse&);

struct Route {
  const char* method;  // GET answers HEAD as well
  const char* path;    // a trailing '#' stands for a number of 1 to 9 digits; "*" any page file
  Scope scope;
  Access access;
  Lane lane;
  bool call;  // changes something: only with the page's call header
  Handler handle;
};

// The number a path gives for `pattern`, 0 when it is none; -1 when the
// path is not the pattern's.
long pathMatch(std::string_view pattern, std::string_view path) {
  if (pattern == "*") return path.find('/', 1) == std::string_view::npos ? 0 : -1;
  if (!pattern.ends_with('#')) return pattern == path ? 0 : -1;
  pattern.remove_suffix(1);
  if (!path.starts_with(pattern)) return -1;
  path.remove_prefix(pattern.size());
  if (path.empty() || path.size() > 9) return -1;
  long number = 0;
  const auto [end, error] = std::from_chars(path.data(), path.data() + path.size(), number);
  return error == std::errc{} && end == path.data() + path.size() && path.front() != '+' ? number
                                                                                         : -1;
}

// A request's address taken apart: the class its /c/CODE/ names, and the
// address the route table is searched for.
struct Address {
  bool prefixed = false;
  std::string code;   // as typed
  std::string rest;   // from its '/' on
  bool bare = false;  // "/c/CODE" without the '/' the page's own addresses need
};

Address addressOf(const std::string& path) {
  Address address;
  if (!path.starts_with("/c/")) {
    address.rest = path;
    return address;
  }
  address.prefixed = true;
  const std::size_t slash = path.find('/', 3);
  address.code = path.substr(3, slash == std::string::npos ? std::string::npos : slash - 3);
  address.bare = slash == std::string::npos;
  address.rest = address.bare ? "/" : path.substr(slash);
  return address;
}

class App {
 public:
  // `store` keeps --data's one class, or a school's.
  App(const ServeOptions& options, std::map<std::string, PageFile> page, Store& store)
      : options_(options),
        page_(std::move(page)),
        store_(store),
        teacherGate_(options.dataFolder.empty()
                         ? TeacherGate(store.gate(),
                                       [this](const std::string& name) { return hashOf(name); })
                         : TeacherGate(store.gate(), options.passwordFile)) {
    names_ = {"localhost", hostName(options.host)};
    for (const std::string& name : options.serverNames) names_.push_back(hostName(name));
    char machine[256] = "";
    if (::gethostname(machine, sizeof machine - 1) == 0 && machine[0] != '\0')
      names_.push_back(hostName(machine));
  }

  static const std::vector<Route>& routes();

  // A school's folder or a district's database: classes under /c/CODE/.
  bool isSchool() const { return options_.dataFolder.empty(); }

  // A name the server answers for: an address (a page can only come from
  // one by its owner), a loopback name, the machine's own name, or one it
  // was told. A page of another name reaching us is a DNS rebinding.
  bool ourName(std::string_view name) const {
    if (name.empty()) return false;
    const std::string host(name);
    if (isAddressLiteral(host) || host.ends_with(".localhost")) return true;
    return std::find(names_.begin(), names_.end(), host) != names_.end();
  }

  // The school's classes and teachers as they are now: another process may
  // have changed them.
  std::shared_ptr<const SchoolBook> book() { return store_.book(); }

  std::optional<HttpResponse> head(const HttpRequest& request, Lane& lane) {
    HttpResponse refusal;
    if (const std::string why = refusalOf(request); !why.empty()) {
      refusal.say(why == kOtherName ? 421 : why == kOtherSite ? 403 : 400, why);
      return refusal;
    }
    const Found found = find(request);
    if (found.route == nullptr) {
      // A class added a moment ago by another process may not be in the book
      // at hand yet: a worker looks again in the book as it is now.
      if (found.unlisted && store_.remote()) {
        lane = Lane::Records;
        return std::nullopt;
      }
      return found.refusal;
    }
    if (found.route->call && request.header(kCallHeaderName) == nullptr) return callRefusal();
    lane = found.route->lane;
    if (lane == Lane::Loop && store_.remote() && asksTheStore(*found.route, request))
      lane = Lane::Records;
    return std::nullopt;
  }

  static HttpResponse callRefusal() {
    HttpResponse refusal;
    refusal.say(403, std::string("a call without the ") + kCallHeader + " header");
    return refusal;
  }

  // Whether a route of the loop's asks the sessions, or the school's book as
  // it is now, for this request: where they are a database's, which may go
  // silent, it is a worker that asks. The page's files, and the class's
  // info to a browser not signed in, are answered at once whatever it does.
  static bool asksTheStore(const Route& route, const HttpRequest& request) {
    if (route.handle == &App::classInfo)
      return !cookieValue(request.value("cookie"), kPupilCookie).empty();
    return route.handle == &App::pupilSignIn || route.handle == &App::teacherSignOut ||
           route.handle == &App::schoolInfo;
  }

  void answer(const HttpRequest& request, HttpResponse& response) {
    Found found = find(request);
    if (found.route == nullptr) {
      response = found.refusal;
      return;
    }
    // Looked up again in a worker (above): the head's checks are made here.
    if (found.route->call && request.header(kCallHeaderName) == nullptr) {
      response = callRefusal();
      return;
    }
    Call call{request, found.served, found.code, std::nullopt, found.number, found.prefixed};
    if (!admitted(*found.route, call, response)) return;
    // Only for a caller let in: no one else makes the server open a folder.
    if (found.prefixed && found.route->lane != Lane::Loop) {
      std::string why;
      call.served = store_.classOf(found.code, why);
      if (call.served == nullptr) return response.say(503, why);
    }
    (this->*found.route->handle)(call, response);
  }

  void finish(const HttpRequest& request, HttpResponse& response) const {
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Content-Security-Policy", kContentSecurityPolicy);
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    if (request.tls) response.set("Strict-Transport-Security", "max-age=31536000");
  }

  // --- The routes ---

  void classInfo(const Call& call, HttpResponse& response) {
    // The page asks this to know that it came from a class server: a
    // database away does not make it think otherwise (it reads no more).
    std::optional<Session> pupil;
    try {
      pupil = pupilOf(call);
    } catch (const Unavailable&) {
    }
    noStore(response);
    response.body = std::string("{\"server\":\"fractions\",\"pupil\":") +
                    (pupil ? "true" : "false") + ",\"school\":" + (isSchool() ? "true" : "false") +
                    ",\"class\":" + jsonString(call.code) + "}";
    response.set("Content-Type", "application/json");
  }

  // The school's classes, for the page's start to choose from.
  void schoolInfo(const Call& call, HttpResponse& response) {
    std::string out =
        std::string("{\"school\":") + (isSchool() ? "true" : "false") + ",\"classes\":[";
    if (isSchool()) {
      const auto now = call.request.lane == Lane::Loop ? store_.bookAtHand() : book();
      for (std::size_t i = 0; i < now->classes.size(); ++i)
        out += std::string(i == 0 ? "" : ",") + "{\"code\":" + jsonString(now->classes[i].code) +
               ",\"name\":" + jsonString(now->classes[i].name) + "}";
    }
    noStore(response);
    response.body = out + "]}";
    response.set("Content-Type", "application/json");
  }

  void pupilSignIn(const Call& call, HttpResponse& response) {
    const auto fields = formFields(call.request.body);
    if (!fields || !fields->contains("key") || !fields->contains("name"))
      return response.say(400, "a sign-in is the fields key and name");
    Session session;
    session.pupil = {fields->at("key"), fields->at("name")};
    if (const std::string why = pupilRefusal(session.pupil); !why.empty())
      return response.say(400, why);
    session.client = call.request.client;
    session.classCode = call.code;
    const std::string token = store_.sessions().open(std::move(session), kPupilLifetime);
    response.set("Set-Cookie", cookie(kPupilCookie, token, kPupilLifetime, classPath(call)));
    response.say(200, "signed in");
  }

  // Only to a signed-in pupil: even the places tell the size of the class.
  void recordsView(const Call& call, HttpResponse& response) {
    std::string bytes;
    const Outcome outcome = call.served->viewFor(&call.session->pupil, bytes);
    if (outcome.status != 200) return response.say(outcome.status, outcome.reason);
    noStore(response);
    response.body = std::move(bytes);
    response.set("Content-Type", "application/octet-stream");
  }

  void putRecord(const Call& call, HttpResponse& response) {
    kept(call.served->writeRecord(call.session->pupil, call.number, call.request.body), response);
  }

  void putUserFile(const Call& call, HttpResponse& response) {
    kept(call.served->writeUserFile(call.session->pupil, call.request.body), response);
  }

  // A finished test, a line of the journal: kept once, in the pupil's record
  // when it is their latest (server/class_records.h).
  void postResult(const Call& call, HttpResponse& response) {
    kept(call.served->keepResult(call.session->pupil, call.request.body), response);
  }

  // In a school a teacher signs in by name; with --data the one teacher by
  // the password alone.
  void teacherSignIn(const Call& call, HttpResponse& response) {
    const auto fields = formFields(call.request.body);
    if (!fields || !fields->contains("password") || (isSchool() && !fields->contains("name")))
      return response.say(400, isSchool() ? "a sign-in is the fields name and password"
                                          : "a sign-in is the field password");
    const std::string name = isSchool() ? fields->at("name") : "";
    int wait = 0;
    std::string device = cookieValue(call.request.value("cookie"), kDeviceCookie);
    switch (teacherGate_.check(call.request.client, name, fields->at("password"), wait, device)) {
      case TeacherGate::Verdict::Right: {
        Session session;
        session.kind = Session::Kind::Teacher;
        session.client = call.request.client;
        if (isSchool()) {
          // As the school's files name them now: gone meanwhile, no session.
          const std::shared_ptr<const SchoolBook> now = book();
          const SchoolTeacher* teacher = now->findTeacher(name);
          if (teacher == nullptr) return response.say(403, "wrong name or password");
          session.teacher = teacher->name;
        }
        const std::string token = store_.sessions().open(std::move(session), kTeacherLifetime);
        response.set("Set-Cookie", cookie(kTeacherCookie, token, kTeacherLifetime, "/"));
        response.set("Set-Cookie", cookie(kDeviceCookie, device, kDeviceLifetime, "/"));
        return response.say(200, "signed in");
      }
      case TeacherGate::Verdict::Slowed:
        response.say(429,
                     "too many wrong passwords: try again in " + std::to_string(wait) + " seconds");
        return response.set("Retry-After", std::to_string(wait));
      case TeacherGate::Verdict::NoPassword:
        return response.say(403, isSchool()
                                     ? "no password is set for this teacher: the administrator "
                                       "sets one with fractions school set-password NAME"
                                     : "no teacher's password is set: the technician sets one "
                                       "with fractions serve --set-teacher-password");
      case TeacherGate::Verdict::Wrong:
        break;
    }
    response.say(403, isSchool() ? "wrong name or password" : "wrong password");
  }

  void teacherSignOut(const Call& call, HttpResponse& response) {
    store_.sessions().close(cookieValue(call.request.value("cookie"), kTeacherCookie));
    response.set("Set-Cookie", cookie(kTeacherCookie, "", std::chrono::seconds(0), "/"));
    response.say(200, "signed out");
  }

  // The classes the signed-in teacher sees, each with its last activity; an
  // administrator sees every class, and the school's teachers.
  void teacherClasses(const Call& call, HttpResponse& response) {
    std::string out = std::string("{\"school\":") + (isSchool() ? "true" : "false");
    // Each class's code, name and last activity.
    std::vector<std::tuple<std::string, std::string, std::string>> shown;
    const SchoolTeacher* teacher = nullptr;
    const std::shared_ptr<const SchoolBook> now = isSchool() ? book() : nullptr;
    if (now) {
      teacher = now->findTeacher(call.session->teacher);
      out += ",\"teacher\":" + jsonString(teacher->name) +
             ",\"admin\":" + (teacher->admin ? "true" : "false");
      for (const std::string& code : now->classesOf(*teacher)) {
        const SchoolClass& one = *now->findClass(code);
        std::string why;
        ClassStore* served = store_.classOf(code, why);
        shown.emplace_back(one.code, one.name, served ? lastActivityOf(*served) : "");
      }
    } else {
      shown.emplace_back("", "", lastActivityOf(*call.served));
    }
    out += ",\"classes\":[";
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const auto& [code, name, last] = shown[i];
      out += std::string(i == 0 ? "" : ",") + "{\"code\":" + jsonString(code) +
             ",\"name\":" + jsonString(name) + ",\"lastActivity\":" + jsonString(last) + "}";
    }
    out += "]";
    if (teacher != nullptr && teacher->admin) {
      out += ",\"teachers\":[";
      for (std::size_t i = 0; i < now->teachers.size(); ++i) {
        const SchoolTeacher& each = now->teachers[i];
        std::string codes;
        for (const std::string& code : now->classesOf(each))
          codes += std::string(codes.empty() ? "" : ",") + jsonString(code);
        out += std::string(i == 0 ? "" : ",") + "{\"name\":" + jsonString(each.name) +
               ",\"admin\":" + (each.admin ? "true" : "false") +
               ",\"password\":" + (each.hash.empty() ? "false" : "true") + ",\"classes\":[" +
               codes + "]}";
      }
      out += "]";
    }
    noStore(response);
    response.body = out + "}";
    response.set("Content-Type", "application/json");
  }

  void report(const Call& call, HttpResponse& response) {
    const std::optional<ClassRead> read = readOf(call, response);
    if (!read) return;
    noStore(response);
    response.body = reportJson(*read);
    response.set("Content-Type", "application/json");
  }

  void reportCsv(const Call& call, HttpResponse& response) {
    teacherCsv(call, response, "report.csv",
               [](ClassStore& served) -> platform::Result<std::string> {
                 platform::Result<ClassRead> read = served.read();
                 if (!read) return read.failure();
                 return reportCsvText(*read);
               });
  }

  void historyCsv(const Call& call, HttpResponse& response) {
    teacherCsv(call, response, "history.csv",
               [](ClassStore& served) { return historyCsvText(served); });
  }

  // report.pdf on Letter, report-a4.pdf on A4.
  void reportOnPaper(const Call& call, HttpResponse& response) {
    const std::optional<ClassRead> read = readOf(call, response);
    if (!read) return;
    std::string error;
    const std::optional<std::string> pdf =
        reportPdf(*read, call.request.path.ends_with("-a4.pdf") ? "a4" : "letter", error);
    if (!pdf) return response.say(503, "the report could not be drawn: " + error);
    noStore(response);
    response.set("Content-Disposition", "attachment; filename=\"report.pdf\"");
    response.body = *pdf;
    response.set("Content-Type", "application/pdf");
  }

  // One pupil's tests: the fields key and name, as the report shows them.
  void pupilTests(const Call& call, HttpResponse& response) {
    const auto fields = formFields(call.request.body);
    if (!fields || !fields->contains("key") || !fields->contains("name"))
      return response.say(400, "a pupil is the fields key and name");
    const platform::Result<std::string> tests =
        pupilTestsJson(*call.served, fields->at("key"), fields->at("name"));
    if (!tests) return response.say(503, tests.reason());
    noStore(response);
    response.body = *tests;
    response.set("Content-Type", "application/json");
  }

  // For a front's or a watch's checks: 200 while this process reaches where
  // the classes are kept, 503 with why when it does not. The store is asked
  // afresh, not the book it keeps while it cannot be read.
  void health(const Call&, HttpResponse& response) {
    noStore(response);
    if (const auto there = store_.answers(); !there)
      return response.say(503, "the classes cannot be reached: " + there.reason());
    response.say(200, "serving");
  }

  void pageFile(const Call& call, HttpResponse& response) {
    std::string path = addressOf(call.request.path).rest;
    // A school's own top address is its start, where a pupil finds their
    // class; each class's is the lessons'. The lessons at the top would
    // keep a pupil's results for no class.
    const bool schoolStart = isSchool() && !call.prefixed && page_.contains("/school.html");
    if (schoolStart && path == "/index.html") {
      response.set("Location", "/");
      return response.say(303, "choose a class first");
    }
    if (path == "/") path = schoolStart ? "/school.html" : "/index.html";
    const auto found = page_.find(path);
    if (found == page_.end()) return response.say(404, "no such address");
    response.set("Cache-Control", "no-cache");
    response.set("Vary", "Accept-Encoding");
    const bool gzipped =
        !found->second.gzipped.empty() && takesGzip(call.request.value("accept-encoding"));
    if (gzipped) response.set("Content-Encoding", "gzip");
    response.set("Content-Type", found->second.contentType);
    // Sent from where it is kept: the page never changes while it serves.
    response.kept = gzipped ? found->second.gzipped : found->second.bytes;
  }

 private:
  static constexpr const char* kOtherName =
      "this server does not answer for that name (see server-name)";
  static constexpr const char* kOtherSite = "a call from another site";

  // What a request's route is, with the class it is for, or the answer that
  // refuses it.
  struct Found {
    const Route* route = nullptr;
    ClassStore* served = nullptr;  // --data's one class
    std::string code;              // the class of /c/CODE/, as kept
    long number = 0;
    bool prefixed = false;
    bool unlisted = false;  // /c/CODE/ of no class in the book it was looked up in
    HttpResponse refusal;
  };

  // Why a request is refused whatever its address, or "".
  std::string refusalOf(const HttpRequest& request) const {
    if (std::string why = headerRefusal(request); !why.empty()) return why;
    // Without a Host (HTTP/1.0; the library refuses 1.1 without one) it is
    // no browser's request, which always names where it is going.
    const std::string* host = request.header("host");
    if (host != nullptr && !ourName(hostName(*host))) return kOtherName;
    if (const std::string* origin = request.header("origin")) {
      const std::size_t scheme = origin->find("://");
      if (scheme == std::string::npos ||
          !ourName(hostName(std::string_view(*origin).substr(scheme + 3))))
        return kOtherSite;
    }
    return "";
  }

  Found find(const HttpRequest& request) {
    Found found;
    const Address address = addressOf(request.path);
    found.prefixed = address.prefixed;
    if (address.prefixed) {
      const std::optional<std::string> code = classCode(address.code);
      // In the loop the book at hand, which never waits.
      const std::shared_ptr<const SchoolBook> now = !isSchool() ? nullptr
                                                    : request.lane == Lane::Loop
                                                        ? store_.bookAtHand()
                                                        : book();
      const SchoolClass* listed = code && now ? now->findClass(*code) : nullptr;
      if (listed == nullptr) {
        found.unlisted = true;
        found.refusal.say(404, isSchool() ? "the school has no such class" : "no such address");
        return found;
      }
      found.code = listed->code;
      if (address.bare) {
        found.refusal.say(308, "the class's page");
        found.refusal.set("Location", "/c/" + found.code + "/");
        return found;
      }
    } else if (!isSchool()) {
      std::string why;
      found.served = store_.classOf("", why);
    }
    std::string allowed;
    const std::string method = request.method == "HEAD" ? "GET" : request.method;
    for (const Route& each : routes()) {
      const bool here = each.scope == Scope::Both || !isSchool() ||
                        (each.scope == Scope::Class) == address.prefixed;
      const long number = here ? pathMatch(each.path, address.rest) : -1;
      if (number < 0) continue;
      if (method == each.method) {
        found.route = &each;
        found.number = number;
        return found;
      }
      if (allowed.find(each.method) == std::string::npos)
        allowed += (allowed.empty() ? "" : ", ") + std::string(each.method);
    }
    if (allowed.empty()) {
      found.refusal.say(404, "no such address");
    } else {
      found.refusal.say(405, "not allowed at this address");
      found.refusal.set("Allow", allowed);
    }
    return found;
  }

  // Whether the caller may use `route`, with their session put in `call`;
  // the refusal in `response` when not.
  bool admitted(const Route& route, Call& call, HttpResponse& response) {
    if (route.access == Access::Anyone) return true;
    if (route.access == Access::Pupil) {
      call.session = pupilOf(call);
      if (call.session) return true;
      response.say(401, "no pupil is signed in");
      return false;
    }
    call.session =
        store_.sessions().find(cookieValue(call.request.value("cookie"), kTeacherCookie));
    if (!call.session || call.session->kind != Session::Kind::Teacher) {
      response.say(401, "the teacher is not signed in");
      return false;
    }
    if (!isSchool()) return true;
    const std::shared_ptr<const SchoolBook> now = book();
    const SchoolTeacher* teacher = now->findTeacher(call.session->teacher);
    if (teacher == nullptr) {
      response.say(401, "the teacher is no longer one of the school's");
      return false;
    }
    if (call.prefixed && !now->teaches(*teacher, call.code)) {
      response.say(403, "the class is not one of yours");
      return false;
    }
    return true;
  }

  // The pupil signed in to this call's class.
  std::optional<Session> pupilOf(const Call& call) {
    const std::optional<Session> session =
        store_.sessions().find(cookieValue(call.request.value("cookie"), kPupilCookie));
    if (!session || session->kind != Session::Kind::Pupil || (isSchool() && !call.prefixed) ||
        session->classCode != call.code)
      return std::nullopt;
    return session;
  }

  std::optional<std::string> hashOf(const std::string& name) {
    const std::shared_ptr<const SchoolBook> now = book();
    const SchoolTeacher* teacher = now->findTeacher(name);
    if (teacher == nullptr) return std::nullopt;
    return teacher->hash;
  }

  // The class read for a report, or nothing with the client told why.
  static std::optional<ClassRead> readOf(const Call& call, HttpResponse& response) {
    platform::Result<ClassRead> read = call.served->read();
    if (!read) {
      response.say(503, read.reason());
      return std::nullopt;
    }
    return std::move(*read);
  }

  static std::string lastActivityOf(ClassStore& served) {
    const platform::Result<ClassFiles> files = served.times();
    return files ? lastActivityIn(*files) : "";
  }

  // A CSV of the class for the teacher to download, made only once the
  // class folder is there.
  void teacherCsv(const Call& call, HttpResponse& response, const char* name,
                  const std::function<platform::Result<std::string>(ClassStore&)>& text) {
    platform::Result<std::string> made = text(*call.served);
    if (!made) return response.say(503, made.reason());
    noStore(response);
    response.set("Content-Disposition", std::string("attachment; filename=\"") + name + "\"");
    response.body = std::move(*made);
    response.set("Content-Type", "text/csv; charset=utf-8");
  }

  // A save that cannot be kept now (its database away) is sent again by
  // the page's outbox, when the answer says when.
  static void kept(const Outcome& outcome, HttpResponse& response) {
    response.say(outcome.status, outcome.status == 200 ? "kept" : outcome.reason);
    if (outcome.status == 503)
      response.set("Retry-After", std::to_string(HttpLimits{}.retryAfterSeconds));
  }

  static void noStore(HttpResponse& response) { response.set("Cache-Control", "no-store"); }

  // Where a pupil's cookie goes: their class's addresses alone, so that one
  // device keeps a pupil of each class it is used for.
  static std::string classPath(const Call& call) {
    return call.prefixed ? "/c/" + call.code + "/" : "/";
  }

  std::string cookie(const char* name, const std::string& value, std::chrono::seconds lifetime,
                     const std::string& path) const {
    std::string text = std::string(name) + "=" + value + "; Path=" + path +
                       "; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(lifetime.count());
    if (!options_.certFile.empty()) text += "; Secure";
    return text;
  }

  const ServeOptions& options_;
  std::vector<std::string> names_;
  std::map<std::string, PageFile> page_;
  Store& store_;
  TeacherGate teacherGate_;
};

// Every address the server answers, in the order they are matched. The calls
// that read or write the class's files take a worker, so that a save stuck
// behind a desktop drill's lock holds up nothing else.
const std::vector<Route>& App::routes() {
  using enum Scope;
  using enum Access;
  static const std::vector<Route> table = {
      {"GET", "/api/school", Site, Anyone, Lane::Loop, false, &App::schoolInfo},
      {"GET", "/api/class", Both, Anyone, Lane::Loop, false, &App::classInfo},
      {"POST", "/api/pupil", Class, Anyone, Lane::Loop, true, &App::pupilSignIn},
      {"GET", "/api/records", Class, Pupil, Lane::Records, false, &App::recordsView},
      {"PUT", "/api/records/#", Class, Pupil, Lane::Records, true, &App::putRecord},
      {"PUT", "/api/user.dat", Class, Pupil, Lane::Records, true, &App::putUserFile},
      {"POST", "/api/results", Class, Pupil, Lane::Results, true, &App::postResult},
      {"POST", "/api/teacher/sign-in", Both, Anyone, Lane::Gate, true, &App::teacherSignIn},
      {"POST", "/api/teacher/sign-out", Both, Anyone, Lane::Loop, true, &App::teacherSignOut},
      {"GET", "/api/teacher/classes", Site, Teacher, Lane::Records, false, &App::teacherClasses},
      {"GET", "/api/teacher/report", Class, Teacher, Lane::Records, false, &App::report},
      {"GET", "/api/teacher/report.csv", Class, Teacher, Lane::Records, false, &App::reportCsv},
      {"GET", "/api/teacher/history.csv", Class, Teacher, Lane::Records, false, &App::historyCsv},
      {"GET", "/api/teacher/report.pdf", Class, Teacher, Lane::Records, false, &App::reportOnPaper},
      {"GET", "/api/teacher/report-a4.pdf", Class, Teacher, Lane::Records, false,
       &App::reportOnPaper},
      {"POST", "/api/teacher/tests", Class, Teacher, Lane::Records, true, &App::pupilTests},
      {"GET", "/api/health", Site, Anyone, Lane::Records, false, &App::health},
      {"GET", "*", Both, Anyone, Lane::Loop, false, &App::pageFile},
  };
  return table;
}

// A socket that listens on `host`:`port` (0: any free port), or -1 with why.
int listenOn(const std::string& host, int port, std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int failed = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
      failed != 0) {
    why = ::gai_strerror(failed);
    return -1;
  }
  int listening = -1;
  why = "no address";
  for (addrinfo* each = found; each != nullptr && listening < 0; each = each->ai_next) {
    const int fd = ::socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC, each->ai_protocol);
    if (fd < 0) continue;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, each->ai_addr, each->ai_addrlen) == 0 && ::listen(fd, kListenBacklog) == 0) {
      listening = fd;
    } else {
      why = std::strerror(errno);
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  return listening;
}

int boundPort(int listening) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return -1;
  if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

// Room for every connection the limits allow, when the system lets us.
unsigned connectionRoom(unsigned wanted) {
  constexpr rlim_t kOtherFiles = 64;
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 1000;
  const rlim_t want = wanted + kOtherFiles;
  if (files.rlim_cur < want) {
    files.rlim_cur = std::min(want, files.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
  }
  return files.rlim_cur <= kOtherFiles * 2
             ? 16
             : static_cast<unsigned>(std::min<rlim_t>(wanted, files.rlim_cur - kOtherFiles));
}

// The last colon splits address from port, so "[::1]:8640" gives "[::1]" and 8640, and the
// brackets are then taken off. The options are written only once both parts have passed.
bool parseListen(const std::string& text, ServeOptions& options) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  const std::string port = text.substr(colon + 1);
  int number = -1;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The whole text must be a number: "80x" stops before its end and an empty port is an error. 0
  // passes and lets the system pick a free port.
  if (error != std::errc{} || end != port.data() + port.size() || number < 0 || number > 65535)
    return false;
  options.host = host;
  options.port = number;
  return true;
}

}  // namespace

// Names other than localhost are not resolved and count as reaching the network, so in doubt
// serveMain asks for a certificate or --insecure-http.
bool isLoopback(const std::string& host) {
  if (host == "localhost") return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

namespace {

// Taking off '\r' as well lets a settings file with Windows line ends read the same. A text of
// blanks alone gives "".
std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// The options that name a file or folder.
bool isPathOption(const std::string& option) {
  return option == "--data" || option == "--school" || option == "--cert" || option == "--key" ||
         option == "--page" || option == "--password-file";
}

// `path` from `base` when it is relative, as one whole path from the root, so
// that the log and every message name it whole.
// Not made normal: "link/.." is not the folder "link" stands in.
std::filesystem::path fromFolder(const std::filesystem::path& base,
                                 const std::filesystem::path& path) {
  return path.is_absolute() ? path : base / path;
}

// The lines of a settings file ("name = value", # for a comment) as the
// options they stand for, a relative path taken from the file's own folder;
// "" or what is wrong with a line.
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
  static const std::vector<std::string> kValued = {
      "data", "school", "database",      "listen",      "cert",
      "key",  "page",   "password-file", "server-name", "trusted-proxy"};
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
      std::error_code unknown;
      arguments.push_back(
          isPathOption("--" + name)
              ? fromFolder(std::filesystem::absolute(file, unknown).parent_path(), value).string()
              : value);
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
    } else if (isPathOption(argument) || argument == "--listen" || argument == "--server-name" ||
               argument == "--database" || argument == "--trusted-proxy") {
      if (!value(text) || text.empty()) return argument + " needs a value";
      // A path on the command line from the folder the command was given in.
      std::error_code unknown;
      if (isPathOption(argument))
        text = fromFolder(std::filesystem::current_path(unknown), text).string();
      if (argument == "--password-file") options.passwordFile = text;
      // One class or a school, whichever was said last: a settings file's
      // school stands over the service's own --data.
      if (argument == "--data") {
        options.dataFolder = text;
        options.school.clear();
        options.database.clear();
      }
      if (argument == "--school") {
        options.school = text;
        options.dataFolder.clear();
        options.database.clear();
      }
      if (argument == "--database") {
        if (!text.starts_with("postgresql://") && !text.starts_with("postgres://"))
          return "--database takes a postgresql:// URL, not " + text;
        options.database = text;
        options.dataFolder.clear();
        options.school.clear();
      }
      if (argument == "--cert") options.certFile = text;
      if (argument == "--key") options.keyFile = text;
      if (argument == "--page") options.pageFolder = text;
      if (argument == "--server-name") {
        std::string_view rest(text);
        while (!rest.empty())
          if (const std::string name = trimmed(nextHeaderItem(rest, ',')); !name.empty())
            options.serverNames.push_back(name);
      }
      if (argument == "--trusted-proxy") {
        const std::string address = normalAddress(trimmed(text));
        if (address.empty())
          return "--trusted-proxy takes the front's address, such as 10.0.0.5, not " + text;
        options.trustedProxies.push_back(address);
      }
      if (argument == "--listen" && !parseListen(text, options))
        return "--listen takes ADDRESS:PORT, such as 0.0.0.0:8640, not " + text;
    } else {
      return "unknown option " + argument;
    }
  }
  if (options.help) return "";
  if (options.passwordFile.empty()) {
    std::error_code unknown;
    options.passwordFile = defaultPasswordFile();
    if (!options.passwordFile.empty())
      options.passwordFile =
          fromFolder(std::filesystem::current_path(unknown), options.passwordFile);
  }
  if (options.setTeacherPassword)
    return options.school.empty() && options.database.empty()
               ? ""
               : "a school's teachers have passwords of their own: "
                 "fractions school set-password NAME";
  if (options.dataFolder.empty() && options.school.empty() && options.database.empty())
    return "--data DIR names the class folder, --school DIR a school's";
  if (options.certFile.empty() != options.keyFile.empty()) return "--cert and --key go together";
  return "";
}

namespace {

int said(int status, const std::string& line) {
  std::fprintf(stderr, "fractions serve: %s\n", line.c_str());
  return status;
}

// `--set-teacher-password`: the one teacher's of --data.
int setPasswordCommand(const ServeOptions& options) {
  std::string password;
  std::string why = askForPassword(password);
  if (why.empty()) {
    if (const platform::Result<void> set = setTeacherPassword(options.passwordFile, password); !set)
      why = set.reason();
  }
  sodium_memzero(password.data(), password.size());
  if (!why.empty()) return said(1, "the teacher's password is not set: " + why);
  return said(0, "the teacher's password is set (" + options.passwordFile.string() + ")");
}

// The page's files from the first folder that holds them; none, said, when
// there is no page to serve.
std::map<std::string, PageFile> pageToServe(const ServeOptions& options,
                                            const std::filesystem::path& program,
                                            std::string& from) {
  const std::vector<std::filesystem::path> candidates = pageFolderCandidates(options, program);
  if (const std::optional<std::filesystem::path> folder = findPageFolder(candidates)) {
    from = folder->string();
    return loadPage(*folder);
  }
  std::string looked;
  for (const auto& folder : candidates) looked += (looked.empty() ? "" : " or ") + folder.string();
  from = "(none)";
  said(0, "the lessons' page is not found in " + (looked.empty() ? "any folder" : looked) +
              " (in a build tree, build it with `make web`; else give --page DIR); only the "
              "records are served");
  return {};
}

// Opens the store the records go to: --data's class folder (made when
// missing), a school's folder, read, or a district's database. Nothing, said,
// when it cannot be used.
std::unique_ptr<Store> storeToServe(const ServeOptions& options) {
  platform::Result<std::unique_ptr<Store>> opened =
      openStore({options.dataFolder, options.school, options.database, sayInLog});
  if (!opened) {
    said(1, options.school.empty()
                ? opened.reason()
                : "cannot use the school " + options.school.string() + ": " + opened.reason());
    return nullptr;
  }
  if (options.dataFolder.empty() && (*opened)->book()->classes.empty())
    said(0, "the school has no class yet: add one with fractions school add-class CODE");
  return std::move(*opened);
}

// The certificate and its key as PEM text, as the library takes them.
std::string readCertificate(const ServeOptions& options, std::string& certPem,
                            std::string& keyPem) {
  for (const auto& [file, into] :
       {std::pair{&options.certFile, &certPem}, std::pair{&options.keyFile, &keyPem}}) {
    const int fd = platform::openWithoutWaiting(file->c_str(), O_RDONLY);
    std::string why = fd < 0 ? std::strerror(errno) : "";
    if (fd >= 0) {
      const platform::OwnedFd owned(fd);
      why = platform::readWholePlainFile(fd, 1u << 20, *into);
    }
    if (!why.empty()) return file->string() + " cannot be read: " + why;
  }
  return "";
}

// The limits, each bound taking its share where the system allows fewer
// files than every connection needs.
HttpLimits serverLimits(const ServeOptions& options) {
  HttpLimits limits;
  limits.body = kMaxBody;
  limits.trustedFronts = options.trustedProxies;
  const unsigned wanted =
      limits.connections + limits.tlsConnections + static_cast<unsigned>(limits.frontWaiting);
  const unsigned room = connectionRoom(wanted);
  if (room < wanted) {
    limits.connections = std::max(1u, limits.connections * room / wanted);
    limits.tlsConnections = std::max(1u, limits.tlsConnections * room / wanted);
    limits.frontWaiting = std::max<std::size_t>(1, limits.frontWaiting * room / wanted);
  }
  return limits;
}

HttpApplication applicationOf(App& app) {
  HttpApplication application;
  application.head = [&app](const HttpRequest& request, Lane& lane) {
    return app.head(request, lane);
  };
  application.answer = [&app](const HttpRequest& request, HttpResponse& response) {
    app.answer(request, response);
  };
  application.finish = [&app](const HttpRequest& request, HttpResponse& response) {
    app.finish(request, response);
  };
  application.ourName = [&app](std::string_view name) { return app.ourName(name); };
  return application;
}

void sayServing(const ServeOptions& options, const Store& store, const std::string& page,
                int port) {
  const bool tls = !options.certFile.empty();
  said(0, store.description() + (options.dataFolder.empty() ? ", each class at /c/CODE/" : "") +
              ", the page from " + page);
  if (!tls && !isLoopback(options.host)) {
    said(0,
         "WARNING: plain HTTP on the network (--insecure-http): anyone on it can read and "
         "change the class's results on the way");
  } else if (!tls) {
    said(0, "this machine alone can reach it (loopback only)");
  }
  for (const std::string& front : options.trustedProxies)
    said(0, "the clients' addresses are taken from X-Forwarded-For from " + front + " alone");
  const std::string host =
      options.host.find(':') != std::string::npos ? "[" + options.host + "]" : options.host;
  said(0, std::string("listening on ") + (tls ? "https" : "http") + "://" + host + ":" +
              std::to_string(port) + "/");
  std::fflush(stderr);
}

// SIGTERM, SIGINT and SIGHUP stop the server: blocked before any of its
// threads starts, and waited for by waitForEnding.
sigset_t blockEndings() {
  sigset_t endings;
  sigemptyset(&endings);
  sigaddset(&endings, SIGTERM);
  sigaddset(&endings, SIGINT);
  sigaddset(&endings, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &endings, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return endings;
}

int serveUntilEnded(HttpServer& http, const sigset_t& endings) {
  int which = 0;
  sigwait(&endings, &which);
  const bool stopped = http.stop();
  said(0, "stopped");
  if (!stopped) {
    // A save waits for a desktop drill's lock, which may never come: the
    // files are whole either way, so the server ends without it.
    std::fflush(stderr);
    std::_Exit(0);
  }
  return 0;
}

// Why the options cannot serve as given, or "".
std::string servingRefusal(const ServeOptions& options) {
  if (!options.dataFolder.empty() && options.passwordFile.empty())
    return "no home folder for the teacher's password; give --password-file FILE";
  if (options.certFile.empty() && !options.insecureHttp && !isLoopback(options.host))
    return options.host +
           " is not this machine alone: give --cert and --key for HTTPS, or --insecure-http "
           "for plain HTTP on the network";
  return "";
}

}  // namespace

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
  // Each worker would otherwise get an allocation arena of its own,
  // megabytes kept for a class that saves once a test.
  mallopt(M_ARENA_MAX, 2);
  if (sodium_init() < 0) return said(1, "libsodium cannot start");
  if (options.setTeacherPassword && !options.passwordFile.empty())
    return setPasswordCommand(options);
  if (const std::string why = servingRefusal(options); !why.empty()) return said(2, why);
  std::string pageFrom;
  std::map<std::string, PageFile> page = pageToServe(options, program, pageFrom);
  const std::unique_ptr<Store> store = storeToServe(options);
  if (!store) return 1;
  std::string certPem;
  std::string keyPem;
  if (!options.certFile.empty())
    if (const std::string why = readCertificate(options, certPem, keyPem); !why.empty())
      return said(1, why);
  std::string why;
  const int listening = listenOn(options.host, options.port, why);
  if (listening < 0)
    return said(
        1, "cannot listen on " + options.host + ":" + std::to_string(options.port) + ": " + why);
  const sigset_t endings = blockEndings();
  App app(options, std::move(page), *store);
  HttpServer http(listening, std::move(certPem), std::move(keyPem), serverLimits(options),
                  applicationOf(app));
  if (const std::string refused = http.start(); !refused.empty()) {
    said(1, refused);
    if (!options.certFile.empty())
      said(1, "the certificate " + options.certFile.string() + " or its key " +
                  options.keyFile.string() + " cannot be used");
    return 1;
  }
  sayServing(options, *store, pageFrom, boundPort(listening));
  return serveUntilEnded(http, endings);
}

}  // namespace server
