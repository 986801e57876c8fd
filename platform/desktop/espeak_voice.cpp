#include "platform/desktop/espeak_voice.h"

#include <dlfcn.h>
#include <espeak-ng/speak_lib.h>

#include <cstdio>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

namespace {

// Words a minute: the library's own pace (175) is quick for a young reader.
constexpr int kChildPace = 140;
constexpr int kSlowPace = 105;
// Samples come in runs of this many milliseconds: short, so that the first
// words are heard soon after the text is given.
constexpr int kRunMilliseconds = 50;

// The library calls back with no word of whose text it is; there is one
// voice thread in a program, and it sets this while it speaks.
EspeakVoice* speakingVoice = nullptr;

// The voice's library, loaded the first time something is read aloud: it
// brings a whole chain of sound libraries with it, and a program that never
// reads aloud should neither start slower nor be larger for it.
struct Espeak {
  decltype(&espeak_Initialize) initialize = nullptr;
  decltype(&espeak_SetSynthCallback) setSynthCallback = nullptr;
  decltype(&espeak_SetVoiceByName) setVoiceByName = nullptr;
  decltype(&espeak_SetParameter) setParameter = nullptr;
  decltype(&espeak_Synth) synth = nullptr;
  decltype(&espeak_Terminate) terminate = nullptr;

  // Nothing, with the reason on the error output, when the library is not there.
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
    take(e.terminate, "espeak_Terminate");
    if (!found) {
      std::fprintf(stderr, "no voice for reading aloud: libespeak-ng lacks a function\n");
      return std::nullopt;
    }
    return e;  // the library stays loaded for the life of the program
  }
};

}  // namespace

EspeakVoice::EspeakVoice(Play play, Silence silence, Failed failed)
    : play_(std::move(play)),
      silence_(std::move(silence)),
      failed_(std::move(failed)),
      thread_([this] { run(); }) {}

EspeakVoice::~EspeakVoice() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ending_ = true;
    ++generation_;
    jobs_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

void EspeakVoice::say(std::string text, bool slow) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    jobs_.push_back({std::move(text), slow});
  }
  wake_.notify_all();
}

void EspeakVoice::stop() {
  std::lock_guard<std::mutex> guard(lock_);
  ++generation_;
  jobs_.clear();
  silence_();
}

int EspeakVoice::synthesized(short* samples, int count, void* /*events*/) {
  EspeakVoice* voice = speakingVoice;
  if (voice == nullptr) return 0;
  std::lock_guard<std::mutex> guard(voice->lock_);
  // A stopped text: the library is told to give up on it.
  if (voice->speaking_ != voice->generation_) return 1;
  if (samples != nullptr && count > 0) {
    voice->play_(std::span<const std::int16_t>(reinterpret_cast<const std::int16_t*>(samples),
                                               static_cast<std::size_t>(count)));
  }
  return 0;
}

void EspeakVoice::run() {
  std::optional<Espeak> espeak;
  bool ready = false;
  bool tried = false;
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> guard(lock_);
      wake_.wait(guard, [this] { return ending_ || !jobs_.empty(); });
      if (ending_) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      speaking_ = generation_;
    }
    if (!tried) {
      // Loaded on first use, here, so that no program start waits for it.
      tried = true;
      espeak = Espeak::load();
      const int rate = espeak ? espeak->initialize(AUDIO_OUTPUT_SYNCHRONOUS, kRunMilliseconds,
                                                   nullptr, espeakINITIALIZE_DONT_EXIT)
                              : -1;
      ready = rate == kSampleRate;
      if (ready) {
        espeak->setSynthCallback([](short* samples, int count, espeak_EVENT* events) {
          return synthesized(samples, count, events);
        });
        if (espeak->setVoiceByName("en-us") != EE_OK) espeak->setVoiceByName("en");
      } else if (espeak) {
        std::fprintf(stderr, "no voice for reading aloud (espeak-ng %s)\n",
                     rate <= 0 ? "did not start" : "has another sample rate");
      }
      // A student who asked for reading aloud hears nothing: the screen says why.
      if (!ready && failed_)
        failed_(espeak ? "No voice for reading aloud: espeak-ng did not start."
                       : "No voice for reading aloud: espeak-ng is not installed.");
    }
    if (!ready) continue;
    espeak->setParameter(espeakRATE, job.slow ? kSlowPace : kChildPace, 0);
    speakingVoice = this;
    espeak->synth(job.text.c_str(), job.text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_AUTO,
                  nullptr, nullptr);
    speakingVoice = nullptr;
  }
  if (ready) espeak->terminate();
}

}  // namespace platform
