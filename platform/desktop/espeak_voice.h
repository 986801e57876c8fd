// A voice that reads texts aloud with espeak-ng, so that the program never
// waits for it. The library makes the samples in a process of its own, the
// voice helper (fractions-voice, beside the programs; voice_protocol.h):
// damaged voice files can crash it, never the lesson. Here a thread feeds its
// samples to a sink the caller gives (the window's audio device) a little at
// a time, so that a newer text can take over at the end of the sentence
// being heard.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/device.h"

namespace platform {

// Why the voice files cannot be used, looked at before the library reads
// them, in words for the screen ("No voice: the voice files are missing.");
// nothing when they look whole. `folder` is espeak-ng-data, or "" for where
// the library looks (ESPEAK_DATA_PATH, else the system's).
std::optional<std::string> voiceDataTrouble(const std::string& folder = "");

class EspeakVoice {
 public:
  // `play` takes each run of mono 16-bit samples at kSampleRate, `first` on
  // the first run of a text; `silence` drops whatever was given to `play`
  // and not yet heard; `queued` counts those samples. All three are called
  // with the voice's lock held, so no sample of a stopped text is played
  // after stop() returns. `failed`, if given, is told once, on the voice's
  // thread, when there is no voice to read with, in words for the screen;
  // and each time the helper hangs while it makes a text (it is ended, and
  // a new one starts at the next text).
  using Play = std::function<void(std::span<const std::int16_t>, bool first)>;
  using Silence = std::function<void()>;
  using Queued = std::function<std::size_t()>;
  using Failed = std::function<void(const std::string&)>;
  static constexpr int kSampleRate = 22050;

  // `helper` is the voice helper's executable; "" for the one beside the
  // running program.
  EspeakVoice(Play play, Silence silence, Queued queued, Failed failed = {},
              std::filesystem::path helper = {});
  ~EspeakVoice();  // stops, ends the helper and waits for the thread
  EspeakVoice(const EspeakVoice&) = delete;
  EspeakVoice& operator=(const EspeakVoice&) = delete;

  // Reads `text` instead of whatever waits: the text being heard goes on to
  // the end of its sentence (or of its word, when the sentence is long to go)
  // and stops there. Returns at once. A text longer than a screen can say
  // (voice::kMaxSpokenBytes) is read to its last word within that.
  // `after`: the text being heard, and those given after it and not yet
  // heard, go on whole; `text` follows them.
  void say(std::string text, SpeechPace pace, bool after = false);
  // Ends the text being read and forgets those waiting. Returns at once.
  void stop();
  // Why this voice says nothing, once it knows; nothing while it can speak.
  std::optional<std::string> trouble();

 private:
  struct Text {
    std::vector<std::int16_t> samples;
    std::vector<std::uint32_t> marks;  // where words start (kSentence: sentences), in samples
    bool made = false;                 // the helper sent all of it
    bool dropped = false;              // stopped or replaced: nothing more of it is played
    std::size_t handed = 0;            // samples given to play
    std::size_t end = SIZE_MAX;        // where it stops, when cut short
  };
  struct Job {
    std::string text;
    SpeechPace pace;
  };
  void run();
  bool startHelper();
  void endHelper();
  bool readFromHelper();  // false when the helper went
  void feed();
  void wake();
  void fail(const std::string& why);

  Play play_;
  Silence silence_;
  Queued queued_;
  Failed failed_;
  std::filesystem::path helperPath_;
  std::mutex lock_;
  std::deque<Text> texts_;  // the front is heard; the back may still be made
  std::optional<Job> waiting_;
  bool making_ = false;  // the helper is making the back text
  bool ending_ = false;
  std::optional<std::string> trouble_;
  pid_t helper_ = -1;
  int toHelper_ = -1;
  int fromHelper_ = -1;
  std::vector<char> received_;  // bytes from the helper not yet taken apart
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;
};

}  // namespace platform
