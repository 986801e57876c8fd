// A voice that reads texts aloud with espeak-ng, on a thread of its own, so
// that the program never waits for it. The samples go to a sink the caller
// gives (the window's audio device); nothing of the audio library is seen here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace platform {

class EspeakVoice {
 public:
  // `play` takes each run of mono 16-bit samples at kSampleRate as it is made;
  // `silence` drops whatever was given to `play` and not yet heard. Both are
  // called with the voice's lock held, so no sample of a stopped text is
  // played after stop() returns. `failed`, if given, is told once, on the
  // voice's thread, when there is no voice to read with, in words for the
  // screen.
  using Play = std::function<void(std::span<const std::int16_t>)>;
  using Silence = std::function<void()>;
  using Failed = std::function<void(const std::string&)>;
  static constexpr int kSampleRate = 22050;

  EspeakVoice(Play play, Silence silence, Failed failed = {});
  ~EspeakVoice();  // stops and waits for the thread
  EspeakVoice(const EspeakVoice&) = delete;
  EspeakVoice& operator=(const EspeakVoice&) = delete;

  // Reads `text` after the texts before it. Returns at once.
  void say(std::string text, bool slow);
  // Ends the text being read and forgets those waiting. Returns at once.
  void stop();

 private:
  struct Job {
    std::string text;
    bool slow;
  };
  void run();
  static int synthesized(short* samples, int count, void* events);

  Play play_;
  Silence silence_;
  Failed failed_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  unsigned generation_ = 0;  // bumped by stop(): samples of an older text are dropped
  unsigned speaking_ = 0;    // the generation of the text being made
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace platform
