// The voice helper as the lessons start it, and as anyone else might: its own
// executable, a lesson's process number and pipes both ways, or nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/espeak_voice.h"
#include "platform/desktop/voice_protocol.h"
#include "platform/posix_io.h"
#include "tests/e2e/harness.h"

namespace {

namespace voice = platform::voice;

const char* const kHelper = FRACTIONS_VOICE_HELPER_PATH;

// The helper, started as a lesson starts it (or as told), with its input and
// output on pipes of this test.
struct Helper {
  explicit Helper(std::vector<std::string> arguments = {std::to_string(::getpid())},
                  bool pipes = true) {
    int in[2];
    int out[2];
    int err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    arguments.insert(arguments.begin(), voice::kHelperProgram);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid == 0) {
      if (pipes) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
      } else {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
      }
      ::dup2(err[1], STDERR_FILENO);
      ::execv(kHelper, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    toHelper = in[1];
    fromHelper = out[0];
    errors = err[0];
  }
  ~Helper() {
    if (toHelper >= 0) ::close(toHelper);
    if (pid > 0 && !status) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(fromHelper);
    ::close(errors);
  }

  // Its status once it ended, within `seconds`; nothing if it did not.
  std::optional<int> ended(double seconds = 10) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!status && std::chrono::steady_clock::now() < until) {
      int s = 0;
      if (::waitpid(pid, &s, WNOHANG) == pid) status = s;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
  }
  std::string errorOutput() {
    std::string all;
    char buffer[4096];
    ::fcntl(errors, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(errors, buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    return all;
  }
  bool ready() {
    pollfd wait{fromHelper, POLLIN, 0};
    char greeting[4] = {};
    return ::poll(&wait, 1, 10000) == 1 && platform::readAll(fromHelper, greeting, 4) &&
           std::memcmp(greeting, voice::kReady, 4) == 0;
  }
  bool ask(std::uint32_t length, std::uint8_t pace, const std::string& text = "") {
    return platform::writeAll(toHelper, &length, sizeof length) &&
           platform::writeAll(toHelper, &pace, 1) && platform::writeAll(toHelper, text);
  }

  pid_t pid = -1;
  int toHelper = -1;
  int fromHelper = -1;
  int errors = -1;
  std::optional<int> status;
};

TEST(VoiceHelper, startedByAnythingButALessonSaysWhatItIsForAndEnds) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    bool pipes;
  };
  const std::string lesson = std::to_string(::getpid());
  const Case cases[] = {
      {"no argument", {}, true},
      {"a word", {"--help"}, true},
      {"a number and more", {lesson, "x"}, true},
      {"a number with a tail", {lesson + "x"}, true},
      {"input and output not pipes", {lesson}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Helper helper(c.arguments, c.pipes);
    const std::optional<int> status = helper.ended();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == voice::kNotForUse) << *status;
    EXPECT_NE(helper.errorOutput().find("reads aloud for the fraction lessons"), std::string::npos);
  }
  // Told another process is its lesson, it ends at once and says nothing.
  Helper orphan({std::to_string(::getppid())});
  const std::optional<int> status = orphan.ended();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// No environment makes a program of the lessons into the helper.
TEST(VoiceHelper, noVariableTurnsTheLauncherIntoIt) {
  for (const char* value : {"", "1"}) {
    const e2e::CommandResult result =
        e2e::runCommand({"env", std::string("FRACTIONS_VOICE_HELPER=") + value,
                         (e2e::programFolder() / "menu").string(), "--version"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output.rfind("fractions ", 0), 0U) << result.output;
  }
}

TEST(VoiceHelper, refusesARequestNoLessonMakesBeforeTakingItIn) {
  struct Case {
    std::uint32_t length;
    std::uint8_t pace;
  };
  for (const Case c : {Case{4294967295U, 0}, Case{300000000U, 0},
                       Case{voice::kMaxSpokenBytes + 1, 0}, Case{5, 9}}) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes at pace " + std::to_string(c.pace));
    Helper helper;
    ASSERT_TRUE(helper.ready()) << helper.errorOutput();
    ASSERT_TRUE(helper.ask(c.length, c.pace));
    const std::optional<int> status = helper.ended();
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == voice::kNotForUse) << *status;
    EXPECT_NE(helper.errorOutput().find("none a lesson makes"), std::string::npos);
  }
}

