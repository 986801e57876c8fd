#include "platform/desktop/cups_printer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/desktop/ending_signals.h"
#include "platform/late_library.h"
#include "platform/local_time.h"
#include "platform/posix_io.h"

namespace platform {

namespace {

constexpr const char* kNotInstalled = "The printing system (CUPS) is not installed";
constexpr const char* kNotRunning = "The printing system (CUPS) is not running";
constexpr const char* kNotAnswering = "The printing system (CUPS) is not answering";
constexpr const char* kCutShort = "Sending to the printer was cut short";
constexpr const char* kNotKnown = "CUPS does not know it";
// Something answered, but not in the printing system's own way (an error
// page of a web server, bytes that are no answer): not a missing printer.
constexpr const char* kAnsweredWrongly = "The printing system (CUPS) answered wrongly";

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// libcups, loaded the first time a job goes to a printer: it brings TLS,
// Kerberos and DNS-SD with it, and most runs print to no printer at all, so
// no program should start slower or be larger for it.
struct Cups {
  decltype(&cupsSetPasswordCB2) setPasswordCB2 = nullptr;
  decltype(&cupsServer) server = nullptr;
  decltype(&ippPort) port = nullptr;
  decltype(&cupsEncryption) encryption = nullptr;
  decltype(&cupsUser) user = nullptr;
  decltype(&httpConnect2) connect = nullptr;
  decltype(&httpClose) close = nullptr;
  decltype(&httpGetFd) fd = nullptr;
  decltype(&httpSetTimeout) setTimeout = nullptr;
  decltype(&httpSeparateURI) separateUri = nullptr;
  decltype(&httpAssembleURI) assembleUri = nullptr;
  decltype(&cupsGetNamedDest) getNamedDest = nullptr;
  decltype(&cupsFreeDests) freeDests = nullptr;
  decltype(&cupsDoRequest) doRequest = nullptr;
  decltype(&ippNewRequest) newRequest = nullptr;
  decltype(&ippAddString) addString = nullptr;
  decltype(&ippAddStrings) addStrings = nullptr;
  decltype(&ippLength) length = nullptr;
  decltype(&ippFindAttribute) findAttribute = nullptr;
  decltype(&ippGetInteger) getInteger = nullptr;
  decltype(&ippGetBoolean) getBoolean = nullptr;
  decltype(&ippGetString) getString = nullptr;
  decltype(&ippDelete) deleteIpp = nullptr;
  decltype(&cupsSendRequest) sendRequest = nullptr;
  decltype(&cupsWriteRequestData) writeRequestData = nullptr;
  decltype(&cupsGetResponse) getResponse = nullptr;
  decltype(&cupsLastError) lastError = nullptr;
  decltype(&cupsLastErrorString) lastErrorString = nullptr;
  decltype(&ippErrorString) errorString = nullptr;

  // Nothing, with the reason on the error output, when the library is not there.
  static const Cups* get() {
    static const std::optional<Cups> loaded = load();
    return loaded ? &*loaded : nullptr;
  }

