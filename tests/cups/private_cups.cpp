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

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/e2e/harness.h"

extern char** environ;

namespace cups_test {

namespace fs = std::filesystem;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void writeFile(const fs::path& path, const std::string& text, fs::perms mode) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  fs::permissions(path, mode);
}

// A port nobody listens on right now.
int freePort() {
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

bool answers(const fs::path& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socketPath.string();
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

bool PrivateCups::canRun() { return ::geteuid() == 0 && fs::exists("/usr/sbin/cupsd"); }

PrivateCups::PrivateCups() {
  std::string pattern = (fs::temp_directory_path() / "fractions-cups-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder");
  folder_ = pattern;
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
    fs::remove_all(folder_);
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
  fs::remove_all(folder_, ignored);
}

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
  pdfConfigs_.push_back(config);
  const std::string f = folder_.string();
  writeFile(config,
            "Out " + out.string() + "\nAnonDirName " + out.string() + "\nSpool " + f +
                "/cups-pdf-spool\nLog " + f + "/log\nLabel 0\n",
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  admin({"lpadmin", "-p", queue, "-E", "-v", "cups-pdf:/" + queue, "-P",
         "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"});
}

void PrivateCups::addRawQueue(const std::string& queue) {
  admin({"lpadmin", "-p", queue, "-E", "-v", "capture:" + rawFile(queue).string(), "-m", "raw"});
}

void PrivateCups::setDefault(const std::string& queue) { admin({"lpadmin", "-d", queue}); }
void PrivateCups::stop(const std::string& queue) { admin({"cupsdisable", queue}); }
void PrivateCups::reject(const std::string& queue) { admin({"cupsreject", queue}); }

fs::path PrivateCups::pdfFolder(const std::string& queue) const {
  return folder_ / "out" / (queue + "-pdf");
}

fs::path PrivateCups::rawFile(const std::string& queue) const {
  return folder_ / "out" / (queue + ".raw");
}

bool PrivateCups::waitIdle(const std::string& queue, double seconds) {
  const double giveUp = now() + seconds;
  for (;;) {
    cups_job_t* jobs = nullptr;
    const int active =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(active, jobs);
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
  return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

}  // namespace cups_test
