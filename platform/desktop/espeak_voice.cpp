#include "platform/desktop/espeak_voice.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/desktop/handover_channel.h"
#include "platform/desktop/voice_protocol.h"
#include "platform/posix_io.h"

extern char** environ;

namespace platform {

namespace {

namespace fs = std::filesystem;
using voice::kRunMilliseconds;
using voice::kSentence;
using voice::kTextEnd;

static_assert(EspeakVoice::kSampleRate == voice::kSampleRate);
// The audio device is given this much ahead of what is heard, no more: a
// newer text then waits at most this long behind the end of a sentence.
constexpr std::size_t kAheadSamples = EspeakVoice::kSampleRate / 8;
constexpr std::size_t kRunSamples = EspeakVoice::kSampleRate * kRunMilliseconds / 1000;
// A sentence with more than this left to say is cut at the end of its word
// instead, so that the newer text is not kept waiting.
constexpr std::size_t kFinishSamples = EspeakVoice::kSampleRate / 2;
// How long the helper may take to say that it is ready (it reads the voice
// files first).
constexpr int kHelperStartMilliseconds = 5000;

// The most samples one text may come to: many minutes, far more than any
// screen's reading at the slowest pace.
constexpr std::size_t kMaxTextSamples = std::size_t{EspeakVoice::kSampleRate} * 60 * 20;

const char* const kMissing = "No voice for reading aloud: its files are missing.";
const char* const kNoVoices = "No voice for reading aloud: its files hold no voice.";
const char* const kDamaged = "No voice for reading aloud: its files are damaged.";
const char* const kNoLibrary = "No voice for reading aloud: espeak-ng is not installed.";
const char* const kDidNotStart = "No voice for reading aloud: espeak-ng did not start.";
const char* const kUnreadable = "No voice for reading aloud: its files cannot be read.";
const char* const kNoEnglish = "No voice for reading aloud: its files hold no English voice.";
const char* const kNoHelper = "No voice for reading aloud: its helper is not installed.";
const char* const kHung = "The voice stopped answering; it starts again at the next reading.";

// espeak-ng's own order: a folder given, ESPEAK_DATA_PATH (the folder or
// the one holding it), the home folder, then the system's.
fs::path dataFolder(const std::string& given) {
  std::error_code code;
  const auto isFolder = [&](const fs::path& p) { return fs::is_directory(p, code); };
  if (!given.empty()) return given;
  if (const char* path = std::getenv("ESPEAK_DATA_PATH")) {
    if (isFolder(fs::path(path) / "espeak-ng-data")) return fs::path(path) / "espeak-ng-data";
    if (isFolder(path)) return path;
  }
  if (const char* home = std::getenv("HOME")) {
    if (isFolder(fs::path(home) / "espeak-ng-data")) return fs::path(home) / "espeak-ng-data";
  }
  for (const char* system :
       {"/usr/lib/x86_64-linux-gnu/espeak-ng-data", "/usr/lib/aarch64-linux-gnu/espeak-ng-data",
        "/usr/lib/i386-linux-gnu/espeak-ng-data", "/usr/share/espeak-ng-data",
        "/usr/lib/espeak-ng-data"}) {
    if (isFolder(system)) return system;
  }
  return {};
}

}  // namespace

std::optional<std::string> voiceDataTrouble(const std::string& folder) {
  const fs::path data = dataFolder(folder);
  std::error_code code;
  if (data.empty()) return kMissing;
  for (const char* file : {"phontab", "phonindex", "phondata", "intonations", "en_dict"}) {
    const std::uintmax_t size = fs::file_size(data / file, code);
    if (code) return kMissing;
    if (size == 0) return kDamaged;
    if (::access((data / file).c_str(), R_OK) != 0) return kUnreadable;
  }
  // The phoneme data begins with its version and its sample rate.
  if (fs::file_size(data / "phondata", code) < 8) return kDamaged;
  bool voices = false;
  for (const char* list : {"voices", "lang"}) {
    for (auto it = fs::recursive_directory_iterator(data / list, code);
         !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
      if (it->is_regular_file(code)) {
        voices = true;
        break;
      }
    }
    code.clear();
  }
  if (!voices) return kNoVoices;
  return std::nullopt;
}

EspeakVoice::EspeakVoice(Play play, Silence silence, Queued queued, Failed failed,
                         std::filesystem::path helper)
    : play_(std::move(play)),
      silence_(std::move(silence)),
      queued_(std::move(queued)),
      failed_(std::move(failed)),
      helperPath_(std::move(helper)) {
  int wakePipe[2];
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead_ = wakePipe[0];
    wakeWrite_ = wakePipe[1];
  }
  thread_ = std::thread([this] { run(); });
}

