#include "tests/storm/storm.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "classfiles/records.h"
#include "kit/console.h"
#include "kit/font.h"
#include "kit/kit.h"
#include "kit/program.h"
#include "kit/program_run.h"
#include "kit/shared_block.h"
#include "menu/menu.h"
#include "mixdrill/drill.h"
#include "platform/class_folder.h"
#include "platform/data_folder.h"
#include "platform/desktop/espeak_voice.h"
#include "platform/print_spool.h"
#include "sheetgen/sheet.h"
#include "tests/machine.h"
#include "wiring/programs.h"

namespace storm {

namespace {

using testing_machine::HeadlessDevice;

// No screen of any program may go longer than this without coming back to a
// key wait: the longest run of pauses (a whole demonstration) is well under it.
constexpr double kLongestStretch = 120.0;
// A storm stops at this many faults: the first ones tell the story.
constexpr std::size_t kFaultLimit = 8;
constexpr std::size_t kRecordLength = kit::kRecordLength;

// Thrown from the key feed to end the storm once the focus program has had
// its keys.
struct StormOver {};
// Thrown when an invariant breaks in the middle of a run.
struct StormFault {
  std::string what;
};

// Records of students the storm cannot type: their keys hold characters no
// storm key produces, so the drill must never touch them.
std::string foreignRecord(const std::string& key, const std::string& name,
                          const std::string& digits) {
  std::string record = key;
  record.resize(15, ' ');
  std::string paddedName = name;
  paddedName.resize(7, ' ');
  return record + paddedName + digits;
}

constexpr std::size_t kForeignRecords = 3;

std::vector<std::string> wholeRecords(const std::string& bytes) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at + kRecordLength <= bytes.size(); at += kRecordLength)
    records.push_back(bytes.substr(at, kRecordLength));
  return records;
}

std::string seededRecordFile() {
  // Counts a drill could have left: no more right than tries, a test of ten at most.
  return foreignRecord("#1~", "Ann", "05040302010099880706554433221100") +
         foreignRecord("#2~", "Bo-Ray", "00000000000000001007000000000000") +
         foreignRecord("#3~|long key", "O'Neill", "99999999999999991010999999999999") +
         // The end of a save cut short long ago: no record, to be taken over.
         std::string("#4~    Cut");
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether `text` stands at (row, column) as the console draws text: glyph
// pixels in colour 3, the rest of each cell 0. Cheaper than reading whole rows
// back, which matters at every key wait of a long storm.
bool shows(const kit::Console& console, int row, int column, std::string_view text) {
  const auto& font = kit::font8x8();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const kit::Glyph& glyph = font[static_cast<unsigned char>(text[i])];
    const int left = 8 * (column - 1 + static_cast<int>(i));
    const int top = 8 * (row - 1);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const bool ink = (glyph[static_cast<std::size_t>(y)] >> (7 - x)) & 1;
        if (console.pixel(left + x, top + y) != (ink ? 3 : 0)) return false;
      }
    }
  }
  return true;
}

// The headless machine, watched: a program that goes on pausing without ever
// coming back to a key wait is a hang, found in virtual time.
class StormDevice : public HeadlessDevice {
 public:
  std::optional<std::string> waitKey(double deadline) override {
    if (now - lastKeyTime > kLongestStretch) {
      std::ostringstream message;
      message << "no key wait for " << (now - lastKeyTime) << " s of virtual time";
      throw StormFault{message.str()};
    }
    return HeadlessDevice::waitKey(deadline);
  }
  std::optional<std::string> endPrintJob() override {
    std::optional<std::string> error = HeadlessDevice::endPrintJob();
    if (error) ++refusedJobs;
    return error;
  }
  void speak(std::string_view text, platform::SpeechPace pace) override {
    HeadlessDevice::speak(text, pace);
    if (voice != nullptr) voice->say(std::string(text), pace);
  }
  void stopSpeech() override {
    HeadlessDevice::stopSpeech();
    if (voice != nullptr) voice->stop();
  }
  double lastKeyTime = 0;                  // the virtual time of the last key typed
  int refusedJobs = 0;                     // print jobs the spool could not keep
  platform::EspeakVoice* voice = nullptr;  // the reading-aloud storm's, or none
};

