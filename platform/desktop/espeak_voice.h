// A voice that reads texts aloud with espeak-ng, so that the program never
// waits for it. The library makes the samples in a process of its own, the
// voice helper (fractions-voice, beside the programs; voice_protocol.h):
// damaged voice files can crash it, never the lesson. Here a thread feeds its
// samples to a sink the caller gives (the window's audio device) a little at
// a time, so that a newer text can take over at the end of the sentence
// being heard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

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
  // The voice's thread, its texts and the helper's pipes.
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
