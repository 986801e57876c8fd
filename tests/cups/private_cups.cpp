#include "tests/cups/private_cups.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

extern char** environ;

namespace cups_test {

namespace fs = std::filesystem;

namespace {

// Seconds on the steady clock, so the deadlines built from it do not move when the system time is
// changed. Only differences between two readings mean anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Replaces an existing file. The stream is closed before it is tested, because buffered bytes may
// fail to reach the disk only at that point. The mode is set last and explicitly, so the umask has
// no say in it.
void writeFile(const fs::path& path, const std::string& text, fs::perms mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  fs::permissions(path, mode);
}

// A port nobody listens on right now.
int freePort() {
  // The port stays 0 in the zeroed address, which asks the kernel to pick a free one; getsockname
  // then reads back which it was, in network byte order.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot find a free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// True only if something accepts a connection on the socket. Testing for the socket file would not
// do, as a file can exist with nobody listening behind it.
bool answers(const fs::path& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socketPath.string();
  // At most one byte less than the array is copied into zeroed memory, so the path stays
  // terminated.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool connected =
      fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return connected;
}

// Writes the job's bytes where its device address says, exactly as they came.
constexpr const char* kCaptureBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct capture "Unknown" "Job bytes to a file"'
  exit 0
fi
out="${DEVICE_URI#capture:}"
if [ $# -ge 6 ]; then cat "$6" > "$out.part"; else cat > "$out.part"; fi
mv "$out.part" "$out"
)";

}  // namespace

// Root is needed because the scheduler switches to the lp user for its filters and because
// addPdfQueue writes into /etc/cups.
bool PrivateCups::canRun() { return ::geteuid() == 0 && fs::exists("/usr/sbin/cupsd"); }

PrivateCups::PrivateCups() {
  // The filters run as the scheduler's user, not root: they must reach in.
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  for (const char* sub : {"spool", "cache", "state", "log", "tmp", "out", "bin/backend"})
    fs::create_directories(folder_ / sub);
  fs::permissions(folder_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
  // The system's filters and drivers, but backends of our own: cups-pdf and
  // a raw capture, and none that could reach a real printer.
  for (const char* sub : {"filter", "cgi-bin", "daemon", "driver", "notifier", "monitor"}) {
    if (fs::exists(fs::path("/usr/lib/cups") / sub))
      fs::create_symlink(fs::path("/usr/lib/cups") / sub, folder_ / "bin" / sub);
  }
  fs::create_symlink("/usr/lib/cups/backend/cups-pdf", folder_ / "bin/backend/cups-pdf");
  // Mode 0700: cupsd runs it as root, so it can write into the test's folders.
  writeFile(folder_ / "bin/backend/capture", kCaptureBackend, fs::perms::owner_all);

  socket_ = folder_ / "cups.sock";
  port_ = freePort();
  writeFile(folder_ / "cupsd.conf",
            "Listen 127.0.0.1:" + std::to_string(port_) + "\nListen " + socket_.string() +
                "\nBrowsing No\nWebInterface No\nLogLevel info\nDefaultAuthType None\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n",
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  const std::string f = folder_.string();
  writeFile(folder_ / "cups-files.conf",
            "ServerRoot " + f + "\nServerBin " + f + "/bin\nRequestRoot " + f +
                "/spool\nCacheDir " + f + "/cache\nStateDir " + f + "/state\nTempDir " + f +
                "/tmp\nAccessLog " + f + "/log/access_log\nErrorLog " + f +
                "/log/error_log\nPageLog " + f + "/log/page_log\nPrintcap " + f +
                "/printcap\nUser lp\nGroup lp\nSystemGroup root\n",
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  std::vector<std::string> texts{"cupsd", "-f",
                                 "-c",    (folder_ / "cupsd.conf").string(),
                                 "-s",    (folder_ / "cups-files.conf").string()};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const std::string output = (folder_ / "log/cupsd.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int failed = posix_spawn(&pid_, "/usr/sbin/cupsd", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start cupsd");
  }
  const double giveUp = now() + 15;
  while (!answers(socket_)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_ || now() > giveUp) {
      const std::string log = errorLog();
      pid_ = -1;
      throw std::runtime_error("cupsd did not start: " + log);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::setenv("CUPS_SERVER", socket_.c_str(), 1);
  cupsSetServer(socket_.c_str());
}

PrivateCups::~PrivateCups() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // cupsd stops its filters and backends before it exits.
    const double giveUp = now() + 10;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (now() > giveUp) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ::unsetenv("CUPS_SERVER");
  cupsSetServer(nullptr);
  std::error_code ignored;
  for (const fs::path& config : pdfConfigs_) fs::remove(config, ignored);
}

// The first argument is the program and must be present. A nonzero exit becomes an exception
// carrying the tool's output and the end of the scheduler's logs.
void PrivateCups::admin(const std::vector<std::string>& arguments) {
  const e2e::CommandResult result = e2e::runCommand(arguments);
  if (result.status != 0)
    throw std::runtime_error(arguments[0] + " failed: " + result.output + errorLog());
}

void PrivateCups::addPdfQueue(const std::string& queue) {
  const fs::path out = pdfFolder(queue);
  fs::create_directories(out);
  // cups-pdf takes the configuration named after the end of the device
  // address; the name is unique to this test run, so no other queue reads it.
  const fs::path config = fs::path("/etc/cups") / ("cups-pdf-" + queue + ".conf");
  // Remembered before the file is written, so that the destructor also clears up after a write
  // that failed halfway.
  pdfConfigs_.push_back(config);
  const std::string f = folder_.string();
  writeFile(config,
            "Out " + out.string() + "\nAnonDirName " + out.string() + "\nSpool " + f +
                "/cups-pdf-spool\nLog " + f + "/log\nLabel 0\n",
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // The queue name ends the device address and so selects the configuration: a queue "x1" prints
  // to cups-pdf:/x1 and reads cups-pdf-x1.conf. Given after -p, -E enables the queue and makes it
  // accept jobs.
  admin({"lpadmin", "-p", queue, "-E", "-v", "cups-pdf:/" + queue, "-P",
         "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"});
}

// The raw model keeps filters away from the bytes. The backend strips "capture:" from the address
// and writes to the path left over, first under a .part name, so rawFile appears only once it is
// complete.
void PrivateCups::addRawQueue(const std::string& queue) {
  admin({"lpadmin", "-p", queue, "-E", "-v", "capture:" + rawFile(queue).string(), "-m", "raw"});
}

void PrivateCups::setDefault(const std::string& queue) { admin({"lpadmin", "-d", queue}); }
void PrivateCups::stop(const std::string& queue) { admin({"cupsdisable", queue}); }
void PrivateCups::reject(const std::string& queue) { admin({"cupsreject", queue}); }
void PrivateCups::resume(const std::string& queue) { admin({"cupsenable", queue}); }

fs::path PrivateCups::pdfFolder(const std::string& queue) const {
  return folder_ / "out" / (queue + "-pdf");
}

fs::path PrivateCups::rawFile(const std::string& queue) const {
  return folder_ / "out" / (queue + ".raw");
}

// Active means pending, held or being processed, for jobs of all users. True therefore says that
// nothing is left to do, not that printing succeeded: an aborted job is no longer active either.
// The queue is asked at least once, even with a wait of 0 seconds.
bool PrivateCups::waitIdle(const std::string& queue, double seconds) {
  const double giveUp = now() + seconds;
  for (;;) {
    cups_job_t* jobs = nullptr;
    const int active =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(active, jobs);
    // A failed query gives -1, not 0, so it counts as not idle and is tried again until the time
    // is up.
    if (active == 0) return true;
    if (now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string PrivateCups::errorLog() const {
  std::string text;
  for (const char* name : {"log/cupsd.out", "log/error_log"}) {
    std::ifstream in(folder_ / name, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Only the last 4000 bytes are kept. The scheduler's own log comes second, so it is the one that
  // survives: with 300 bytes of output and 5000 of log, the result is all log.
  return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

namespace {

// A page drawn in grey at 60 dots per inch, as 0 (ink) and 1 (paper), cut
// to the bounds of its ink.
struct Ink {
  int width = 0;
  int height = 0;
  // Row by row, so the dot at x, y is at y * width + x. True is paper and false is ink. Empty
  // means a blank page.
  std::vector<bool> dots;
};

// Returns nothing, with the reason in `why`, when the page could not be drawn. A page drawn
// without ink is a success and gives an empty Ink, so callers must tell the two apart.
std::optional<Ink> inkOf(const fs::path& pdf, int page, const fs::path& scratch, std::string& why) {
  const std::string number = std::to_string(page);
  const e2e::CommandResult drawn =
      e2e::runCommand({"pdftoppm", "-r", "60", "-gray", "-singlefile", "-f", number, "-l", number,
                       pdf.string(), scratch.string()});
  std::ifstream in(scratch.string() + ".pgm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could swallow
  // pixels whose value happens to be that of a space.
  in.get();
  if (drawn.status != 0 || magic != "P5" || width <= 0 || height <= 0) {
    why = "pdftoppm could not draw page " + number + " of " + pdf.string() + ": " + drawn.errors;
    return std::nullopt;
  }
  std::vector<unsigned char> grey(static_cast<std::size_t>(width) * height);
  in.read(reinterpret_cast<char*>(grey.data()), static_cast<std::streamsize>(grey.size()));
  // The bounds start inside out, so the first ink dot sets all four. If right is still -1
  // afterwards, no dot was darker than the threshold.
  int left = width, right = -1, top = height, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (grey[static_cast<std::size_t>(y) * width + x] >= 128) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  Ink ink;
  if (right < 0) return ink;
  // Both edges belong to the ink, hence the 1: ink from column 10 to column 49 is 40 wide.
  ink.width = right - left + 1;
  ink.height = bottom - top + 1;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      ink.dots.push_back(grey[static_cast<std::size_t>(y) * width + x] >= 128);
    }
  }
  return ink;
}

// A line of text as ink: where it starts and how wide its ink is.
struct Line {
  int top = 0;
  int width = 0;
};

std::vector<Line> linesOf(const Ink& ink) {
  const auto inked = [&](int x, int y) {
    return !ink.dots[static_cast<std::size_t>(y) * ink.width + x];
  };
  const auto rowInked = [&](int row) {
    for (int x = 0; x < ink.width; ++x)
      if (inked(x, row)) return true;
    return false;
  };
  std::vector<Line> lines;
  int y = 0;
  while (y < ink.height) {
    if (!rowInked(y)) {
      ++y;
      continue;
    }
    const int top = y;
    // A gap of one dot between two rows of ink comes and goes with how the
    // glyphs' edges fall on the dots (a fraction's bar over its numbers), so
    // it is no gap between lines.
    while (y < ink.height && (rowInked(y) || (y + 1 < ink.height && rowInked(y + 1)))) ++y;
    int left = ink.width, right = -1;
    for (int x = 0; x < ink.width; ++x) {
      for (int row = top; row < y; ++row) {
        if (!inked(x, row)) continue;
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
    lines.push_back({top, right - left + 1});
  }
  return lines;
}

}  // namespace

// An empty result means the pages match; otherwise it says what differs or why a page could not be
// drawn. Pages are numbered from 1.
std::string pagesDiffer(const fs::path& kept, const fs::path& printed, int page) {
  e2e::TempFolder scratch;
  std::string why;
  const std::optional<Ink> a = inkOf(kept, page, scratch.path() / "kept", why);
  if (!a) return why;
  const std::optional<Ink> b = inkOf(printed, page, scratch.path() / "printed", why);
  if (!b) return why;
  // Two blank pages would otherwise match and prove nothing. A blank printed page needs no check
  // of its own, as it shows up as 0 lines below.
  if (a->dots.empty()) return "the kept page " + std::to_string(page) + " is blank";
  // The printing system may scale the page a little to fit its paper and
  // draws the glyphs its own way, so the pages are compared by their text's
  // layout: the same lines of ink, each as wide and in the same place to a
  // few hundredths.
  const auto near = [](int one, int other) { return std::abs(one - other) <= 2 + one / 25; };
  const std::vector<Line> keptLines = linesOf(*a);
  const std::vector<Line> printedLines = linesOf(*b);
  const std::string where = " on page " + std::to_string(page);
  if (keptLines.size() != printedLines.size()) {
    return std::to_string(keptLines.size()) + " lines kept but " +
           std::to_string(printedLines.size()) + " printed" + where;
  }
  for (std::size_t i = 0; i < keptLines.size(); ++i) {
    const Line& k = keptLines[i];
    const Line& p = printedLines[i];
    // Positions and widths are scaled by the ratio of the two ink bounds, so margins and overall
    // size drop out. With ink 600 high kept and 582 printed, a line at 300 is expected at 291.
    // Multiplying before dividing keeps the precision that whole numbers would lose.
    const int scaledTop = k.top * b->height / std::max(1, a->height);
    if (!near(scaledTop, p.top) || !near(k.width * b->width / std::max(1, a->width), p.width)) {
      return "line " + std::to_string(i + 1) + where + " is " + std::to_string(k.width) +
             " dots wide at dot " + std::to_string(k.top) + " kept but " + std::to_string(p.width) +
             " wide at dot " + std::to_string(p.top) + " printed";
    }
  }
  return {};
}

}  // namespace cups_test