// The three paces the lessons ask for are three lengths of the same text.
TEST(VoiceHelper, eachPaceMakesTheSameTextLongerOrShorter) {
  Helper helper;
  ASSERT_TRUE(helper.ready()) << helper.errorOutput();
  const std::string text = "Thirty-seven divided by six. Six wholes of six parts.";
  const auto samplesAt = [&](std::uint8_t pace) {
    std::size_t samples = 0;
    EXPECT_TRUE(helper.ask(static_cast<std::uint32_t>(text.size()), pace, text));
    for (;;) {
      std::uint32_t header[2];
      if (!platform::readAll(helper.fromHelper, header, sizeof header)) {
        ADD_FAILURE() << "the helper went";
        break;
      }
      if (header[0] == voice::kTextEnd) break;
      std::vector<std::int16_t> run(header[0]);
      std::vector<std::uint32_t> marks(header[1]);
      if (!platform::readAll(helper.fromHelper, run.data(), run.size() * 2) ||
          !platform::readAll(helper.fromHelper, marks.data(), marks.size() * 4)) {
        ADD_FAILURE() << "the helper went";
        break;
      }
      samples += run.size();
    }
    return samples;
  };
  const std::size_t usual = samplesAt(voice::kUsualPace);
  const std::size_t slow = samplesAt(voice::kSlowPace);
  const std::size_t fast = samplesAt(voice::kFastPace);
  EXPECT_GT(slow, usual * 11 / 10);
  EXPECT_LT(fast, usual * 9 / 10);
}

TEST(VoiceHelper, endsAtEachEndingSignalWithItsInputStillOpen) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    Helper helper;
    ASSERT_TRUE(helper.ready()) << helper.errorOutput();
    ::kill(helper.pid, signal);
    const std::optional<int> status = helper.ended(5);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
  }
}

// Runs of samples with the words' and sentences' marks, then the text's end;
// the helper then waits for the next text.
TEST(VoiceHelper, aTextComesBackAsRunsOfSamplesAndMarks) {
  Helper helper;
  ASSERT_TRUE(helper.ready()) << helper.errorOutput();
  const std::string text = "(Seven thirds.) Press a key.";
  ASSERT_TRUE(helper.ask(static_cast<std::uint32_t>(text.size()), voice::kSlowPace, text));
  std::size_t samples = 0;
  std::size_t words = 0;
  std::size_t sentences = 0;
  std::size_t runsWithoutMarks = 0;
  for (;;) {
    std::uint32_t header[2];
    ASSERT_TRUE(platform::readAll(helper.fromHelper, header, sizeof header));
    if (header[0] == voice::kTextEnd) break;
    ASSERT_LE(header[0], voice::kMaxRunSamples);
    std::vector<std::int16_t> run(header[0]);
    std::vector<std::uint32_t> marks(header[1]);
    ASSERT_TRUE(platform::readAll(helper.fromHelper, run.data(), run.size() * 2));
    ASSERT_TRUE(platform::readAll(helper.fromHelper, marks.data(), marks.size() * 4));
    samples += run.size();
    if (marks.empty()) ++runsWithoutMarks;
    for (std::uint32_t mark : marks) ++((mark & voice::kSentence) != 0 ? sentences : words);
  }
  EXPECT_GT(samples, static_cast<std::size_t>(voice::kSampleRate));
  EXPECT_GE(words, 5U);
  EXPECT_GE(sentences, 2U);
  EXPECT_GT(runsWithoutMarks, 0U) << "the case the voice must copy nothing for";
  EXPECT_FALSE(helper.ended(0.2).has_value()) << "it waits for the next text";
}