// Every kind of key there is, for noise.
class KeyMaker {
 public:
  explicit KeyMaker(std::uint64_t seed) : random_(seed) {}

  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  double between(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_);
  }

  std::string digit() { return std::string(1, static_cast<char>('0' + below(10))); }
  std::string lower() { return std::string(1, static_cast<char>('a' + below(26))); }
  std::string upper() { return std::string(1, static_cast<char>('A' + below(26))); }
  std::string letter() { return chance(0.5) ? lower() : upper(); }
  std::string digitOf(double value) {
    const int d = static_cast<int>(value);
    return d >= 0 && d <= 9 ? std::string(1, static_cast<char>('0' + d)) : digit();
  }

  // One of the kinds, chosen evenly, so that rare keys are not rare.
  std::string noise(int kind) {
    static constexpr std::string_view kPunctuation = "-'.,;:!?()/+=*\"";
    static constexpr unsigned char kOtherScanCodes[] = {71, 73, 79, 81, 82, 83, 15, 1};
    switch (kind) {
      case 0:
        return digit();
      case 1:
        return lower();
      case 2:
        return upper();
      case 3:
        return " ";
      case 4:
        return testing_machine::kEsc;
      case 5:
        return testing_machine::kEnter;
      case 6:
        return testing_machine::kBackspace;
      case 7:
        return testing_machine::kTab;
      case 8:
        return testing_machine::scanKey(
            std::array<unsigned char, 4>{72, 80, 75, 77}[static_cast<std::size_t>(below(4))]);
      case 9:
        return testing_machine::functionKey(1 + below(10));
      case 10:
        return testing_machine::scanKey(kOtherScanCodes[below(8)]);
      case 11:
        return std::string(1, static_cast<char>(128 + below(127)));  // code page 437 above ASCII
      default:
        return std::string(
            1,
            kPunctuation[static_cast<std::size_t>(below(static_cast<int>(kPunctuation.size())))]);
    }
  }
  static constexpr int kNoiseKinds = 13;
  int noiseKind() { return below(kNoiseKinds); }
  std::string noise() { return noise(noiseKind()); }

  // One key from weighted choices; weights need not add up to anything.
  std::string pick(std::initializer_list<std::pair<double, std::string>> choices) {
    return pickFrom(choices);
  }
  template <typename Choices>
  std::string pickFrom(const Choices& choices) {
    double total = 0;
    for (const auto& choice : choices) total += choice.first;
    double at = between(0, total);
    for (const auto& choice : choices) {
      if (at < choice.first) return choice.second;
      at -= choice.first;
    }
    return choices.begin()->second;
  }

 private:
  std::mt19937_64 random_;
};

std::string describeKey(const std::string& key) {
  std::ostringstream text;
  for (unsigned char c : key) {
    if (c >= 33 && c < 127)
      text << c;
    else
      text << '<' << static_cast<int>(c) << '>';
  }
  return text.str();
}

// The records of the student with `key` and `name` in the record file in
// `folder`, compared as they are stored: cut to their fields and blank-padded.
std::vector<std::string> recordsOf(const std::filesystem::path& folder, const std::string& key,
                                   const std::string& name) {
  const std::string fields = foreignRecord(key, name, "");
  std::vector<std::string> found;
  for (const std::string& record : wholeRecords(fileBytes(folder / platform::kRecordFileName)))
    if (record.compare(0, 22, fields) == 0) found.push_back(record);
  return found;
}

bool helpShown(const kit::Console& console) {
  for (int row = 1; row <= kit::kTextRows; ++row)
    if (shows(console, row, 3, "F1  this help")) return true;
  return false;
}

void checkScreen(const kit::Kit& kit) {
  const kit::Console::OffScreenCounts& counts = kit.offScreen;
  if (counts.cursorClamps == 0 && counts.clippedPixels == 0 && counts.scrolls == 0 &&
      counts.refusedPictures == 0)
    return;
  std::ostringstream what;
  what << "drew outside the screen: " << counts.cursorClamps << " cursor clamps, "
       << counts.clippedPixels << " clipped pixels, " << counts.scrolls << " scrolls, "
       << counts.refusedPictures << " refused pictures";
  throw StormFault{what.str()};
}

// The launcher is the table's first row; the lessons are the rows on its menu.
const std::string& launcherName() { return wiring::programRows().front().name; }

std::vector<std::string> lessonNames() {
  std::vector<std::string> names;
  for (const kit::Lesson& lesson : wiring::lessons()) names.push_back(lesson.program);
  return names;
}

class Storm;

// What the storm knows of one program beyond what holds for every program:
// how to tell its screens apart and what to type at each, and the checks only
// it must pass. One watch lasts the whole storm, so that what it keeps carries
// from run to run. The base is what a program the storm knows nothing of
// gets: no screen told apart, and noise at every key wait.
class Watch {
 public:
  explicit Watch(Storm& storm) : storm_(storm) {}
  virtual ~Watch() = default;
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // A run begins: `program` is made on `device`, not yet started.
  virtual void starting(kit::Kit& /*program*/, StormDevice& /*device*/, bool /*fresh*/) {}
  // The screen at a key wait, by its name in the state table; "" when not told apart.
  virtual std::string state() { return ""; }
  // Checks on coming to `state` from another screen.
  virtual void entered(const std::string& /*state*/) {}
  // The next key at `state`.
  virtual std::string key(const std::string& state);
  // The run came to its end, handed over or not.
  virtual void ended(StormDevice& /*device*/) {}
  // Whether the program may end without handing back to the launcher.
  virtual bool mayEnd() const { return true; }

 protected:
  Storm& storm_;
};

std::unique_ptr<Watch> makeWatch(const std::string& program, Storm& storm);

