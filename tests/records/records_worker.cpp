// A drill computer for the record file tests: runs the drill's real code on
// the headless machine and takes tests (option 3) for one or more students on
// one record file, each test ending with its counts saved.
//
//   records_worker [--data FOLDER] [--server ADDRESS CLASS CA] FILE ROUNDS TESTS SEED KEY NAME
//                  [KEY NAME ...]
//
// With --server the drill's results go to that class server as a desktop
// lab's do (CLASS and CA "-" for none), its outbox in the class folder;
// each notice for the bottom rows is written as "notice TEXT".
//
// Each round runs, for every student in turn, one drill run of TESTS tests in
// a row (next action 1 between them, 4 at the end). Problem counts and which
// answers are right come from SEED. The worker writes to standard output, in
// single unbuffered writes so that a killed worker leaves only whole lines:
//   "planned KEY|NAME TRIES RIGHT"  before a test's first problem,
//   "saving KEY|NAME TRIES RIGHT"   as it types the key that ends the set,
//   "saved KEY|NAME TRIES RIGHT"    once that test's counts are in the file.
// FILE and the drill's "user.dat" are in FOLDER, or else in the current folder.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kit/program_run.h"
#include "kit/shared_block.h"
#include "mixdrill/drill.h"
#include "platform/class_folder.h"
#include "platform/desktop/class_server_store.h"
#include "tests/machine.h"

namespace {

struct Student {
  std::string key;
  std::string name;
};

void say(const std::string& line) {
  const std::string whole = line + "\n";
  // One write: a kill lands before or after the line, never inside it.
  if (::write(STDOUT_FILENO, whole.data(), whole.size()) < 0) std::_Exit(3);
}

// The drill showed something else where the next-action menu should be.
struct NotSaved {
  std::string screen;
};

// Plays the student through `tests` tests, one key per wait, reading the
// current problem from the drill so that each answer is right or wrong as
// planned.
class Player {
 public:
  Player(mixdrill::Drill& drill, const Student& student, int tests, std::mt19937& random)
      : drill_(drill), student_(student), testsLeft_(tests), random_(random) {}

  std::string nextKey() {
    switch (step_) {
      case Step::Option:
        planTest();
        step_ = Step::Count;
        return "3";
      case Step::Count:
        step_ = Step::Whole;
        problem_ = 0;
        return tries_ == 10 ? "1" : std::to_string(tries_);
      case Step::Whole:
        step_ = Step::Numerator;
        return right(problem_) ? drill_.wholePartText : wrongDigit(drill_.wholePartText);
      case Step::Numerator:
        step_ = right(problem_) ? Step::Continue : Step::ShowMe;
        return right(problem_) ? drill_.extraPartsText : wrongDigit(drill_.extraPartsText);
      case Step::ShowMe:
        step_ = Step::Continue;
        return "n";
      case Step::Continue:
        ++problem_;
        step_ = problem_ < tries_ ? Step::Whole : Step::NextAction;
        // The key that ends the set leads straight to the results and the save.
        if (step_ == Step::NextAction) say("saving " + said());
        return " ";
      case Step::NextAction:
        // The results step has stored the counts before the menu waits here;
        // any other screen is the message that they could not be kept.
        if (testing_machine::rowText(drill_, static_cast<int>(drill_.nextActionRow) + 7)
                .find("Your choice? (1-4)") == std::string::npos) {
          throw NotSaved{testing_machine::screenText(drill_)};
        }
        say("saved " + said());
        --testsLeft_;
        step_ = Step::Option;
        return testsLeft_ > 0 ? "1" : "4";
    }
    return "4";
  }

 private:
  enum class Step { Option, Count, Whole, Numerator, ShowMe, Continue, NextAction };

