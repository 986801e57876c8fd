/*
 * Keeps one PostgreSQL per test process behind the free functions at the end, which all forward to
 * a single Cluster. The first request for a database finds the binaries, picks the user to run as,
 * makes the folder, runs initdb and starts the postmaster; later requests only add a database.
 * Stopping and starting again reuse the same data folder and port, so URLs already handed out
 * still fit. A mutex serialises the calls that start, stop or add databases, and an exit handler
 * stops the postmaster and removes the folder.
 */
#include "tests/server/test_postgres.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace server_test {

namespace {

namespace fs = std::filesystem;

// PostgreSQL refuses to run as root: a test run as root (the CI's
// containers) runs it as nobody, in a folder nobody owns.
struct RunAs {
  // While this is false the ids below are not used, and the child keeps the user of the test.
  bool drop = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The newest PostgreSQL Debian installed, or "".
std::string postgresBin() {
  std::vector<fs::path> found;
  std::error_code failed;
  // With the error code given, a missing folder yields an empty range instead of an exception, so
  // the answer is then "".
  for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", failed))
    if (fs::exists(entry.path() / "bin" / "initdb") &&
        fs::exists(entry.path() / "bin" / "postgres"))
      found.push_back(entry.path() / "bin");
  if (found.empty()) return "";
  // By version as a number: 15 after 9.6.
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    // Each entry ends in "bin", so its parent's name is the version: ".../15/bin" gives 15 and
    // ".../9.6/bin" gives 9.6. Compared as text, "9.6" would come last.
    return std::atof(a.parent_path().filename().c_str()) <
           std::atof(b.parent_path().filename().c_str());
  });
  return found.back().string();
}

// Lets the kernel choose: the zeroed address asks for port 0, and getsockname tells which port was
// bound. Gives 0 on failure. The port is released again before the return, so another process may
// take it first, which is why started() tries more than one.
int freeLoopbackPort() {
  const int listening = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listening < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(listening);
  return port;
}

// Starts `arguments` as `runAs` in `folder`, its output into `log`; with
// `tied`, the child dies with this process, however this process ends.
pid_t startAs(const RunAs& runAs, const std::string& folder, const std::string& log,
              const std::vector<std::string>& arguments, bool tied) {
  // The array points into the strings of `arguments` and is built before the fork, so the child
  // has nothing to allocate for it before execv.
  std::vector<char*> argv;
  for (const std::string& each : arguments) argv.push_back(const_cast<char*>(each.c_str()));
  argv.push_back(nullptr);
  // Taken before the fork: if the test dies before the child has called prctl, no signal would
  // come, but getppid() then differs from this and the child exits.
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child != 0) return child;
  // Groups first and the user last, since after setuid the process no longer has the right to
  // change its groups.
  if (runAs.drop &&
      (::setgroups(0, nullptr) != 0 || ::setgid(runAs.gid) != 0 || ::setuid(runAs.uid) != 0))
    ::_exit(126);
  // Set after the change of user, which clears it.
  if (tied && (::prctl(PR_SET_PDEATHSIG, SIGINT) != 0 || ::getppid() != parent)) ::_exit(126);
  if (::chdir(folder.c_str()) != 0) ::_exit(126);
  // Opened after the change of user, so the log belongs to whoever runs the program. Appending
  // keeps the output of earlier starts, and the copies made by dup2 stay open across execv while
  // this descriptor closes.
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  const int in = ::open("/dev/null", O_RDONLY);
  if (in >= 0) ::dup2(in, 0);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

std::string tailOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  // Keeps the last 2000 bytes, where the reason for a failure usually stands: of 2500, the first
  // 500 go.
  if (all.size() > 2000) all = all.substr(all.size() - 2000);
  return all;
}

// The private methods take no lock, except finish(), which runs from the exit handler; the others
// expect the caller to hold mutex_, which is not recursive.
class Cluster {
 public:
  static Cluster& instance() {
    static Cluster* cluster = new Cluster();  // stopped by its atexit, never destroyed
    return *cluster;
  }

  std::optional<std::string> freshDatabase() {
    std::lock_guard lock(mutex_);
    if (!started()) return std::nullopt;
    const std::string name = "test" + std::to_string(++databases_);
    // A host that begins with a slash is a socket folder to libpq, so this goes through the socket
    // in folder_, not over TCP.
    PGconn* admin = PQconnectdb(
        ("host=" + folder_ + " port=" + std::to_string(port_) + " dbname=postgres user=postgres")
            .c_str());
    std::string failure;
    if (PQstatus(admin) != CONNECTION_OK) {
      failure = PQerrorMessage(admin);
    } else {
      // The name is "test" and a counter, so it needs no quoting; the counter also rises when this
      // fails, so no name is used twice.
      PGresult* made = PQexec(admin, ("CREATE DATABASE " + name).c_str());
      if (PQresultStatus(made) != PGRES_COMMAND_OK) failure = PQresultErrorMessage(made);
      PQclear(made);
    }
    PQfinish(admin);
    if (!failure.empty()) {
      why_ = "the test's PostgreSQL made no database: " + failure;
      return std::nullopt;
    }
    return urlNamed(name);
  }