class Storm {
 public:
  Storm(const StormPlan& plan, std::filesystem::path folder)
      : plan_(plan),
        folder_(std::move(folder)),
        classFolder_(*platform::ClassFolder::open(folder_)),
        keys_(plan.seed),
        launcher_(launcherName()),
        lessons_(lessonNames()) {}

  StormReport run() {
    seeded_ = seededRecordFile();
    std::ofstream(folder_ / platform::kRecordFileName, std::ios::binary) << seeded_;
    before_ = seeded_;

    if (plan_.readAloud) {
      // Each run is heard at once: the storm's time is virtual, and the
      // helper makes samples as fast as it can for whatever text is newest.
      voice_ = std::make_unique<platform::EspeakVoice>(
          [this](std::span<const std::int16_t> samples, bool) { played_ += samples.size(); }, [] {},
          [] { return std::size_t{0}; }, platform::EspeakVoice::Failed{},
          FRACTIONS_VOICE_HELPER_PATH);
    }
    std::string next = launcher_;
    kit::HandOver handOver;
    handOver.settings.speech = plan_.readAloud;
    bool fresh = true;
    double clock = 1000.0;
    try {
      while (report_.faults.size() < kFaultLimit) {
        std::optional<std::pair<std::string, kit::HandOver>> after =
            runOne(next, std::move(handOver), fresh, clock);
        checkRecordFile(next);
        if (after) {
          next = after->first;
          handOver = std::move(after->second);
          fresh = false;
        } else {
          // A program ended: the next session begins at a fresh launcher.
          next = launcher_;
          handOver = kit::HandOver{};
          handOver.settings.speech = plan_.readAloud;
          fresh = true;
        }
      }
    } catch (StormOver&) {
      checkRecordFile(current_);
    }
    report_.virtualSeconds = clock - 1000.0;
    if (voice_) checkVoice();
    return report_;
  }

  // --- What the watches use: all of it about the program that runs ------------

  KeyMaker& keys() { return keys_; }
  bool focused() const { return current_ == plan_.focus; }
  const std::string& focus() const { return plan_.focus; }
  const std::string& launcher() const { return launcher_; }
  const std::vector<std::string>& lessons() const { return lessons_; }
  const std::filesystem::path& folder() const { return folder_; }
  long runs() { return report_.runs[current_]; }

  void fault(const std::string& what, const kit::Console* console) {
    if (report_.faults.size() >= kFaultLimit) return;
    std::ostringstream text;
    text << current_ << ", run " << report_.runs[current_] << ", after " << report_.keys[current_]
         << " keys (last " << describeKey(lastKey_) << "): " << what;
    if (console) text << "\n" << testing_machine::screenText(*console);
    report_.faults.push_back(text.str());
  }

  void reach(const std::string& state) { ++report_.reached[current_ + ": " + state]; }

 private:
  Watch& watchOf(const std::string& program) {
    std::unique_ptr<Watch>& watch = watches_[program];
    if (!watch) watch = makeWatch(program, *this);
    return *watch;
  }

