#include "platform/desktop/espeak_voice.h"

#include <dlfcn.h>
#include <espeak-ng/speak_lib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <type_traits>
#include <utility>

extern char** environ;

namespace platform {

namespace {

namespace fs = std::filesystem;

// Words a minute: the library's own pace (175) is quick for a young reader.
constexpr int kChildPace = 140;
constexpr int kSlowPace = 105;
// Samples come in runs of this many milliseconds: short, so that the first
// words are heard soon after the text is given.
constexpr int kRunMilliseconds = 50;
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

// The helper's messages: a run of samples and the marks in it, then an end.
constexpr std::uint32_t kSentence = 0x80000000U;
constexpr std::uint32_t kTextEnd = 0xFFFFFFFFU;
constexpr char kReady[4] = {'V', 'O', 'I', 'C'};

const char* const kMissing = "No voice for reading aloud: its files are missing.";
const char* const kNoVoices = "No voice for reading aloud: its files hold no voice.";
const char* const kDamaged = "No voice for reading aloud: its files are damaged.";
const char* const kNoLibrary = "No voice for reading aloud: espeak-ng is not installed.";
const char* const kDidNotStart = "No voice for reading aloud: espeak-ng did not start.";

// The library's functions, loaded in the helper only: it brings a whole
// chain of sound libraries with it, and a program that never reads aloud
// should neither start slower nor be larger for it.
struct Espeak {
  decltype(&espeak_Initialize) initialize = nullptr;
  decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
  decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
  decltype(&espeak_SetParameter) setParameter = nullptr;
  decltype(&espeak_Synth) synth = nullptr;

