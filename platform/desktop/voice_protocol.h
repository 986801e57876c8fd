// What the lessons and their voice helper (fractions-voice, an executable of
// its own beside them) say to each other through its standard input and
// output. The helper runs the voice's library, so that damaged voice files
// can crash it, never a lesson.
//
// To the helper: a text, as its length (32 bits, at most kMaxSpokenBytes),
// its pace (one byte: a Pace) and its UTF-8 bytes. From it: kReady once the
// voice files are read, then for each text its runs of samples, each as a
// header of two 32-bit counts (samples, marks), the mono 16-bit samples and
// the marks (where words start, and with kSentence where sentences do, in
// samples from the text's start), and at the end a header of kTextEnd and 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::voice {

inline constexpr const char* kHelperProgram = "fractions-voice";
inline constexpr int kSampleRate = 22050;
// Samples come in runs of this many milliseconds: short, so that the first
// words are heard soon after the text is given.
inline constexpr int kRunMilliseconds = 50;

// The most a screen can say: 1,000 cells of up to three bytes of UTF-8
// each, with the words for its pictures, many times over. A longer text is
// no reading of a screen; the helper refuses it and ends.
inline constexpr std::size_t kMaxSpokenBytes = 16384;
// The most one run may hold: the library makes kRunMilliseconds at a time,
// and a helper that sends more is not ours, or broken.
inline constexpr std::uint32_t kMaxRunSamples = kSampleRate;
inline constexpr std::uint32_t kMaxRunMarks = 4096;

enum Pace : std::uint8_t { kUsualPace = 0, kSlowPace = 1, kFastPace = 2 };
// Words a minute: the library's own pace (175) is quick for a young reader.
inline constexpr int kWordsAMinute[] = {140, 105, 175};

inline constexpr std::uint32_t kSentence = 0x80000000U;
inline constexpr std::uint32_t kTextEnd = 0xFFFFFFFFU;
inline constexpr char kReady[4] = {'V', 'O', 'I', 'C'};

// How the helper ends before it is ready, for the lesson's words.
enum HelperExit {
  kNotForUse = 2,  // not started by a lesson, or told something no lesson says
  kNoLibrary = 3,
  kDidNotStart = 4,
  kNoEnglishVoice = 5,
};

}  // namespace platform::voice