  void planTest() {
    tries_ = std::uniform_int_distribution<int>(2, 10)(random_);
    rightCount_ = std::uniform_int_distribution<int>(0, tries_)(random_);
    say("planned " + said());
  }
  // The student and the counts of the set, as the lines of the output give them.
  std::string said() const {
    return student_.key + "|" + student_.name + " " + std::to_string(tries_) + " " +
           std::to_string(rightCount_);
  }
  // The first rightCount_ problems of the set are answered right.
  bool right(int problem) const { return problem < rightCount_; }
  static std::string wrongDigit(const std::string& rightDigit) {
    return rightDigit == "9" ? "0" : std::string(1, static_cast<char>(rightDigit.at(0) + 1));
  }

  mixdrill::Drill& drill_;
  const Student& student_;
  int testsLeft_;
  std::mt19937& random_;
  Step step_ = Step::Option;
  int tries_ = 0;
  int rightCount_ = 0;
  int problem_ = 0;
};

// The class server a desktop lab's drills save through, when given.
std::optional<platform::ClassServer> classServer;

// The headless machine with its files kept as a lab with a class server
// keeps them; its notices said, not shown, so that the keys stay the drill's.
class ServerDevice : public testing_machine::HeadlessDevice {
 public:
  explicit ServerDevice(platform::ClassFolder* held) {
    folder = held;
    if (classServer)
      store_ = std::make_unique<platform::ClassServerStore>(
          *classServer, [](const std::string& text) { say("notice " + text); },
          held != nullptr ? held->fd() : AT_FDCWD);
  }
  platform::FileStore& files() override {
    return store_ ? *store_ : testing_machine::HeadlessDevice::files();
  }

 private:
  std::unique_ptr<platform::ClassServerStore> store_;
};

void runTests(platform::ClassFolder* folder, const std::string& file, const Student& student,
              int tests, std::mt19937& random) {
  ServerDevice device(folder);
  device.files().studentSignedIn(student.key, student.name);
  kit::HandOver handOver;
  handOver.block.studentNames[1] = student.name;
  handOver.block.studentKeys[1] = student.key;
  handOver.block.recordFileNames[1] = file;
  mixdrill::Drill drill(device, handOver.block);
  Player player(drill, student, tests, random);
  device.onIdle = [&player](testing_machine::HeadlessDevice& d) { d.typeKey(player.nextKey()); };
  const std::string next = kit::runToEnd(drill, handOver, [&drill] { drill.startDrill(); });
  if (!next.empty()) throw NotSaved{"(handed over to \"" + next + "\")"};
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<platform::ClassFolder> folder;
  if (argc > 2 && std::string(argv[1]) == "--data") {
    platform::Result<platform::ClassFolder> opened = platform::ClassFolder::open(argv[2]);
    if (!opened) {
      std::cerr << "records_worker: " << argv[2] << ": " << opened.reason() << '\n';
      return 66;
    }
    folder.emplace(std::move(*opened));
    argc -= 2;
    argv += 2;
  }
  if (argc > 4 && std::string(argv[1]) == "--server") {
    const auto given = [](const char* text) { return std::string(text) == "-" ? "" : text; };
    classServer = platform::ClassServer{argv[2], given(argv[3]), given(argv[4])};
    argv[4] = argv[0];
    argv += 4;
    argc -= 4;
  }
  if (argc < 7 || (argc - 5) % 2 != 0) {
    std::cerr << "usage: records_worker [--data FOLDER] [--server ADDRESS CLASS CA] FILE ROUNDS "
                 "TESTS SEED KEY NAME [KEY NAME ...]\n";
    return 64;
  }
  const std::string file = argv[1];
  const int rounds = std::atoi(argv[2]);
  const int tests = std::atoi(argv[3]);
  std::mt19937 random(static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)));
  std::vector<Student> students;
  for (int i = 5; i + 1 < argc; i += 2) students.push_back({argv[i], argv[i + 1]});
  try {
    for (int round = 0; round < rounds; ++round) {
      for (const Student& student : students)
        runTests(folder ? &*folder : nullptr, file, student, tests, random);
    }
  } catch (const NotSaved& fault) {
    std::cerr << "records_worker: the counts were not saved; the screen shows:\n"
              << fault.screen << '\n';
    return 2;
  }
  return 0;
}