 private:
  static std::optional<Cups> load() {
    LateLibrary library("libcups.so.2");
    if (!library.opened()) {
      std::fprintf(stderr, "no printing: %s\n", library.whyNot());
      return std::nullopt;
    }
    Cups c;
    library.take(c.setPasswordCB2, "cupsSetPasswordCB2");
    library.take(c.server, "cupsServer");
    library.take(c.port, "ippPort");
    library.take(c.encryption, "cupsEncryption");
    library.take(c.user, "cupsUser");
    library.take(c.connect, "httpConnect2");
    library.take(c.close, "httpClose");
    library.take(c.fd, "httpGetFd");
    library.take(c.setTimeout, "httpSetTimeout");
    library.take(c.separateUri, "httpSeparateURI");
    library.take(c.assembleUri, "httpAssembleURI");
    library.take(c.getNamedDest, "cupsGetNamedDest");
    library.take(c.freeDests, "cupsFreeDests");
    library.take(c.doRequest, "cupsDoRequest");
    library.take(c.newRequest, "ippNewRequest");
    library.take(c.addString, "ippAddString");
    library.take(c.addStrings, "ippAddStrings");
    library.take(c.length, "ippLength");
    library.take(c.findAttribute, "ippFindAttribute");
    library.take(c.getInteger, "ippGetInteger");
    library.take(c.getBoolean, "ippGetBoolean");
    library.take(c.getString, "ippGetString");
    library.take(c.deleteIpp, "ippDelete");
    library.take(c.sendRequest, "cupsSendRequest");
    library.take(c.writeRequestData, "cupsWriteRequestData");
    library.take(c.getResponse, "cupsGetResponse");
    library.take(c.lastError, "cupsLastError");
    library.take(c.lastErrorString, "cupsLastErrorString");
    library.take(c.errorString, "ippErrorString");
    if (!library.foundAll()) {
      std::fprintf(stderr, "no printing: libcups lacks a function\n");
      return std::nullopt;
    }
    return c;  // the library stays loaded for the life of the program
  }
};

// One job's exchange with the scheduler, made on a thread of its own: libcups
// waits as long as a server keeps it waiting, and a server that answers a
// byte at a time never lets its timeouts pass. The program waits for the
// thread until the job's deadline and no longer; a thread left behind stops
// at its next wait, or when the socket it reads is shut under it.
struct Exchange {
  const Cups& cups;
  PrinterChoice choice;
  std::string document;
  Paper paper;
  std::string title;
  std::string server;  // as the program's own thread sees it
  int port;
  http_encryption_t encryption;
  double deadline;       // steady seconds
  bool askOnly = false;  // whether the scheduler knows the queue, and no job

  std::atomic<bool> abandoned{false};
  bool timedOut = false;  // the exchange's own thread only
  // The queue's look-up got no answer of the printing system's at all; the
  // exchange's own thread only.
  mutable bool answeredWrongly = false;
  int finishedRead = -1;  // readable once the exchange has finished
  int finishedWrite = -1;
  std::mutex lock;  // guards what follows
  bool finished = false;
  std::optional<std::string> error;
  Submitted done;
  int socketCopy = -1;  // the connection's socket while it is open, to be shut from outside