EspeakVoice::~EspeakVoice() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ending_ = true;
    waiting_.reset();
    texts_.clear();
  }
  wake();
  thread_.join();
  endHelper();
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void EspeakVoice::wake() {
  const char byte = 1;
  if (wakeWrite_ >= 0) [[maybe_unused]]
    const ssize_t n = ::write(wakeWrite_, &byte, 1);
}

void EspeakVoice::say(std::string text, SpeechPace pace, bool after) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (trouble_) return;
    if (after && waiting_) text = waiting_->text + " " + text;
    if (text.size() > voice::kMaxSpokenBytes) {
      // To the last blank that fits: never inside a word, or a UTF-8 letter.
      const std::size_t blank = text.rfind(' ', voice::kMaxSpokenBytes);
      text.resize(blank == std::string::npos ? 0 : blank);
    }
    waiting_ = Job{std::move(text), pace};
    if (!after) {
      for (std::size_t i = 1; i < texts_.size(); ++i) texts_[i].dropped = true;
      // A text not heard yet gives way whole.
      if (!texts_.empty() && texts_.front().handed == 0) texts_.front().dropped = true;
      if (!texts_.empty() && !texts_.front().dropped) {
        // Where the text being heard stops: the end of its sentence, or of
        // its word when the sentence has long to go.
        Text& heard = texts_.front();
        const std::size_t queued = queued_();
        const std::size_t at = heard.handed > queued ? heard.handed - queued : 0;
        std::size_t sentenceEnd = heard.made ? heard.samples.size() : SIZE_MAX;
        std::size_t wordEnd = sentenceEnd;
        for (std::uint32_t mark : heard.marks) {
          const std::size_t where = mark & ~kSentence;
          if (where <= at) continue;
          wordEnd = std::min(wordEnd, where);
          if ((mark & kSentence) != 0) sentenceEnd = std::min(sentenceEnd, where);
        }
        std::size_t end = sentenceEnd;
        if (end == SIZE_MAX || end - at > kFinishSamples) end = wordEnd;
        if (end == SIZE_MAX || end - at > kFinishSamples) end = at;
        heard.end = std::min(heard.end, std::max(end, at));
        if (heard.end <= at) {
          heard.dropped = true;
          silence_();
        }
      }
    }
  }
  wake();
}

void EspeakVoice::stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    waiting_.reset();
    for (Text& text : texts_) text.dropped = true;
    silence_();
  }
  wake();
}

std::optional<std::string> EspeakVoice::trouble() {
  std::lock_guard<std::mutex> guard(lock_);
  return trouble_;
}

void EspeakVoice::fail(const std::string& why) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (trouble_) return;
    trouble_ = why;
    waiting_.reset();
    texts_.clear();
    making_ = false;
  }
  std::fprintf(stderr, "%s\n", why.c_str());
  endHelper();
  if (failed_) failed_(why);
}