  std::string urlNamed(const std::string& name) const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + name;
  }

  std::string why() {
    std::lock_guard lock(mutex_);
    return why_;
  }

  // Read only when startPostmaster() builds its command line, so a postmaster already running
  // keeps its setting until it is started again.
  void syncs() {
    std::lock_guard lock(mutex_);
    syncs_ = true;
  }

  bool restart() {
    std::lock_guard lock(mutex_);
    if (postmaster_ <= 0) return false;
    stop();
    return startPostmaster();
  }

  void pause() {
    std::lock_guard lock(mutex_);
    stop();
  }

  // Needs a start that got as far as choosing a port; one already running counts as success.
  bool resume() {
    std::lock_guard lock(mutex_);
    if (!tried_ || bin_.empty() || port_ == 0) return false;
    return postmaster_ > 0 || startPostmaster();
  }

 private:
  Cluster() = default;

  // Once: the folder, initdb, the postmaster.
  bool started() {
    if (tried_) return postmaster_ > 0;
    // Set before the work, so a failed setup is not repeated for each test: later calls answer at
    // once and why_ keeps the first reason.
    tried_ = true;
    bin_ = postgresBin();
    if (bin_.empty()) {
      why_ = "PostgreSQL is not installed (Debian's postgresql package: scripts/setup.sh test)";
      return false;
    }
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (nobody == nullptr) {
        why_ = "running as root, and there is no user nobody to run PostgreSQL as";
        return false;
      }
      runAs_ = {true, nobody->pw_uid, nobody->pw_gid};
    }
    std::string pattern = (fs::temp_directory_path() / "fractions-pg-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      why_ = std::string("no temporary folder for PostgreSQL: ") + std::strerror(errno);
      return false;
    }
    folder_ = pattern;
    // mkdtemp makes the folder for its owner alone, so without this nobody could not enter it.
    if (runAs_.drop && ::chown(folder_.c_str(), runAs_.uid, runAs_.gid) != 0) {
      why_ = std::string("cannot give the temporary folder to nobody: ") + std::strerror(errno);
      return false;
    }
    // Registered before initdb runs, so the folder is removed even when a later step fails.
    std::atexit([] { instance().finish(); });
    const std::string log = folder_ + "/initdb.log";
    const pid_t initdb = startAs(runAs_, folder_, log,
                                 {bin_ + "/initdb", "-D", folder_ + "/data", "-U", "postgres", "-A",
                                  "trust", "-E", "UTF8", "--locale=C", "--no-sync"},
                                 true);
    int status = 0;
    // The exits 126 and 127 of startAs(), for a child that never became initdb, count as failure
    // here too.
    if (initdb < 0 || ::waitpid(initdb, &status, 0) != initdb || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      why_ = "initdb failed: " + tailOf(log);
      return false;
    }
    // A new port each time, on the same data folder, in case the last one was taken in the
    // meantime.
    for (int attempt = 0; attempt < 3; ++attempt) {
      port_ = freeLoopbackPort();
      if (startPostmaster()) return true;
    }
    return false;
  }

  bool startPostmaster() {
    const std::string log = folder_ + "/postgres.log";
    postmaster_ = startAs(
        runAs_, folder_, log,
        {bin_ + "/postgres", "-D", folder_ + "/data", "-p", std::to_string(port_), "-c",
         "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=" + folder_, "-c",
         std::string("fsync=") + (syncs_ ? "on" : "off"), "-c",
         std::string("full_page_writes=") + (syncs_ ? "on" : "off"), "-c", "max_connections=60",
         "-c", "shared_buffers=16MB", "-c", "dynamic_shared_memory_type=mmap"},
        true);
    const std::string conninfo =
        "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=postgres user=postgres";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // Looked at before the ping, so a postmaster that exits is reported at once, not after the
      // full minute, and is reaped here.
      if (::waitpid(postmaster_, &status, WNOHANG) == postmaster_) {
        postmaster_ = -1;
        why_ = "PostgreSQL did not start: " + tailOf(log);
        return false;
      }
      if (PQping(conninfo.c_str()) == PQPING_OK) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    why_ = "PostgreSQL did not answer within a minute: " + tailOf(log);
    return false;
  }

  // A fast shutdown: the connections are dropped, what was committed stays.
  void stop() {
    // Also keeps -1 from reaching kill(), where it would mean every process the test may signal.
    if (postmaster_ <= 0) return;
    ::kill(postmaster_, SIGINT);
    int status = 0;
    // 300 waits of 100 ms give the shutdown about 30 seconds before SIGKILL.
    for (int waited = 0; waited < 300; ++waited) {
      if (::waitpid(postmaster_, &status, WNOHANG) == postmaster_) {
        postmaster_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(postmaster_, SIGKILL);
    ::waitpid(postmaster_, &status, 0);
    postmaster_ = -1;
  }

  void finish() {
    std::lock_guard lock(mutex_);
    // The postmaster goes first, so that it is not still writing into the folder being removed.
    stop();
    if (!folder_.empty()) {
      std::error_code ignored;
      fs::remove_all(folder_, ignored);
    }
  }

  std::mutex mutex_;
  bool tried_ = false;
  std::string why_;
  std::string bin_;
  std::string folder_;
  RunAs runAs_;
  int port_ = 0;
  // Above 0 only while a child is there to be stopped and reaped; set back to -1 once waitpid has
  // collected it.
  pid_t postmaster_ = -1;
  int databases_ = 0;
  bool syncs_ = false;
};

}  // namespace

std::optional<std::string> testDatabaseUrl() { return Cluster::instance().freshDatabase(); }

void testDatabaseSyncs() { Cluster::instance().syncs(); }

std::string whyNoTestDatabase() { return Cluster::instance().why(); }

bool restartTestDatabase() { return Cluster::instance().restart(); }

void stopTestDatabase() { Cluster::instance().pause(); }

bool startTestDatabase() { return Cluster::instance().resume(); }

std::string testDatabaseUrlNamed(const std::string& name) {
  return Cluster::instance().urlNamed(name);
}

}  // namespace server_test
