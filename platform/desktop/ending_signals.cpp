#include "platform/desktop/ending_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Set from the handler, read by any thread: a lock-free atomic is safe in both.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);
int wakeRead = -1;
int wakeWrite = -1;

void noteEndingSignal(int signal) {
  const int savedErrno = errno;
  int none = 0;
  caught.compare_exchange_strong(none, signal);
  // A full pipe is readable already: a write that cannot be made is not missed.
  if (wakeWrite >= 0 && ::write(wakeWrite, "!", 1) < 0) {
  }
  errno = savedErrno;
}

}  // namespace

void catchEndingSignals() {
  if (wakeRead < 0) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) std::abort();
    wakeRead = ends[0];
    wakeWrite = ends[1];
    struct sigaction action {};
    action.sa_handler = noteEndingSignal;
    // Restarted, so that no read or write of a file fails half-way because a
    // signal came; the waits do not restart, and do not need to.
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    for (int signal : kEndingSignals) {
      // A signal the starter chose to ignore (nohup) stays ignored.
      struct sigaction before {};
      if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
      ::sigaction(signal, &action, nullptr);
    }
  }
  const sigset_t ending = endingSignalSet();
  ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

int endingSignal() { return caught.load(); }

bool isEndingSignal(int signal) {
  for (const int ending : kEndingSignals)
    if (signal == ending) return true;
  return false;
}

int endingSignalFd() { return wakeRead; }

sigset_t endingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

void endByEndingSignal() {
  const int signal = caught.load();
  if (signal != 0) endBySignal(signal);
}

void endBySignal(int signal) {
  std::fflush(nullptr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached for a signal that ends a process by default
}

}  // namespace platform