bool EspeakVoice::startHelper() {
  if (const std::optional<std::string> why = voiceDataTrouble()) {
    fail(*why);
    return false;
  }
  fs::path helper = helperPath_;
  if (helper.empty()) {
    std::string error;
    std::optional<fs::path> sibling = siblingProgram(voice::kHelperProgram, error);
    if (!sibling) {
      std::fprintf(stderr, "no voice for reading aloud: %s\n", error.c_str());
      return fail(kNoHelper), false;
    }
    helper = *sibling;
  }
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return fail(kDidNotStart), false;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return fail(kDidNotStart), false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // A process group of its own, so that a Ctrl+C reaches the lesson, which
  // then ends it; every signal as it is by default, and none held back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t ending;
  sigemptyset(&none);
  sigemptyset(&ending);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&ending, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &ending);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  std::string name = voice::kHelperProgram;
  std::string lesson = std::to_string(::getpid());
  char* argv[] = {name.data(), lesson.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, helper.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    std::fprintf(stderr, "no voice for reading aloud: cannot start %s: %s\n", helper.c_str(),
                 std::strerror(spawned));
    fail(spawned == ENOENT ? kNoHelper : kDidNotStart);
    return false;
  }
  helper_ = pid;
  toHelper_ = in[1];
  fromHelper_ = out[0];
  // The helper says it is ready once the library has read the voice files;
  // one that ends first could not read them.
  pollfd ready{fromHelper_, POLLIN, 0};
  char greeting[sizeof voice::kReady] = {};
  if (::poll(&ready, 1, kHelperStartMilliseconds) != 1 ||
      !readAll(fromHelper_, greeting, sizeof greeting) ||
      std::memcmp(greeting, voice::kReady, sizeof voice::kReady) != 0) {
    int status = 0;
    ::kill(helper_, SIGKILL);
    ::waitpid(helper_, &status, 0);
    helper_ = -1;
    const bool crashed = WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    fail(crashed || code == 1             ? kDamaged
         : code == voice::kNoLibrary      ? kNoLibrary
         : code == voice::kNoEnglishVoice ? kNoEnglish
                                          : kDidNotStart);
    return false;
  }
  ::fcntl(fromHelper_, F_SETFL, O_NONBLOCK);
  return true;
}

void EspeakVoice::endHelper() {
  if (toHelper_ >= 0) ::close(toHelper_);
  if (fromHelper_ >= 0) ::close(fromHelper_);
  toHelper_ = fromHelper_ = -1;
  if (helper_ > 0) {
    ::kill(helper_, SIGKILL);
    ::waitpid(helper_, nullptr, 0);
  }
  helper_ = -1;
}