  Exchange(const Cups& c, const PrinterChoice& ch, std::string_view doc, Paper p, std::string t)
      : cups(c),
        choice(ch),
        document(doc),
        paper(p),
        title(std::move(t)),
        server(c.server()),
        port(c.port()),
        encryption(c.encryption()),
        deadline(steadySeconds() + kCupsJobSeconds) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      finishedRead = ends[0];
      finishedWrite = ends[1];
    }
  }
  ~Exchange() {
    for (int fd : {finishedRead, finishedWrite})
      if (fd >= 0) ::close(fd);
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  int millisecondsLeft() const {
    return static_cast<int>(std::max(0.0, std::ceil((deadline - steadySeconds()) * 1000)));
  }
};

// libcups asks this each time a connection has been silent for a while.
int stillPatient(http_t* /*http*/, void* data) {
  auto& x = *static_cast<Exchange*>(data);
  if (x.abandoned || steadySeconds() >= x.deadline) {
    x.timedOut = true;
    return 0;
  }
  return 1;
}

struct HttpClose {
  const Cups* cups;
  void operator()(http_t* http) const { cups->close(http); }
};
struct DestFree {
  const Cups* cups;
  void operator()(cups_dest_t* dest) const { cups->freeDests(1, dest); }
};
struct IppFree {
  const Cups* cups;
  void operator()(ipp_t* ipp) const { cups->deleteIpp(ipp); }
};

std::string lastCupsError(const Cups& c) {
  const char* text = c.lastErrorString();
  return text != nullptr && *text != '\0' ? text : c.errorString(c.lastError());
}

// What the scheduler says of the queue a job is for.
struct Queue {
  std::string name;  // as the scheduler spells it
  bool stopped = false;
  bool accepting = true;
  std::string uri;  // where jobs for it go
};

// The queue `name`, asked of the scheduler on our connection. (libcups's own
// look-up would go on to search the network for a name the scheduler does
// not know, on a connection of its own that keeps no deadline.)
std::optional<Queue> askQueue(const Cups& c, http_t* http, const Exchange& x,
                              const std::string& name) {
  char uri[1024];
  c.assembleUri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", x.port,
                ("/printers/" + name).c_str());
  ipp_t* request = c.newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  c.addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  c.addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, c.user());
  static const char* const kWanted[] = {"printer-name", "printer-state",
                                        "printer-is-accepting-jobs", "printer-uri-supported"};
  c.addStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
               static_cast<int>(std::size(kWanted)), nullptr, kWanted);
  const std::unique_ptr<ipp_t, IppFree> answer(c.doRequest(http, request, "/"), {&c});
  // A scheduler that does not know the queue still answers in its own way.
  if (!answer) x.answeredWrongly = true;
  if (!answer || c.lastError() > IPP_STATUS_OK_EVENTS_COMPLETE) return std::nullopt;
  const auto text = [&](const char* attribute, ipp_tag_t tag) {
    ipp_attribute_t* found = c.findAttribute(answer.get(), attribute, tag);
    const char* value = found != nullptr ? c.getString(found, 0, nullptr) : nullptr;
    return std::string(value != nullptr ? value : "");
  };
  Queue queue;
  queue.name = text("printer-name", IPP_TAG_NAME);
  if (queue.name.empty()) queue.name = name;
  if (ipp_attribute_t* state = c.findAttribute(answer.get(), "printer-state", IPP_TAG_ENUM))
    queue.stopped = c.getInteger(state, 0) == IPP_PSTATE_STOPPED;
  if (ipp_attribute_t* accepting =
          c.findAttribute(answer.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
    queue.accepting = c.getBoolean(accepting, 0) != 0;
  queue.uri = text("printer-uri-supported", IPP_TAG_URI);
  if (queue.uri.empty()) queue.uri = uri;
  return queue;
}

// The chosen queue: the system's default as libcups finds it (the user's own
// choice first, then the scheduler's), or the one named.
std::optional<Queue> findQueue(const Cups& c, http_t* http, const Exchange& x) {
  if (x.choice.queue != kDefaultPrinter) return askQueue(c, http, x, x.choice.queue);
  const std::unique_ptr<cups_dest_t, DestFree> dest(c.getNamedDest(http, nullptr, nullptr), {&c});
  if (!dest) return std::nullopt;
  return askQueue(c, http, x, dest->name);
}

std::optional<std::string> sendJob(Exchange& x, http_t* http, Submitted& done) {
  const Cups& c = x.cups;
  const PrinterChoice& choice = x.choice;
  const std::optional<Queue> queue = findQueue(c, http, x);
  if (!queue) {
    if (x.timedOut || x.abandoned || x.millisecondsLeft() == 0) return kNotAnswering;
    // A queue that cannot be found may be missing, or the scheduler gone
    // since we connected: libcups reports both alike, so ask whether anything
    // answers.
    std::unique_ptr<http_t, HttpClose> again(
        c.connect(x.server.c_str(), x.port, nullptr, AF_UNSPEC, x.encryption, 1,
                  std::min(3000, x.millisecondsLeft()), nullptr),
        {&c});
    if (!again) return kNotRunning;
    if (x.answeredWrongly) return kAnsweredWrongly;
    if (choice.queue == kDefaultPrinter) return "No default printer is set up";
    if (x.askOnly) return kNotKnown;
    return "There is no printer " + choice.queue;
  }
  if (x.askOnly) return std::nullopt;
  done.printer = queue->name;
  const std::string queueName = "Printer " + done.printer;

  // A stopped queue still takes the job and holds it until the printer goes
  // on again: the sheet is not lost, and the screen says where it waits.
  // Only a queue that refuses jobs refuses this one.
  done.paused = queue->stopped;
  if (!queue->accepting) return queueName + " does not take jobs now";

  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (c.separateUri(HTTP_URI_CODING_ALL, queue->uri.c_str(), scheme, sizeof scheme, user,
                    sizeof user, host, sizeof host, &port, resource,
                    sizeof resource) < HTTP_URI_STATUS_OK) {
    std::snprintf(resource, sizeof resource, "/printers/%s", queue->name.c_str());
  }

  // One Print-Job: a job that fails on the way leaves nothing on the queue.
  const std::unique_ptr<ipp_t, IppFree> job(c.newRequest(IPP_OP_PRINT_JOB), {&c});
  ipp_t* request = job.get();
  c.addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, queue->uri.c_str());
  c.addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, c.user());
  c.addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, x.title.c_str());
  c.addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, x.title.c_str());
  c.addString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
              choice.raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_PDF);
  // The sheet is laid out for its paper; a queue whose own default is the
  // other size would shift it or cut it.
  if (!choice.raw) {
    c.addString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, CUPS_MEDIA, nullptr,
                x.paper == Paper::A4 ? CUPS_MEDIA_A4 : CUPS_MEDIA_LETTER);
  }
  if (c.sendRequest(http, request, resource, c.length(request) + x.document.size()) !=
      HTTP_STATUS_CONTINUE) {
    return queueName + " refused the job: " + lastCupsError(c);
  }
  if (c.writeRequestData(http, x.document.data(), x.document.size()) != HTTP_STATUS_CONTINUE)
    return queueName + " did not take the whole job: " + lastCupsError(c);
  const std::unique_ptr<ipp_t, IppFree> answer(c.getResponse(http, resource), {&c});
  if (ipp_attribute_t* id = c.findAttribute(answer.get(), "job-id", IPP_TAG_INTEGER))
    done.job = c.getInteger(id, 0);
  if (!answer || c.lastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
    return queueName + " refused the job: " + lastCupsError(c);
  return std::nullopt;
}

