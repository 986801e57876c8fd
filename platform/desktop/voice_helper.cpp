#include "platform/desktop/voice_helper.h"

#include <espeak-ng/speak_lib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/desktop/voice_protocol.h"
#include "platform/late_library.h"
#include "platform/posix_io.h"

namespace platform {

namespace {

using namespace voice;

// The library's functions, loaded here only: it brings a whole chain of
// sound libraries with it, and a program that never reads aloud should
// neither start slower nor be larger for it.
struct Espeak {
  decltype(&espeak_Initialize) initialize = nullptr;
  decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
  decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
  decltype(&espeak_SetParameter) setParameter = nullptr;
  decltype(&espeak_Synth) synth = nullptr;

  static std::optional<Espeak> load() {
    LateLibrary library("libespeak-ng.so.1");
    if (!library.opened()) {
      std::fprintf(stderr, "no voice for reading aloud: %s\n", library.whyNot());
      return std::nullopt;
    }
    Espeak e;
    library.take(e.initialize, "espeak_Initialize");
    library.take(e.setSynthCallback, "espeak_SetSynthCallback");
    library.take(e.setVoiceByName, "espeak_SetVoiceByName");
    library.take(e.setParameter, "espeak_SetParameter");
    library.take(e.synth, "espeak_Synth");
    if (!library.foundAll()) {
      std::fprintf(stderr, "no voice for reading aloud: libespeak-ng lacks a function\n");
      return std::nullopt;
    }
    return e;
  }
};

// Each run of samples goes out as the library makes it, with where its
// words and sentences start.
int synthesized(short* samples, int count, espeak_EVENT* events) {
  std::vector<std::uint32_t> marks;
  for (espeak_EVENT* e = events; e != nullptr && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
    const auto at =
        static_cast<std::uint32_t>(static_cast<long long>(e->audio_position) * kSampleRate / 1000);
    if (e->type == espeakEVENT_WORD) marks.push_back(at);
    if (e->type == espeakEVENT_SENTENCE || e->type == espeakEVENT_END)
      marks.push_back(at | kSentence);
  }
  // The library never makes more than a run; a longer one goes out in runs.
  std::size_t left = samples == nullptr ? 0 : static_cast<std::size_t>(std::max(count, 0));
  bool first = true;
  do {
    const std::size_t run = std::min<std::size_t>(left, kMaxRunSamples);
    const std::size_t markCount = first ? std::min<std::size_t>(marks.size(), kMaxRunMarks) : 0;
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(run),
                                     static_cast<std::uint32_t>(markCount)};
    if (!writeAll(STDOUT_FILENO, header, sizeof header) ||
        !writeAll(STDOUT_FILENO, samples, run * sizeof(short)) ||
        !writeAll(STDOUT_FILENO, marks.data(), markCount * sizeof(std::uint32_t))) {
      ::_exit(0);  // the lesson went
    }
    if (run > 0) samples += run;
    left -= run;
    first = false;
  } while (left > 0);
  return 0;
}

bool isPipe(int fd) {
  struct stat s {};
  return ::fstat(fd, &s) == 0 && S_ISFIFO(s.st_mode);
}

int notForUse() {
  std::fprintf(stderr,
               "%s reads aloud for the fraction lessons, which start it; it is not for use "
               "by itself.\n",
               kHelperProgram);
  return kNotForUse;
}

}  // namespace

int runVoiceHelper(int argc, char** argv) {
  // The lesson's end is the helper's: it goes when the lesson does. The
  // ending signals end it as they end the lessons; the lesson starts it in a
  // process group of its own, so that a Ctrl+C meant for the lesson reaches
  // the lesson, which then ends it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    ::signal(signal, SIG_DFL);
    sigaddset(&ending, signal);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
  // Only a lesson starts it: with its own process number, and pipes both ways.
  long lesson = 0;
  const std::string_view given = argc == 2 ? argv[1] : "";
  const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), lesson);
  if (given.empty() || error != std::errc{} || end != given.data() + given.size() || lesson <= 1 ||
      !isPipe(STDIN_FILENO) || !isPipe(STDOUT_FILENO))
    return notForUse();
  // The lesson may have gone before the death signal was asked for.
  if (::getppid() != lesson) return 0;

  std::optional<Espeak> espeak = Espeak::load();
  if (!espeak) return kNoLibrary;
  const int rate = espeak->initialize(AUDIO_OUTPUT_SYNCHRONOUS, kRunMilliseconds, nullptr,
                                      espeakINITIALIZE_DONT_EXIT);
  if (rate != kSampleRate) {
    std::fprintf(stderr, "no voice for reading aloud (espeak-ng %s)\n",
                 rate <= 0 ? "did not start" : "has another sample rate");
    return kDidNotStart;
  }
  espeak->setSynthCallback(synthesized);
  if (espeak->setVoiceByName("en-us") != EE_OK && espeak->setVoiceByName("en") != EE_OK) {
    std::fprintf(stderr, "no voice for reading aloud: espeak-ng has no English voice\n");
    return kNoEnglishVoice;
  }
  if (!writeAll(STDOUT_FILENO, kReady, sizeof kReady)) return 0;
  std::string text;
  for (;;) {
    std::uint32_t length = 0;
    std::uint8_t pace = 0;
    if (!readAll(STDIN_FILENO, &length, sizeof length) || !readAll(STDIN_FILENO, &pace, 1))
      return 0;
    // Bounded before anything is taken in: no lesson says more, or another pace.
    if (length > kMaxSpokenBytes || pace > kFastPace) {
      std::fprintf(stderr, "%s: a request of %lu bytes at pace %u is none a lesson makes\n",
                   kHelperProgram, static_cast<unsigned long>(length), static_cast<unsigned>(pace));
      return kNotForUse;
    }
    text.assign(length, '\0');
    if (!readAll(STDIN_FILENO, text.data(), length)) return 0;
    espeak->setParameter(espeakRATE, kWordsAMinute[pace], 0);
    espeak->synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                  nullptr);
    const std::uint32_t done[2] = {kTextEnd, 0};
    if (!writeAll(STDOUT_FILENO, done, sizeof done)) return 0;
  }
}

}  // namespace platform