  // The voice read some of it, and never gave up.
  void checkVoice() {
    for (int i = 0; i < 100 && played_ == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    current_ = "the voice";
    if (played_ == 0) fault("nothing was read aloud", nullptr);
    if (std::optional<std::string> trouble = voice_->trouble()) fault(*trouble, nullptr);
    voice_.reset();
  }

  // Runs one program from its start to its hand-over or end. Returns the
  // program handed to with what it was handed, or nothing when it ended.
  std::optional<std::pair<std::string, kit::HandOver>> runOne(const std::string& program,
                                                              kit::HandOver handOver, bool fresh,
                                                              double& clock) {
    current_ = program;
    ++report_.runs[program];
    const kit::SharedBlock given = handOver.block;
    StormDevice device;
    device.folder = &classFolder_;
    device.voice = voice_.get();
    device.now = clock;
    device.lastKeyTime = clock;
    // Made as the mains make it: the names run here are all the table's.
    const kit::ProgramParts parts = wiring::findProgram(program).value();
    std::unique_ptr<kit::Kit> kit = parts.make(device, handOver);
    Watch& watch = watchOf(program);
    watch.starting(*kit, device, fresh);
    if (!fresh) kit->pixels() = handOver.screen;
    previousScreen_.clear();
    bool closed = false;

    device.onIdle = [&](HeadlessDevice& d) {
      checkScreen(*kit);
      if (program == plan_.focus && report_.keys[program] >= plan_.keys) throw StormOver{};
      // Now and then the student closes the window instead of typing.
      if (keys_.chance(0.0005)) {
        closed = true;
        throw platform::ProgramClosed{};
      }
      // F1's help stands over any screen until a key, which it keeps.
      if (helpShown(*kit)) {
        type(d, device, [&] { return keys_.noise(); });
        return;
      }
      const std::string state = watch.state();
      if (state != previousScreen_) {
        if (!state.empty()) reach(state);
        watch.entered(state);
      }
      previousScreen_ = state;
      type(d, device, [&] { return watch.key(state); });
    };

    std::string handedTo;
    bool ended = false;
    try {
      handedTo = kit::runToEnd(*kit, handOver, [&] { parts.start(*kit); });
      ended = true;
    } catch (StormOver&) {
      clock = device.now;
      throw;
    } catch (StormFault& broken) {
      fault(broken.what, kit.get());
    } catch (testing_machine::ScriptEnded&) {
      fault("the key feed ran dry", kit.get());
    } catch (const std::exception& error) {
      fault(std::string("stopped with an error: ") + error.what(), kit.get());
    }
    clock = device.now + 1.0;
    if (!ended) return std::nullopt;
    try {
      checkScreen(*kit);  // the leaving screen, drawn after the last key wait
    } catch (StormFault& broken) {
      fault(broken.what, kit.get());
    }
    watch.ended(device);

    if (closed) {
      if (!handedTo.empty())
        fault("handed over to " + handedTo + " after its window closed", nullptr);
      reach("window closed");
      return std::nullopt;
    }
    const bool isLauncher = program == launcher_;
    if (handedTo.empty()) {
      reach(isLauncher ? "quit" : "end");
      if (!watch.mayEnd()) fault("ended without handing back to the launcher", nullptr);
      return std::nullopt;
    }
    if (device.handedOverTo != handedTo) fault("the device did not start " + handedTo, nullptr);
    platform::Result<kit::HandOver> received = kit::decodeHandOver(device.handOverBytes);
    if (!received) {
      fault("handed over a block that does not decode: " + received.reason(), kit.get());
      return std::nullopt;
    }
    // The launcher hands over to its lessons, each lesson back to the launcher.
    std::optional<std::string> target;
    if (isLauncher) {
      if (std::find(lessons_.begin(), lessons_.end(), handedTo) != lessons_.end())
        target = handedTo;
      if (target) reach("start of " + handedTo);
      if (target && received->block.studentNames[1].empty())
        fault("started " + handedTo + " with no student signed in", nullptr);
    } else if (handedTo == launcher_) {
      target = launcher_;
      const bool newStudent = received->block.studentNames[1].empty();
      reach(newStudent ? "hand-over, new student" : "hand-over");
      const std::string changed = changedEntry(given, received->block, program);
      if (!changed.empty()) fault("handed back the block with " + changed + " changed", nullptr);
    }
    if (!target) {
      fault("handed over to an unknown program \"" + handedTo + "\"", nullptr);
      return std::nullopt;
    }
    return std::make_pair(*target, std::move(*received));
  }

  // Types the next keys: mostly one, sometimes a burst typed while the program
  // is still busy, sometimes a run of one kind of noise.
  template <typename Chooser>
  void type(HeadlessDevice& d, StormDevice& device, const Chooser& choose) {
    const double roll = keys_.between(0, 1);
    int count = 1;
    int runKind = -1;
    if (roll < 0.08) {
      count = 2 + keys_.below(6);
    } else if (roll < 0.12) {
      count = 3 + keys_.below(10);
      runKind = keys_.noiseKind();
    }
    double at = d.now;
    for (int i = 0; i < count; ++i) {
      // Sometimes at once, sometimes after the student thinks: keys that come
      // while a pause runs are queued for the next question.
      at += keys_.chance(0.5) ? 0.0 : keys_.between(0.01, i == 0 ? 3.0 : 0.6);
      std::string key =
          runKind >= 0 ? keys_.noise(runKind) : (i == 0 ? choose() : burstKey(choose));
      d.typeAt(at, key);
      lastKey_ = key;
      ++report_.keys[current_];
    }
    device.lastKeyTime = at;
  }
  template <typename Chooser>
  std::string burstKey(const Chooser& choose) {
    return keys_.chance(0.6) ? choose() : keys_.noise();
  }

  // --- The record file ----------------------------------------------------------

  void checkRecordFile(const std::string& after) {
    const std::string bytes = fileBytes(folder_ / platform::kRecordFileName);
    current_ = after;  // faults name the program that last ran
    for (const std::string& broken : recordFileFaults(seeded_, before_, bytes, kForeignRecords))
      fault(broken, nullptr);
    before_ = bytes;
  }

  StormPlan plan_;
  std::atomic<std::size_t> played_{0};  // before the voice, whose thread adds to it
  std::unique_ptr<platform::EspeakVoice> voice_;
  std::filesystem::path folder_;
  platform::ClassFolder classFolder_;
  KeyMaker keys_;
  StormReport report_;
  std::string launcher_;
  std::vector<std::string> lessons_;
  std::map<std::string, std::unique_ptr<Watch>> watches_;
  std::string current_ = launcher_;
  std::string previousScreen_;
  std::string lastKey_;
  std::string seeded_;
  std::string before_;  // the record file at the last check
};

std::string Watch::key(const std::string& /*state*/) { return storm_.keys().noise(); }

// --- The launcher ------------------------------------------------------------

class LauncherWatch : public Watch {
 public:
  using Watch::Watch;