void exchange(const std::shared_ptr<Exchange>& shared) {
  Exchange& x = *shared;
  const Cups& c = x.cups;
  // A queue that asks for a password must fail, not wait for one on a
  // terminal the student does not have. (libcups keeps this per thread.)
  c.setPasswordCB2(
      [](const char*, http_t*, const char*, const char*, void*) -> const char* { return nullptr; },
      nullptr);
  std::optional<std::string> error;
  Submitted done;
  // Beyond the deadline the program has stopped waiting for the connection:
  // the second more lets its own deadline come first.
  std::unique_ptr<http_t, HttpClose> http(
      c.connect(x.server.c_str(), x.port, nullptr, AF_UNSPEC, x.encryption, 1,
                x.millisecondsLeft() + 1000, nullptr),
      {&c});
  if (!http) {
    error = kNotRunning;
  } else {
    {
      std::lock_guard<std::mutex> guard(x.lock);
      x.socketCopy = ::fcntl(c.fd(http.get()), F_DUPFD_CLOEXEC, 0);
      if (x.abandoned && x.socketCopy >= 0) ::shutdown(x.socketCopy, SHUT_RDWR);
    }
    // Asked every quarter second of silence whether to wait on.
    c.setTimeout(http.get(), 0.25, stillPatient, &x);
    error = sendJob(x, http.get(), done);
    if (error && (x.timedOut || x.abandoned)) error = kNotAnswering;
  }
  std::lock_guard<std::mutex> guard(x.lock);
  if (x.socketCopy >= 0) ::close(x.socketCopy);
  x.socketCopy = -1;
  x.finished = true;
  x.error = std::move(error);
  x.done = done;
  if (::write(x.finishedWrite, "!", 1) < 0) {
    // Nobody is left to tell.
  }
}

std::string localStamp() { return readableStamp(std::chrono::system_clock::now()); }