  static std::optional<Espeak> load() {
    void* library = ::dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      std::fprintf(stderr, "no voice for reading aloud: %s\n", ::dlerror());
      return std::nullopt;
    }
    Espeak e;
    bool found = true;
    const auto take = [&](auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
      found = found && function != nullptr;
    };
    take(e.initialize, "espeak_Initialize");
    take(e.setSynthCallback, "espeak_SetSynthCallback");
    take(e.setVoiceByName, "espeak_SetVoiceByName");
    take(e.setParameter, "espeak_SetParameter");
    take(e.synth, "espeak_Synth");
    if (!found) {
      std::fprintf(stderr, "no voice for reading aloud: libespeak-ng lacks a function\n");
      return std::nullopt;
    }
    return e;
  }
};

bool writeAll(int fd, const void* bytes, std::size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readAll(int fd, void* bytes, std::size_t size) {
  char* at = static_cast<char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// In the helper: each run of samples goes out as the library makes it, with
// where its words and sentences start.
int helperSynthesized(short* samples, int count, espeak_EVENT* events) {
  std::vector<std::uint32_t> marks;
  for (espeak_EVENT* e = events; e != nullptr && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
    const auto at = static_cast<std::uint32_t>(static_cast<long long>(e->audio_position) *
                                               EspeakVoice::kSampleRate / 1000);
    if (e->type == espeakEVENT_WORD) marks.push_back(at);
    if (e->type == espeakEVENT_SENTENCE || e->type == espeakEVENT_END)
      marks.push_back(at | kSentence);
  }
  const std::uint32_t header[2] = {static_cast<std::uint32_t>(std::max(count, 0)),
                                   static_cast<std::uint32_t>(marks.size())};
  if (!writeAll(STDOUT_FILENO, header, sizeof header) ||
      !writeAll(STDOUT_FILENO, samples, header[0] * sizeof(short)) ||
      !writeAll(STDOUT_FILENO, marks.data(), marks.size() * sizeof(std::uint32_t))) {
    ::_exit(0);  // the program went
  }
  return 0;
}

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

bool isVoiceHelper() { return std::getenv(kVoiceHelperVariable) != nullptr; }

int runVoiceHelper() {
  ::unsetenv(kVoiceHelperVariable);
  // The lesson's end is the helper's: it goes when the lesson does, not at
  // the signals that end the lesson (sent to the whole group at a Ctrl+C).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (int ending : {SIGINT, SIGTERM, SIGHUP}) ::signal(ending, SIG_IGN);
  if (::getppid() == 1) return 0;
  std::optional<Espeak> espeak = Espeak::load();
  if (!espeak) return 3;
  const int rate = espeak->initialize(AUDIO_OUTPUT_SYNCHRONOUS, kRunMilliseconds, nullptr,
                                      espeakINITIALIZE_DONT_EXIT);
  if (rate != EspeakVoice::kSampleRate) {
    std::fprintf(stderr, "no voice for reading aloud (espeak-ng %s)\n",
                 rate <= 0 ? "did not start" : "has another sample rate");
    return 4;
  }
  espeak->setSynthCallback(helperSynthesized);
  if (espeak->setVoiceByName("en-us") != EE_OK && espeak->setVoiceByName("en") != EE_OK) {
    std::fprintf(stderr, "no voice for reading aloud: espeak-ng has no English voice\n");
    return 5;
  }
  if (!writeAll(STDOUT_FILENO, kReady, sizeof kReady)) return 0;
  for (;;) {
    std::uint32_t length = 0;
    char slow = 0;
    if (!readAll(STDIN_FILENO, &length, sizeof length) || !readAll(STDIN_FILENO, &slow, 1))
      return 0;
    std::string text(length, '\0');
    if (!readAll(STDIN_FILENO, text.data(), length)) return 0;
    espeak->setParameter(espeakRATE, slow != 0 ? kSlowPace : kChildPace, 0);
    espeak->synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                  nullptr);
    const std::uint32_t end[2] = {kTextEnd, 0};
    if (!writeAll(STDOUT_FILENO, end, sizeof end)) return 0;
  }
}

EspeakVoice::EspeakVoice(Play play, Silence silence, Queued queued, Failed failed)
    : play_(std::move(play)),
      silence_(std::move(silence)),
      queued_(std::move(queued)),
      failed_(std::move(failed)) {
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

void EspeakVoice::say(std::string text, bool slow) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (trouble_) return;
    waiting_ = Job{std::move(text), slow};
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
  std::vector<std::string> environment;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) environment.emplace_back(*e);
  environment.push_back(std::string(kVoiceHelperVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  char name[] = "fractions-voice";
  char* argv[] = {name, nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    fail(kDidNotStart);
    return false;
  }
  helper_ = pid;
  toHelper_ = in[1];
  fromHelper_ = out[0];
  // The helper says it is ready once the library has read the voice files;
  // one that ends first could not read them.
  pollfd ready{fromHelper_, POLLIN, 0};
  char greeting[sizeof kReady] = {};
  if (::poll(&ready, 1, kHelperStartMilliseconds) != 1 ||
      !readAll(fromHelper_, greeting, sizeof greeting) ||
      std::memcmp(greeting, kReady, sizeof kReady) != 0) {
    int status = 0;
    ::kill(helper_, SIGKILL);
    ::waitpid(helper_, &status, 0);
    helper_ = -1;
    const bool crashed = WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    fail(crashed || code == 1 ? kDamaged : code == 3 ? kNoLibrary : kDidNotStart);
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
    const std::size_t size =
        sizeof header + header[0] * sizeof(std::int16_t) + header[1] * sizeof(std::uint32_t);
    if (received_.size() - at < size) break;
    if (!texts_.empty()) {
      Text& text = texts_.back();
      const std::size_t before = text.samples.size();
      const char* samples = received_.data() + at + sizeof header;
      text.samples.resize(before + header[0]);
      std::memcpy(text.samples.data() + before, samples, header[0] * sizeof(std::int16_t));
      const std::size_t first = text.marks.size();
      text.marks.resize(first + header[1]);
      std::memcpy(text.marks.data() + first, samples + header[0] * sizeof(std::int16_t),
                  header[1] * sizeof(std::uint32_t));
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
  bool started = false;
  for (;;) {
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
          const char slow = job.slow ? 1 : 0;
          if (writeAll(toHelper_, &length, sizeof length) && writeAll(toHelper_, &slow, 1) &&
              writeAll(toHelper_, job.text.data(), job.text.size())) {
            texts_.emplace_back();
            making_ = true;
          }
        }
      }
      feed();
      playing = !texts_.empty();
    }
    pollfd watched[2] = {{wakeRead_, POLLIN, 0}, {fromHelper_, POLLIN, 0}};
    // While a text is heard, the device is topped up every few runs.
    const int timeout = playing ? kRunMilliseconds / 2 : -1;
    const int ready = ::poll(watched, fromHelper_ >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) break;
    if ((watched[0].revents & POLLIN) != 0) {
      char drained[64];
      while (::read(wakeRead_, drained, sizeof drained) > 0) {
      }
    }
    if (fromHelper_ >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (!readFromHelper()) fail(kDamaged);
    }
  }
}

}  // namespace platform