  static std::vector<std::string> states() {
    std::vector<std::string> states = {"start, signed out", "start, back from a program",
                                       "title screen",      "sign-in, name",
                                       "sign-in, key",      "lesson menu",
                                       "progress"};
    for (const std::string& lesson : lessonNames()) states.push_back("start of " + lesson);
    states.insert(states.end(), {"quit", "window closed"});
    return states;
  }

  void starting(kit::Kit& program, StormDevice& /*device*/, bool fresh) override {
    menu_ = &dynamic_cast<menu::Menu&>(program);
    storm_.reach(fresh ? "start, signed out" : "start, back from a program");
  }

  std::string state() override {
    const menu::Menu& m = *menu_;
    if (shows(m, 12, 4, "Welcome to the fraction lessons!")) return "title screen";
    if (shows(m, 12, 4, "Sign in, please."))
      return m.cursorRow() == 18 ? "sign-in, key" : "sign-in, name";
    if (shows(m, 14, 4, "What would you like to do?")) return "lesson menu";
    if (shows(m, 10, 2, "Progress of ")) return "progress";
    return "unknown screen";
  }

  void entered(const std::string& state) override {
    if (state == "progress") checkProgressScreen();
  }

  std::string key(const std::string& state) override {
    const menu::Menu& m = *menu_;
    KeyMaker& keys = storm_.keys();
    if (state == "unknown screen")
      storm_.fault("waits for a key on a screen the storm does not know", &m);
    if (keys.chance(0.15)) return keys.noise();
    const bool leaving = keys.chance(0.2);
    if (state == "title screen") return keys.pick({{8, " "}, {leaving ? 4 : 0.3, "\x1b"}});
    if (state == "progress") return keys.pick({{6, " "}, {3, "\x1b"}});
    if (state == "lesson menu") return lessonMenuKey();
    // A text field: letters mostly, the odd character it may refuse, Enter
    // once something is typed.
    const bool name = state == "sign-in, name";
    // Each field is typed to a length of its own, to the limits and past them.
    if (m.fieldText.empty()) {
      static constexpr std::size_t kLengths[] = {1, 2, 3, 5, 7, 8, 12, 15, 16, 20, 24};
      wantedLength_ = kLengths[keys.below(static_cast<int>(std::size(kLengths)))];
    }
    const double enter = m.fieldText.size() >= wantedLength_ ? 30 : 0.3;
    return keys.pick({{20, keys.letter()},
                      {name ? 1.0 : 6.0, keys.digit()},
                      {1, " "},
                      {0.6, "-"},
                      {0.6, "'"},
                      {0.6, std::string(1, static_cast<char>(128 + keys.below(27)))},
                      {enter, "\r"},
                      {1.5, "\b"},
                      {0.3, "\x1b"}});
  }

 private:
  // The menu's lines are the lessons, then the launcher's own three (the
  // progress, a new student, quit). A storm on a lesson goes there mostly; a
  // storm on the launcher spreads over all, its own lines most.
  std::string lessonMenuKey() {
    const bool onLauncher = storm_.focus() == storm_.launcher();
    std::vector<std::pair<double, std::string>> choices;
    for (const std::string& lesson : storm_.lessons()) {
      const double weight = onLauncher ? 12 : lesson == storm_.focus() ? 85 : 3;
      choices.emplace_back(weight, menu::menuKey(choices.size()));
    }
    for (const double weight :
         onLauncher ? std::array{40.0, 18.0, 18.0} : std::array{4.0, 4.0, 4.0})
      choices.emplace_back(weight, menu::menuKey(choices.size()));
    return storm_.keys().pickFrom(choices);
  }

  // The launcher's progress screen tells the last test that the drill stored.
  void checkProgressScreen() {
    const menu::Menu& m = *menu_;
    const std::vector<std::string> records =
        recordsOf(storm_.folder(), m.block.studentKeys[1], m.block.studentNames[1]);
    std::string expected = "No test yet.";
    if (!records.empty()) {
      const int tries = std::stoi(records[0].substr(38, 2));
      const int right = std::stoi(records[0].substr(40, 2));
      if (tries > 0) {
        const int percent = static_cast<int>(std::floor(100.0 * right / tries + 0.5));
        expected = std::to_string(right) + " right in " + std::to_string(tries) +
                   (tries == 1 ? " try: " : " tries: ") + std::to_string(percent) + "%.";
      }
    }
    if (!shows(m, 13, 4, expected))
      storm_.fault("the progress screen does not show " + expected, &m);
  }

  const menu::Menu* menu_ = nullptr;
  std::size_t wantedLength_ = 1;  // of the text field being typed
};

// --- The drill -----------------------------------------------------------------

class DrillWatch : public Watch {
 public:
  using Watch::Watch;

  static std::vector<std::string> states() {
    return {"start-up",
            "options menu",
            "number of problems",
            "problem loop, option 1",
            "problem loop, option 2",
            "problem loop, option 3",
            "next-action menu",
            "next-action menu after results",
            "hand-over",
            "hand-over, new student",
            "end",
            "window closed"};
  }

