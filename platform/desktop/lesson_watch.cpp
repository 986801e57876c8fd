#include "platform/desktop/lesson_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/ending_signals.h"
#include "platform/desktop/handover_channel.h"
#include "platform/posix_io.h"

namespace platform {

namespace {

// What the launcher started again reads (stoppedLesson): "PROGRAM SIGNAL",
// "PROGRAM -STATUS" for one that ended with a status of failure, or
// "PROGRAM 0 REASON" for one that could not be started.
constexpr const char* kStoppedVariable = "FRACTIONS_LESSON_STOPPED";

// The longest reason said: a start's error names a path, no more.
constexpr std::size_t kMaxReason = 400;

// The lesson's end of the socket, once taken; -1 when nothing watches.
int watcherFd = -1;

// What the lesson says over the socket, in one message: a hand-over to
// another program ("H" NAME "\n" BYTES), or why its program did not start
// ("E" REASON). Nothing at all when it ended on its own.
constexpr char kHandedOver = 'H';
constexpr char kNotStarted = 'E';

bool programName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

// Printable ASCII only, and not too long: it comes back through the
// environment, which anyone starting the launcher could have set.
std::string sayable(std::string_view text) {
  std::string kept;
  for (const char c : text.substr(0, kMaxReason)) kept += (c >= ' ' && c <= '~') ? c : ' ';
  return kept;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The child: the lesson, with its end of the socket.
[[noreturn]] void runChild(int lessonEnd, pid_t watcher, const std::string& program,
                           std::string_view bytes) {
  // A launcher killed outright (SIGKILL) must not leave a lesson nobody
  // waits for: the lesson is told to end as a closed window ends it.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != watcher) ::_exit(1);
  ::fcntl(lessonEnd, F_SETFD, 0);
  ::setenv(kWatcherVariable, std::to_string(lessonEnd).c_str(), 1);
  // The ending signals stay held back across the exec, as in every hand-over.
  const std::string error = execWithHandOver(program, bytes);
  sendAll(lessonEnd, std::string(1, kNotStarted) + error);
  ::_exit(127);
}

// Starts the launcher again where it handed over, saying why.
std::string startLauncherAgain(const std::string& launcher, std::string_view bytes,
                               const std::string& program, const std::string& why) {
  ::setenv(kStoppedVariable, (program + " " + why).c_str(), 1);
  std::string error = execWithHandOver(launcher, bytes);
  ::unsetenv(kStoppedVariable);
  return error;
}

}  // namespace

std::string startWatched(const std::string& program, std::string_view bytes,
                         const std::string& launcher) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return execWithHandOver(program, bytes);  // unwatched, as before there was a watch
  const OwnedFd ours(ends[0]);
  std::fflush(nullptr);
  const pid_t watcher = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ends[1]);
    return execWithHandOver(program, bytes);
  }
  if (child == 0) runChild(ends[1], watcher, program, bytes);
  ::close(ends[1]);

  // Here the ending signals are passed on, once; the lesson obeys them as
  // it always does, and this process then ends as it did.
  const sigset_t ending = endingSignalSet();
  ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
  std::string message;
  bool passedOn = false;
  for (;;) {
    pollfd watched[2] = {{ours.get(), POLLIN, 0}, {endingSignalFd(), POLLIN, 0}};
    const nfds_t count = passedOn || endingSignalFd() < 0 ? 1 : 2;
    if (::poll(watched, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 2 && (watched[1].revents & POLLIN) != 0) {
      ::kill(child, endingSignal());
      passedOn = true;
    }
    if (watched[0].revents == 0) continue;
    char buffer[65536];
    const ssize_t got = ::read(ours.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Far above any real block: a lesson gone wrong cannot fill this process.
    if (message.size() < static_cast<std::size_t>(kMaxHandOverBytes) + 4096)
      message.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }

  if (WIFSIGNALED(status) && isEndingSignal(WTERMSIG(status))) endBySignal(WTERMSIG(status));
  endByEndingSignal();
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    std::fprintf(stderr, "%s: %s stopped: %s (signal %d)\n", launcher.c_str(), program.c_str(),
                 strsignal(signal), signal);
    return startLauncherAgain(launcher, bytes, program, std::to_string(signal));
  }
  // A lesson of the sanitized build that crashes ends with a status of its
  // own: every way a lesson ends but the pupil's own end and a hand-over.
  if (message.empty() && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s: %s stopped with exit status %d\n", launcher.c_str(), program.c_str(),
                 WEXITSTATUS(status));
    return startLauncherAgain(launcher, bytes, program, "-" + std::to_string(WEXITSTATUS(status)));
  }
  if (!message.empty() && message.front() == kHandedOver) {
    const std::size_t end = message.find('\n');
    const std::string next = end == std::string::npos ? "" : message.substr(1, end - 1);
    if (programName(next)) return execWithHandOver(next, std::string_view(message).substr(end + 1));
  }
  if (!message.empty() && message.front() == kNotStarted) {
    const std::string reason = message.substr(1);
    std::fprintf(stderr, "%s: cannot start %s: %s\n", launcher.c_str(), program.c_str(),
                 reason.c_str());
    return startLauncherAgain(launcher, bytes, program, "0 " + reason);
  }
  std::fflush(nullptr);
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

void takeWatcher() {
  const char* text = std::getenv(kWatcherVariable);
  if (text == nullptr) return;
  const std::string number = text;
  ::unsetenv(kWatcherVariable);
  int fd = -1;
  const auto [end, status] = std::from_chars(number.data(), number.data() + number.size(), fd);
  struct stat info {};
  if (status != std::errc{} || end != number.data() + number.size() || fd <= 2 ||
      ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
    return;
  // Not for the voice's helper, nor a printer's programs: the launcher reads
  // until every holder of this end is gone.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  watcherFd = fd;
}

bool handToWatcher(const std::string& program, std::string_view bytes) {
  if (watcherFd < 0) return false;
  // An ending signal sent to the lesson itself, held back meanwhile, is
  // obeyed here: the launcher watching would not learn of it.
  sigset_t pending;
  ::sigpending(&pending);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT})
    if (sigismember(&pending, signal) == 1) endBySignal(signal);
  std::string message(1, kHandedOver);
  message += program;
  message += '\n';
  message.append(bytes);
  if (!sendAll(watcherFd, message)) return false;
  std::fflush(nullptr);
  return true;
}

std::optional<std::string> stoppedLesson() {
  const char* text = std::getenv(kStoppedVariable);
  if (text == nullptr) return std::nullopt;
  const std::string said = text;
  ::unsetenv(kStoppedVariable);
  const std::size_t blank = said.find(' ');
  const std::string program = said.substr(0, blank);
  if (blank == std::string::npos || !programName(program)) return std::nullopt;
  const std::string rest = said.substr(blank + 1);
  const std::size_t second = rest.find(' ');
  int signal = -1;
  const std::string number = rest.substr(0, second);
  const auto [end, status] = std::from_chars(number.data(), number.data() + number.size(), signal);
  if (status != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  const std::string kept = ". What it stored is kept. Please tell your teacher.";
  if (signal < 0)
    return upper(program) + " stopped (exit status " + std::to_string(-signal) + ")" + kept;
  if (signal == 0) {
    return "Cannot start " + program + ": " +
           sayable(second == std::string::npos ? "" : rest.substr(second + 1));
  }
  const char* name = strsignal(signal);
  return upper(program) + " stopped (" + sayable(name != nullptr ? name : "a signal") + ")" + kept;
}

}  // namespace platform
