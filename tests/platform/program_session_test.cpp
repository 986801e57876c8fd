#include "wiring/program_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "classfiles/records.h"
#include "platform/data_folder.h"
#include "sheetgen/program.h"
#include "tests/lesson_menu.h"
#include "tests/machine.h"
#include "tests/menu/menu_fixture.h"
#include "wiring/programs.h"

namespace {

using platform::Arrival;
using testing_machine::HeadlessDevice;

TEST(ChooseStart, takesAWholeHandOverAndStartsOnlyTheLauncherWithout) {
  kit::Settings fresh;
  fresh.paper = "a4";
  kit::HandOver sent;
  sent.block.studentNames[1] = "Sam";
  struct Case {
    const char* what;
    Arrival arrival;
    bool mayStartFresh;
    bool starts;
    bool fresh;
  };
  // mayStartFresh matters only when no whole hand-over came: a received one is used even by a
  // program that may start fresh.
  const Case cases[] = {
      {"received, launcher", Arrival::Received, true, true, false},
      {"received, program", Arrival::Received, false, true, false},
      {"absent, launcher", Arrival::Absent, true, true, true},
      {"damaged, launcher", Arrival::Damaged, true, true, true},
      {"absent, program", Arrival::Absent, false, false, false},
      {"damaged, program", Arrival::Damaged, false, false, false},
  };
  for (const Case& c : cases) {
    wiring::ReceivedHandOver received;
    received.arrival = c.arrival;
    // Without an arrival handOver stays empty, so chooseStart has nothing to fall back on but the
    // fresh settings.
    if (c.arrival == Arrival::Received) received.handOver = sent;
    const std::optional<wiring::Starting> starting =
        wiring::chooseStart(received, c.mayStartFresh, fresh);
    // Has to stop the test on a mismatch, because the checks below read through the optional.
    ASSERT_EQ(starting.has_value(), c.starts) << c.what;
    if (!starting) continue;
    EXPECT_EQ(starting->fresh, c.fresh) << c.what;
    EXPECT_EQ(starting->handOver.block.studentNames[1], c.fresh ? "" : "Sam") << c.what;
    // sent never sets a paper, so letter is the default it carries. An a4 here would mean that the
    // fresh settings had leaked into a received hand-over.
    EXPECT_EQ(starting->handOver.settings.paper, c.fresh ? "a4" : "letter") << c.what;
  }
}

TEST(RunOnDevice, putsTheLastScreenUpOnlyWhenAsked) {
  // A program that ends at once and draws nothing, so a present counted below comes from
  // runOnDevice itself.
  const wiring::ProgramParts ending{&sheetgen::kProfile, false,
                                    [](platform::Device& device, kit::HandOver& handOver) {
                                      return std::make_unique<kit::Kit>(device, handOver.block,
                                                                        sheetgen::kProfile);
                                    },
                                    [](kit::Kit& program) { program.endProgram(); }};
  for (bool presentLastScreen : {true, false}) {
    HeadlessDevice device;
    kit::HandOver handOver;
    handOver.screen[5] = 2;
    const wiring::Finished run = wiring::runOnDevice(device, handOver, presentLastScreen, ending);
    EXPECT_EQ(run.next, "");
    EXPECT_FALSE(device.handedOverTo.has_value());
    EXPECT_EQ(device.presents, presentLastScreen ? 1 : 0);
    if (presentLastScreen) {
      EXPECT_EQ(device.lastPresented, handOver.screen);
    }
    // The program starts from the last screen whether or not it was shown.
    EXPECT_EQ(run.program->pixels(), handOver.screen);
  }
}

// The page's runner in small: the launcher from a fresh block, then the
// program it hands over to, from the bytes alone.
class Lessons : public menu_testing::InDataFolder {};

TEST_F(Lessons, theLauncherHandsTheDrillItsBlockAndScreenThroughTheSharedTable) {
  writeFile(platform::kRecordFileName,
            menu_testing::record("7B", "Sam", menu_testing::drillDigits(10, 8)));
  kit::Settings settings;
  settings.paper = "a4";
  settings.soundOff = true;
  const wiring::ProgramParts launcher = wiring::launcherProgram();
  std::optional<wiring::Starting> starting =
      wiring::chooseStart({}, launcher.mayStartFresh, settings);
  ASSERT_TRUE(starting.has_value());
  HeadlessDevice first;
  first.folder = &classFolder_;
  first.type(" Sam\r7B\r" + lesson_menu::keyFor("Improper fractions drill"));
  const wiring::Finished menuRun =
      wiring::runOnDevice(first, starting->handOver, !starting->fresh, launcher);
  ASSERT_EQ(menuRun.next, "mixdrill");

  const wiring::ReceivedHandOver received =
      wiring::checkHandOver({Arrival::Received, first.handOverBytes, ""});
  ASSERT_EQ(received.arrival, Arrival::Received) << received.reason;
  const wiring::ProgramParts drill = *wiring::findProgram("mixdrill");
  starting = wiring::chooseStart(received, drill.mayStartFresh, {});
  ASSERT_TRUE(starting.has_value());
  EXPECT_FALSE(starting->fresh);
  EXPECT_EQ(starting->handOver.block.studentNames[1], "Sam");
  EXPECT_EQ(starting->handOver.settings.paper, "a4");
  EXPECT_TRUE(starting->handOver.settings.soundOff);
  EXPECT_EQ(starting->handOver.screen, menuRun.program->pixels());

  HeadlessDevice second;
  second.folder = &classFolder_;
  try {
    wiring::runOnDevice(second, starting->handOver, true, drill);
  } catch (testing_machine::ScriptEnded&) {
  }
  EXPECT_FALSE(second.soundOn);
  EXPECT_NE(testing_machine::rowText(second.lastPresented, 13).find("Which option"),
            std::string::npos);
}

TEST(CheckHandOver, saysWhatIsDamaged) {
  kit::HandOver handOver;
  std::string bytes = kit::encodeHandOver(handOver);
  bytes.resize(bytes.size() / 2);
  const wiring::ReceivedHandOver received = wiring::checkHandOver({Arrival::Received, bytes, ""});
  EXPECT_EQ(received.arrival, Arrival::Damaged);
  EXPECT_FALSE(received.handOver.has_value());
  // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
  // rest of the reason open.
  EXPECT_EQ(received.reason.rfind("the hand-over is damaged: ", 0), 0u) << received.reason;
}

}  // namespace