  // The drill keeps the student, or empties the name for a new one; the
  // worksheet tables are not its own.
  static std::string changedEntry(const kit::SharedBlock& given, const kit::SharedBlock& back) {
    const bool nameKept = back.studentNames == given.studentNames;
    const bool nameEmptied =
        back.studentNames[0] == given.studentNames[0] && back.studentNames[1].empty();
    if (!nameKept && !nameEmptied) return "the student's name";
    if (back.reducedNumerator != given.reducedNumerator ||
        back.reducedDenominator != given.reducedDenominator ||
        back.multiplier != given.multiplier ||
        back.problemNumeratorExtraDigits != given.problemNumeratorExtraDigits ||
        back.problemDenominatorExtraDigits != given.problemDenominatorExtraDigits ||
        back.answerNumeratorExtraDigits != given.answerNumeratorExtraDigits ||
        back.answerDenominatorExtraDigits != given.answerDenominatorExtraDigits)
      return "the worksheet tables";
    return "";
  }

  void starting(kit::Kit& program, StormDevice& /*device*/, bool /*fresh*/) override {
    drill_ = &dynamic_cast<mixdrill::Drill&>(program);
    storm_.reach("start-up");
  }

  std::string state() override {
    const mixdrill::Drill& d = *drill_;
    if (shows(d, 13, 5, "Which option do you want: "))
      return d.cursorRow() == 19 ? "options menu" : "number of problems";
    if (shows(d, static_cast<int>(d.nextActionRow), 5, "What do you want to do? "))
      return shows(d, 10, 4, "You got") ? "next-action menu after results" : "next-action menu";
    // Under the score's two rows.
    if (shows(d, 13, 2, "The result of this test could not")) return "record fault";
    const int option = static_cast<int>(d.drillOption);
    if (option < 1 || option > 3) return "unknown screen";
    return "problem loop, option " + std::to_string(option);
  }

  void entered(const std::string& state) override {
    if (state == "next-action menu after results") checkStoredResult();
  }

  std::string key(const std::string& state) override {
    const mixdrill::Drill& d = *drill_;
    KeyMaker& keys = storm_.keys();
    if (state == "unknown screen" || state == "record fault")
      storm_.fault("waits for a key on the " + state, &d);
    if (keys.chance(0.12)) return keys.noise();
    const bool focus = storm_.focused();
    if (state == "options menu") return focus ? keys.pick({{1, "1"}, {1.2, "2"}, {1.5, "3"}}) : "1";
    if (state == "number of problems") return focus ? keys.digit() : "2";
    if (state.rfind("next-action menu", 0) == 0) {
      if (focus) return keys.pick({{55, "1"}, {20, "2"}, {12, "3"}, {13, "4"}});
      return keys.pick({{2, "2"}, {1, "3"}});
    }
    if (!focus) return keys.pick({{5, "\x1b"}, {1, " "}, {1, keys.digit()}});
    // A problem: the right digit often, so that sets end with praise and full
    // marks as well as with wrong answers and demonstrations.
    // The question asked: the test says so in answerStep; the practice asks
    // for the wholes on row 22 and for the extra parts on row 20.
    const bool asksWholes = d.drillOption == kit::DrillOption::Test
                                ? d.answerStep == mixdrill::AnswerStep::WholeNumber
                                : d.cursorRow() == 22;
    return keys.pick({{30, keys.digitOf(asksWholes ? d.wholePart : d.extraParts)},
                      {8, keys.digit()},
                      {3, keys.chance(0.5) ? "d" : "D"},
                      {12, " "},
                      {1.2, "\x1b"},
                      {3, keys.chance(0.5) ? "y" : "N"},
                      {2, keys.chance(0.5) ? "n" : "Y"}});
  }

 private:
  // After a test the student's own record holds the counts of the set, and
  // it is the only one: a save that missed it (and appended or wrote
  // elsewhere) is found here.
  void checkStoredResult() {
    const mixdrill::Drill& d = *drill_;
    const std::vector<std::string> records =
        recordsOf(storm_.folder(), d.studentKey, d.studentName);
    auto two = [](int n) { return std::string{char('0' + n / 10 % 10), char('0' + n % 10)}; };
    const std::string expected = two(d.block.progress(3, 1, 1)) + two(d.block.progress(3, 1, 2));
    if (records.size() != 1)
      storm_.fault(
          "the record file holds " + std::to_string(records.size()) + " records of the student",
          &d);
    else if (records[0].substr(38, 4) != expected)
      storm_.fault(
          "the student's record holds " + records[0].substr(38, 4) + " after a test of " + expected,
          &d);
  }

  const mixdrill::Drill* drill_ = nullptr;
};

// --- The worksheet printer --------------------------------------------------------

class SheetWatch : public Watch {
 public:
  using Watch::Watch;

  static std::vector<std::string> states() {
    return {"start screen",     "number of problems", "confirmation", "making a worksheet",
            "printout refused", "hand-over",          "window closed"};
  }