// The lesson's side against the helper: every sample of a text reaches the
// sink, the runs without marks too, and the helper goes with the voice.
TEST(VoiceHelper, theVoicePlaysWhatTheHelperMakes) {
  std::mutex lock;
  std::size_t played = 0;
  int firsts = 0;
  std::optional<std::string> failed;
  {
    platform::EspeakVoice voice(
        [&](std::span<const std::int16_t> samples, bool first) {
          const std::lock_guard<std::mutex> guard(lock);
          played += samples.size();
          firsts += first ? 1 : 0;
        },
        [] {}, [] { return std::size_t{0}; },
        [&](const std::string& why) {
          const std::lock_guard<std::mutex> guard(lock);
          failed = why;
        },
        kHelper);
    // A text that opens with a bracket: its first run has no word marks.
    voice.say("(Seven thirds.) Press a key to go on.", platform::SpeechPace::Usual);
    for (int i = 0; i < 200; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::lock_guard<std::mutex> guard(lock);
      if (played > voice::kSampleRate) break;
    }
    EXPECT_FALSE(voice.trouble().has_value()) << *voice.trouble();
  }
  EXPECT_FALSE(failed.has_value()) << *failed;
  EXPECT_GT(played, static_cast<std::size_t>(voice::kSampleRate));
  EXPECT_EQ(firsts, 1);
}

// A helper that hangs while it makes a text: the voice says so, once, and
// starts a new helper at the next text.
TEST(VoiceHelper, aHelperThatHangsIsSaidAndANewOneStartsAtTheNextText) {
  e2e::TempFolder folder;
  const std::filesystem::path stand = folder.path() / "hanging-voice";
  const std::filesystem::path starts = folder.path() / "starts";
  {
    std::ofstream script(stand);
    script << "#!/bin/sh\necho started >> '" << starts.string()
           << "'\nprintf VOIC\nexec sleep 600\n";
  }
  std::filesystem::permissions(stand, std::filesystem::perms::owner_all);
  std::mutex lock;
  std::vector<std::string> told;
  const auto toldCount = [&] {
    const std::lock_guard<std::mutex> guard(lock);
    return told.size();
  };
  platform::EspeakVoice voice([](std::span<const std::int16_t>, bool) {}, [] {},
                              [] { return std::size_t{0}; },
                              [&](const std::string& why) {
                                const std::lock_guard<std::mutex> guard(lock);
                                told.push_back(why);
                              },
                              stand);
  const auto startsSoFar = [&] {
    std::ifstream in(starts);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  };
  voice.say("Seven thirds.", platform::SpeechPace::Usual);
  for (int i = 0; i < 200 && toldCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(toldCount(), 1U);
  EXPECT_NE(told[0].find("stopped answering"), std::string::npos) << told[0];
  EXPECT_FALSE(voice.trouble().has_value()) << "a hang is not the end of the voice";
  EXPECT_EQ(startsSoFar(), 1);
  voice.say("Press a key.", platform::SpeechPace::Usual);
  for (int i = 0; i < 100 && startsSoFar() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(startsSoFar(), 2) << "no new helper for the next text";
}

// A helper that is gone (killed, or ended by a fault of its own) while the
// lesson still has texts for it: what the lesson writes to it fails, and the
// lesson goes on.
TEST(VoiceHelper, aHelperThatIsGoneEndsNoLessonThatWritesToIt) {
  e2e::TempFolder folder;
  const std::filesystem::path stand = folder.path() / "gone-voice";
  {
    std::ofstream script(stand);
    script << "#!/bin/sh\nprintf VOIC\nexec 0<&-\nexec sleep 600\n";
  }
  std::filesystem::permissions(stand, std::filesystem::perms::owner_all);
  platform::EspeakVoice voice([](std::span<const std::int16_t>, bool) {}, [] {},
                              [] { return std::size_t{0}; }, [](const std::string&) {}, stand);
  const std::string text(70000, 'a');  // more than a pipe holds, so the write meets the closed end
  for (int i = 0; i < 3; ++i) {
    voice.say(text, platform::SpeechPace::Usual);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Reaching here is the test: a broken pipe's signal would have ended this
  // process, as it ended a lesson.
  SUCCEED();
}

}  // namespace
