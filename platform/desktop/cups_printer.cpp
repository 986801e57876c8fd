#include "platform/desktop/cups_printer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/local_time.h"
#include "platform/posix_io.h"

namespace platform {

namespace {

struct DestFree {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct DestInfoFree {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};

std::string lastCupsError() {
  const char* text = cupsLastErrorString();
  return text != nullptr && *text != '\0' ? text : ippErrorString(cupsLastError());
}

// A queue that cannot be found may be missing, or the scheduler not there at
// all: libcups reports both alike, so ask whether anything answers.
bool schedulerUnreachable() {
  constexpr int kWaitMilliseconds = 3000;
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              kWaitMilliseconds, nullptr);
  if (http == nullptr) return true;
  httpClose(http);
  return false;
}

std::string localStamp() { return readableStamp(std::chrono::system_clock::now()); }

// One line in the record of sent jobs. A record that cannot be written costs
// the report a line, not the teacher the sheet, so failures are not shown.
void recordSent(const std::filesystem::path& folder, const std::string& printer, int job) {
  const int fd = ::open((folder / kSentLogName).c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  writeAll(fd, localStamp() + "\t" + printer + "\t" + std::to_string(job) + "\n");
  ::close(fd);
}

}  // namespace

std::optional<std::string> submitToCups(const PrinterChoice& choice, std::string_view document,
                                        Paper paper, const std::string& title, Submitted& done) {
  // A queue that asks for a password must fail, not wait for one on a
  // terminal the student does not have.
  cupsSetPasswordCB2(
      [](const char*, http_t*, const char*, const char*, void*) -> const char* { return nullptr; },
      nullptr);
  const bool systemDefault = choice.queue == kDefaultPrinter;
  const std::string named = systemDefault ? "the default printer" : "printer " + choice.queue;
  std::unique_ptr<cups_dest_t, DestFree> dest(
      cupsGetNamedDest(CUPS_HTTP_DEFAULT, systemDefault ? nullptr : choice.queue.c_str(), nullptr));
  if (!dest) {
    if (schedulerUnreachable()) return "The printing system (CUPS) is not running";
    if (systemDefault) return "No default printer is set up";
    return "There is no printer " + choice.queue;
  }
  done.printer = dest->name;
  const std::string queueName = "Printer " + done.printer;

  // A stopped queue takes jobs and holds them without a word; the teacher
  // would wait at the printer for nothing.
  if (const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
      state != nullptr && std::atoi(state) == IPP_PSTATE_STOPPED) {
    return queueName + " is stopped";
  }
  if (const char* accepting =
          cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
      accepting != nullptr && std::string_view(accepting) == "false") {
    return queueName + " does not take jobs now";
  }

  std::unique_ptr<cups_dinfo_t, DestInfoFree> info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest.get()));
  if (!info) return queueName + " cannot be asked: " + lastCupsError();
  int& job = done.job;
  // The sheet is laid out for its paper; a queue whose own default is the
  // other size would shift it or cut it.
  cups_option_t* options = nullptr;
  int optionCount = 0;
  if (!choice.raw) {
    optionCount = cupsAddOption(CUPS_MEDIA, paper == Paper::A4 ? CUPS_MEDIA_A4 : CUPS_MEDIA_LETTER,
                                optionCount, &options);
  }
  const struct OptionsFree {
    int count;
    cups_option_t* options;
    ~OptionsFree() { cupsFreeOptions(count, options); }
  } optionsFree{optionCount, options};
  if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest.get(), info.get(), &job, title.c_str(), optionCount,
                        options) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    return queueName + " refused the job: " + lastCupsError();
  }
  const char* format = choice.raw ? CUPS_FORMAT_RAW : CUPS_FORMAT_PDF;
  if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get(), job, title.c_str(), format,
                            0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
    const std::string why = lastCupsError();
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest.get(), job);
    return queueName + " refused the job: " + why;
  }
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, document.data(), document.size()) !=
      HTTP_STATUS_CONTINUE) {
    const std::string why = lastCupsError();
    cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get());
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest.get(), job);
    return queueName + " did not take the whole job: " + why;
  }
  if (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest.get(), info.get()) >
      IPP_STATUS_OK_EVENTS_COMPLETE) {
    return queueName + " refused the job: " + lastCupsError();
  }
  return std::nullopt;
}

std::optional<std::string> unknownPrinter(const PrinterChoice& choice, double seconds) {
  if (choice.queue.empty() || choice.queue == kDefaultPrinter) return std::nullopt;
  // A connection of its own, and a question to it alone (the library's own
  // lookup goes on to other ways of finding a printer, for minutes): a
  // scheduler that takes the connection and then does not answer is given
  // up on rather than waited for.
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              static_cast<int>(seconds * 1000), nullptr);
  if (http == nullptr) return "the printing system (CUPS) is not running";
  httpSetTimeout(
      http, seconds, [](http_t*, void*) { return 0; }, nullptr);
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", choice.queue.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-name");
  ippDelete(cupsDoRequest(http, request, "/"));
  const ipp_status_t status = cupsLastError();
  httpClose(http);
  if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) return std::nullopt;
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return "CUPS does not know it";
  return "CUPS did not answer about it";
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
  if (!sendError)
    sendError =
        submitToCups(choice_, document, spool_.paper(), jobTitle_ + " " + localStamp(), done);
  if (!sendError) {
    outcome_.printer = done.printer;
    recordSent(spool_.folder(), done.printer, done.job);
  }
  // The files come first: a teacher told the sheet is not kept looks there.
  if (keepError) return keepError;
  if (sendError)
    return *sendError + "; the sheet is kept in " + spool_.folder().filename().string();
  return std::nullopt;
}

}  // namespace platform