  // The worksheet printer keeps the student, and the title and the counts
  // are the drill's.
  static std::string changedEntry(const kit::SharedBlock& given, const kit::SharedBlock& back) {
    if (back.studentNames != given.studentNames) return "the student's name";
    if (back.titlePicture != given.titlePicture) return "titlePicture";
    if (back.progressTable != given.progressTable) return "progressTable";
    return "";
  }

  void starting(kit::Kit& program, StormDevice& device, bool /*fresh*/) override {
    sheet_ = &dynamic_cast<sheetgen::Sheet&>(program);
    // Most runs print to nowhere (the device keeps the bytes); some keep
    // their jobs as files, and some have a printouts folder that is a
    // file, so that every job fails with a message in the middle of it all.
    const std::filesystem::path& folder = storm_.folder();
    if (storm_.runs() % 4 == 1)
      device.spool =
          std::make_unique<platform::PrintSpool>(folder / "printouts", platform::Paper::A4);
    if (storm_.runs() % 4 == 3) {
      std::ofstream(folder / "printouts-file") << "in the way\n";
      device.spool = std::make_unique<platform::PrintSpool>(folder / "printouts-file",
                                                            platform::Paper::Letter);
    }
  }

  std::string state() override {
    const sheetgen::Sheet& s = *sheet_;
    if (shows(s, 21, 3, "Working on Fraction Worksheet")) return "making a worksheet";
    if (shows(s, 16, 4, "Is this correct? (Y/N) ")) return "confirmation";
    if (shows(s, 13, 4, "How many problems? (3-27) ")) return "number of problems";
    if (shows(s, 12, 4, "This program makes Reducing")) return "start screen";
    return "unknown screen";
  }

  std::string key(const std::string& state) override {
    KeyMaker& keys = storm_.keys();
    if (state == "unknown screen")
      storm_.fault("waits for a key on a screen the storm does not know", nullptr);
    if (keys.chance(0.12)) return keys.noise();
    const bool focus = storm_.focused();
    if (state == "start screen")
      return keys.pick({{focus ? 9.0 : 1.0, " "}, {focus ? 1.0 : 9.0, "\x1b"}});
    if (state == "number of problems") return keys.digit();
    if (state == "confirmation")
      return keys.pick({{5, "y"}, {1, "Y"}, {2, "n"}, {1, "N"}, {1, keys.letter()}});
    return keys.pick({{4, " "}, {1, "\x1b"}});
  }

  void ended(StormDevice& device) override {
    checkPrintJobs(device.printJobs);
    if (device.refusedJobs > 0) storm_.reach("printout refused");
    if (device.spool && device.refusedJobs == 0) checkPrintouts(device.printJobs.size());
  }

  bool mayEnd() const override { return false; }

 private:
  // Each worksheet is one print job: a problems page and an answers page, each
  // ending in a form feed.
  void checkPrintJobs(const std::vector<std::string>& jobs) {
    for (const std::string& job : jobs) {
      const std::size_t problems = job.find("REDUCING FRACTIONS WORKSHEET");
      const std::size_t answers = job.find("ANSWERS");
      if (problems == std::string::npos || answers == std::string::npos || answers < problems ||
          std::count(job.begin(), job.end(), '\x0c') != 2 || job.back() != '\x0c')
        storm_.fault("printed a job that is not one whole worksheet: " + describeKey(job), nullptr);
    }
  }

  // Every job kept as both files; then they go, so that a long storm does not
  // fill the disk.
  void checkPrintouts(std::size_t jobs) {
    const std::filesystem::path printouts = storm_.folder() / "printouts";
    std::size_t printerFiles = 0;
    std::size_t pdfs = 0;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(printouts, failed)) {
      if (entry.path().extension() == ".prn") ++printerFiles;
      if (entry.path().extension() == ".pdf") ++pdfs;
    }
    if (printerFiles != jobs || pdfs != jobs)
      storm_.fault(std::to_string(jobs) + " print jobs kept as " + std::to_string(printerFiles) +
                       " printer files and " + std::to_string(pdfs) + " PDFs",
                   nullptr);
    std::filesystem::remove_all(printouts, failed);
  }

  const sheetgen::Sheet* sheet_ = nullptr;
};

// --- The programs the storm knows, by the table's names ---------------------------

struct Known {
  std::string_view name;
  std::vector<std::string> (*states)();
  std::unique_ptr<Watch> (*watch)(Storm&);
  // What the program may not change besides what no program may; null when
  // that is all.
  std::string (*changedEntry)(const kit::SharedBlock& given, const kit::SharedBlock& back);
};

template <typename W>
std::unique_ptr<Watch> make(Storm& storm) {
  return std::make_unique<W>(storm);
}

constexpr Known kKnown[] = {
    {"menu", LauncherWatch::states, make<LauncherWatch>, nullptr},
    {"mixdrill", DrillWatch::states, make<DrillWatch>, DrillWatch::changedEntry},
    {"sheetgen", SheetWatch::states, make<SheetWatch>, SheetWatch::changedEntry},
};

const Known* known(std::string_view program) {
  for (const Known& k : kKnown)
    if (k.name == program) return &k;
  return nullptr;
}