// One line in the record of sent jobs. A record that cannot be written costs
// the report a line, not the teacher the sheet, so failures are not shown.
// Every account that prints into the folder adds its lines to the one file.
// The pupil's name is the line's last field, after the job's id.
void recordSent(const std::filesystem::path& folder, const std::string& printer, int job,
                const std::string& owner) {
  const int fd = openMakingIfMissing(AT_FDCWD, (folder / kSentLogName).string(),
                                     O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  writeAll(fd, localStamp() + "\t" + printer + "\t" + std::to_string(job) +
                   (owner.empty() ? "" : "\t" + owner) + "\n");
  ::close(fd);
}

// Runs the exchange on a thread of its own and waits for it until its
// deadline, or until an ending signal comes.
std::optional<std::string> awaitExchange(const std::shared_ptr<Exchange>& x, Submitted& done) {
  // The exchange's thread leaves the ending signals to the program's own
  // threads, whose waits they must end; blocked here, it is born so.
  const sigset_t ending = endingSignalSet();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  std::thread(exchange, x).detach();
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

  pollfd waits[2] = {{x->finishedRead, POLLIN, 0}, {endingSignalFd(), POLLIN, 0}};
  for (;;) {
    const int left = x->millisecondsLeft();
    if (left <= 0 || endingSignal() != 0) break;
    const int ready = ::poll(waits, 2, left);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (waits[0].revents != 0 || waits[1].revents != 0)) break;
  }
  std::lock_guard<std::mutex> guard(x->lock);
  if (x->finished) {
    done = x->done;
    return x->error;
  }
  x->abandoned = true;
  if (x->socketCopy >= 0) ::shutdown(x->socketCopy, SHUT_RDWR);
  return endingSignal() != 0 ? kCutShort : kNotAnswering;
}

}  // namespace

std::optional<std::string> submitToCups(const PrinterChoice& choice, std::string_view document,
                                        Paper paper, const std::string& title, Submitted& done) {
  // A program that is ending asks no printer.
  if (endingSignal() != 0) return kCutShort;
  const Cups* cups = Cups::get();
  if (cups == nullptr) return kNotInstalled;
  const auto x = std::make_shared<Exchange>(*cups, choice, document, paper, title);
  return awaitExchange(x, done);
}

std::optional<std::string> unknownPrinter(const PrinterChoice& choice, double seconds) {
  if (choice.queue.empty() || choice.queue == kDefaultPrinter || endingSignal() != 0)
    return std::nullopt;
  const Cups* cups = Cups::get();
  if (cups == nullptr) return "CUPS is not installed";
  const auto x = std::make_shared<Exchange>(*cups, choice, "", Paper::Letter, "");
  x->askOnly = true;
  x->deadline = steadySeconds() + seconds;
  Submitted done;
  const std::optional<std::string> error = awaitExchange(x, done);
  // Said beside the printer's name, in the room a screen's two rows have.
  if (error == kNotRunning) return "CUPS is not running";
  if (error == kNotAnswering) return "CUPS does not answer";
  return error;
}

PrintRoute::PrintRoute(PrintSpool& spool, std::string jobTitle)
    : spool_(spool), jobTitle_(std::move(jobTitle)) {}

std::optional<std::string> PrintRoute::endJob() {
  if (!spool_.jobOpen()) return std::nullopt;
  outcome_ = {};
  std::optional<std::string> keepError = spool_.endJob();
  outcome_.kept = !keepError;
  if (choice_.queue.empty()) return keepError;

  // The printer gets what the spool drew for its own file, not a second drawing.
  std::optional<std::string> sendError;
  std::string_view document = spool_.lastJob();
  if (!choice_.raw) {
    if (spool_.lastPdf())
      document = *spool_.lastPdf();
    else
      sendError = "Could not draw the job for the printer: " + spool_.lastPdfError();
  }
  Submitted done;
  const std::string name = jobTitle_ + (owner_.empty() ? "" : ", " + owner_) + " " + localStamp();
  if (!sendError) sendError = submitToCups(choice_, document, spool_.paper(), name, done);
  if (!sendError) {
    outcome_.printer = done.printer;
    outcome_.paused = done.paused;
    recordSent(spool_.folder(), done.printer, done.job, owner_);
  }
  // The files come first: a teacher told the sheet is not kept looks there.
  if (keepError) return keepError;
  if (sendError)
    return *sendError + "; the sheet is kept in " + spool_.folder().filename().string();
  return std::nullopt;
}

}  // namespace platform