bool EspeakVoice::readFromHelper() {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fromHelper_, buffer, sizeof buffer);
    if (n > 0) {
      received_.insert(received_.end(), buffer, buffer + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;  // the helper ended: it crashed on the voice files
  }
  std::lock_guard<std::mutex> guard(lock_);
  std::size_t at = 0;
  for (;;) {
    std::uint32_t header[2];
    if (received_.size() - at < sizeof header) break;
    std::memcpy(header, received_.data() + at, sizeof header);
    if (header[0] == kTextEnd) {
      at += sizeof header;
      if (!texts_.empty()) texts_.back().made = true;
      making_ = false;
      continue;
    }
    // Only what a helper of ours sends: a run of the library's, in a text
    // of a screen's length. Anything else ends the helper.
    if (header[0] > voice::kMaxRunSamples || header[1] > voice::kMaxRunMarks ||
        (!texts_.empty() && texts_.back().samples.size() + header[0] > kMaxTextSamples)) {
      received_.clear();
      return false;
    }
    const std::size_t size =
        sizeof header + header[0] * sizeof(std::int16_t) + header[1] * sizeof(std::uint32_t);
    if (received_.size() - at < size) break;
    if (!texts_.empty()) {
      Text& text = texts_.back();
      const char* samples = received_.data() + at + sizeof header;
      // A run may come without samples or without marks: nothing to copy,
      // and an empty vector has no storage to copy into.
      if (header[0] > 0) {
        const std::size_t before = text.samples.size();
        text.samples.resize(before + header[0]);
        std::memcpy(text.samples.data() + before, samples, header[0] * sizeof(std::int16_t));
      }
      if (header[1] > 0) {
        const std::size_t first = text.marks.size();
        text.marks.resize(first + header[1]);
        std::memcpy(text.marks.data() + first, samples + header[0] * sizeof(std::int16_t),
                    header[1] * sizeof(std::uint32_t));
      }
    }
    at += size;
  }
  received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

// With the lock held: the heard text's next runs, as far as the device may
// be ahead; texts that are over make way for the next.
void EspeakVoice::feed() {
  while (!texts_.empty()) {
    Text& text = texts_.front();
    if (text.dropped) {
      // Its helper may still be sending it: it stays until made.
      if (!text.made) return;
      texts_.pop_front();
      continue;
    }
    const std::size_t last = std::min(text.end, text.samples.size());
    while (text.handed < last && queued_() < kAheadSamples) {
      const std::size_t run = std::min(kRunSamples, last - text.handed);
      play_(std::span<const std::int16_t>(text.samples.data() + text.handed, run),
            text.handed == 0);
      text.handed += run;
    }
    const bool over = text.handed >= text.end || (text.made && text.handed >= text.samples.size());
    if (!over) return;
    if (!text.made) {
      text.dropped = true;  // cut short while still being made
      return;
    }
    texts_.pop_front();
  }
}

void EspeakVoice::run() {
  // A helper that is gone (killed, or ended by a fault) leaves its input
  // closed: a write to it must fail with EPIPE, never end the lesson. The
  // signal such a write raises is this thread's, and stays held here.
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
  bool started = false;
  using Clock = std::chrono::steady_clock;
  Clock::time_point heardFromHelper = Clock::now();
  for (;;) {
    bool hung = false;
    bool making = false;
    bool playing = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (ending_) break;
      if (!making_ && waiting_ && !trouble_) {
        if (!started) {
          // Started at the first text, here, so that no program start waits for it.
          started = true;
          lock_.unlock();
          const bool ok = startHelper();
          lock_.lock();
          if (!ok || ending_) continue;
        }
        if (waiting_ && toHelper_ >= 0) {
          const Job job = std::move(*waiting_);
          waiting_.reset();
          const auto length = static_cast<std::uint32_t>(job.text.size());
          const std::uint8_t pace = job.pace == SpeechPace::Slow   ? voice::kSlowPace
                                    : job.pace == SpeechPace::Fast ? voice::kFastPace
                                                                   : voice::kUsualPace;
          if (writeAll(toHelper_, &length, sizeof length) && writeAll(toHelper_, &pace, 1) &&
              writeAll(toHelper_, job.text.data(), job.text.size())) {
            texts_.emplace_back();
            making_ = true;
            heardFromHelper = Clock::now();
          }
        }
      }
      feed();
      playing = !texts_.empty();
      // A helper that says nothing for as long as it may take to start,
      // while it has a text to make, has hung.
      hung = making_ &&
             Clock::now() - heardFromHelper > std::chrono::milliseconds(kHelperStartMilliseconds);
      if (hung) {
        making_ = false;
        for (Text& text : texts_) text.made = text.dropped = true;
        started = false;  // a new one at the next text
      }
      making = making_;
    }
    if (hung) {
      std::fprintf(stderr, "%s\n", kHung);
      endHelper();
      received_.clear();
      if (failed_) failed_(kHung);
      continue;
    }
    pollfd watched[2] = {{wakeRead_, POLLIN, 0}, {fromHelper_, POLLIN, 0}};
    // While a text is heard, the device is topped up every few runs; while
    // one is made, the helper is looked at now and then.
    const int timeout = playing ? kRunMilliseconds / 2 : making ? 250 : -1;
    const int ready = ::poll(watched, fromHelper_ >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) break;
    if ((watched[0].revents & POLLIN) != 0) {
      char drained[64];
      while (::read(wakeRead_, drained, sizeof drained) > 0) {
      }
    }
    if (fromHelper_ >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      heardFromHelper = Clock::now();
      if (!readFromHelper()) fail(kDamaged);
    }
  }
}

}  // namespace platform