std::unique_ptr<Watch> makeWatch(const std::string& program, Storm& storm) {
  if (const Known* k = known(program)) return k->watch(storm);
  return std::make_unique<Watch>(storm);
}

}  // namespace

std::vector<std::string> stormedPrograms() {
  std::vector<std::string> names;
  for (const wiring::ProgramRow& row : wiring::programRows().subspan(1)) names.push_back(row.name);
  names.push_back(launcherName());
  return names;
}

std::string changedEntry(const kit::SharedBlock& given, const kit::SharedBlock& back,
                         const std::string& program) {
  // The launcher's pictures and texts, and the student's identity, come back
  // as they went out; each program changes only its own entries.
  if (back.backdropPicture != given.backdropPicture) return "backdropPicture";
  if (back.continuePicture != given.continuePicture) return "continuePicture";
  if (back.leavingPicture != given.leavingPicture) return "leavingPicture";
  if (back.digitPictures != given.digitPictures) return "digitPictures";
  if (back.drillBackdrop != given.drillBackdrop) return "drillBackdrop";
  if (back.optionTitles != given.optionTitles) return "optionTitles";
  if (back.itemLabels != given.itemLabels) return "itemLabels";
  if (back.praisePhrases != given.praisePhrases) return "praisePhrases";
  if (back.nextActionTitles != given.nextActionTitles) return "nextActionTitles";
  if (back.studentKeys != given.studentKeys) return "the student's key";
  if (back.recordFileNames != given.recordFileNames) return "the record file's name";
  for (const std::string& scratch : back.recordScratch)
    if (!scratch.empty()) return "the record scratch left filled";
  if (const Known* k = known(program); k && k->changedEntry) return k->changedEntry(given, back);
  return "";
}

std::vector<std::string> recordFileFaults(const std::string& seeded, const std::string& before,
                                          const std::string& now, std::size_t foreignRecords) {
  std::vector<std::string> faults;
  if (now.size() % kRecordLength != 0 && now != seeded) {
    faults.push_back("the record file is " + std::to_string(now.size()) +
                     " bytes: not whole records");
    return faults;
  }
  const std::vector<std::string> was = wholeRecords(before);
  const std::vector<std::string> records = wholeRecords(now);
  if (records.size() < was.size()) {
    faults.push_back("the record file lost records: " + std::to_string(was.size()) + " before, " +
                     std::to_string(records.size()) + " now");
    return faults;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& record = records[i];
    const auto printable = [](char c) { return static_cast<unsigned char>(c) >= 32 && c != 127; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!std::all_of(record.begin(), record.begin() + 22, printable) ||
        !std::all_of(record.begin() + 22, record.end(), digit))
      faults.push_back("record " + std::to_string(i + 1) + " is malformed: " + record);
    if (i >= was.size()) continue;
    std::string then = was[i];
    std::string changed = record;
    // Not one byte of another student's record may change; of the storm's
    // own, only the drill's counts (bytes 38 to 41).
    if (i >= foreignRecords) {
      then.replace(38, 4, 4, '.');
      changed.replace(38, 4, 4, '.');
    }
    if (then != changed)
      faults.push_back("record " + std::to_string(i + 1) + " changed from " + was[i] + " to " +
                       record);
  }
  return faults;
}

std::vector<std::string> stateTable(const std::string& program) {
  std::vector<std::string> states;
  if (const Known* k = known(program)) {
    states = k->states();
  } else if (program == launcherName()) {
    for (const std::string& lesson : lessonNames()) states.push_back("start of " + lesson);
    states.insert(states.end(), {"quit", "window closed"});
  } else {
    // A lesson the storm knows nothing of must at least hand back.
    states = {"hand-over", "window closed"};
  }
  for (std::string& state : states) state = program + ": " + state;
  return states;
}

StormReport runStorm(const StormPlan& plan, const std::filesystem::path& dataFolder) {
  const std::vector<std::string> programs = stormedPrograms();
  if (std::find(programs.begin(), programs.end(), plan.focus) == programs.end())
    throw std::invalid_argument("no program named " + plan.focus + " in the table");
  return Storm(plan, dataFolder).run();
}

std::string summary(const StormPlan& plan, const StormReport& report) {
  std::ostringstream text;
  text << "storm on " << plan.focus << ", seed " << plan.seed << ": " << report.virtualSeconds
       << " s of virtual time\n";
  for (const wiring::ProgramRow& row : wiring::programRows()) {
    const auto keys = report.keys.find(row.name);
    if (keys == report.keys.end()) continue;
    text << "  " << row.name << ": " << keys->second << " keys in " << report.runs.at(row.name)
         << " runs\n";
  }
  for (const std::string& state : stateTable(plan.focus)) {
    const auto found = report.reached.find(state);
    text << "  " << state << ": " << (found == report.reached.end() ? 0 : found->second) << "\n";
  }
  for (const std::string& fault : report.faults) text << "FAULT " << fault << "\n";
  return text.str();
}

}  // namespace storm
