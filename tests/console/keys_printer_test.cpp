/*
 * Checks how the console handles keys, print jobs, the clock, random numbers and the end of a
 * program, against a device whose time and typing are scripted. Keys are queued on the device
 * before the console waits, and a wait with none left throws ScriptEnded instead of hanging.
 * Printed text gathers in an open job that the next key wait or the shutdown ends. When the
 * printer refuses the job, that same wait first shows a message and takes a key of its own, so
 * those tests script one key more.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/console.h"
#include "tests/machine.h"

namespace {

using testing_machine::HeadlessDevice;
using testing_machine::rowText;

class ConsoleKeys : public ::testing::Test {
 protected:
  // Declared before the console, which is built on it and so must be destroyed first.
  HeadlessDevice device;
  kit::Console console{device};
};

TEST_F(ConsoleKeys, pollKey_returnsEmptyAtOnceWhenNothingIsTyped) {
  const double before = device.now;
  // A key five seconds ahead shows that polling neither sees the future nor moves the clock to
  // reach it.
  device.typeAt(before + 5, "x");
  EXPECT_EQ(console.pollKey(), "");
  EXPECT_EQ(device.now, before);
}

TEST_F(ConsoleKeys, waitUntil_keepsKeysTypedMeanwhileInOrder) {
  const double start = device.now;
  device.type("a");
  device.typeAt(start + 0.5, "b");
  device.typeAt(start + 1.5, testing_machine::arrowUp());
  device.typeAt(start + 3.0, "late");
  console.showText("shown while waiting");
  // Three keys fall due before the two seconds are up; the one at 3.0 must stay with the device.
  console.waitUntil(start + 2.0);
  EXPECT_DOUBLE_EQ(device.now, start + 2.0);
  EXPECT_EQ(device.lastPresented, console.pixels());
  EXPECT_EQ(console.pollKey(), "a");
  EXPECT_EQ(console.waitKey(), "b");
  EXPECT_EQ(console.pollKey(), testing_machine::arrowUp());
  EXPECT_EQ(console.pollKey(), "");  // "late" is not typed yet
  EXPECT_EQ(console.waitKey(), "late");
}

TEST_F(ConsoleKeys, waitKey_presentsAChangedScreenBeforeBlocking) {
  console.showText("Hi");
  device.type("q");
  EXPECT_EQ(console.waitKey(), "q");
  EXPECT_EQ(device.presents, 1);
  EXPECT_EQ(device.lastPresented, console.pixels());
  device.type("r");
  console.waitKey();
  EXPECT_EQ(device.presents, 1);  // nothing changed since
}

TEST_F(ConsoleKeys, waitKey_endsTheScriptWhenNoKeyIsLeft) {
  EXPECT_THROW(console.waitKey(), testing_machine::ScriptEnded);
}

TEST_F(ConsoleKeys, printJob_isEndedAtTheNextKeyWaitWithItsBytes) {
  console.printText("AB");
  console.printLine("C");
  console.printNumber(5);
  console.printNumber(-2.5f);
  console.printSpaces(3);
  console.printFormatted("##", 7);
  console.printFormatted("##", 12);
  EXPECT_TRUE(device.printJobs.empty());
  device.type("k");
  console.waitKey();
  ASSERT_EQ(device.printJobs.size(), 1u);
  // The bytes are "ABC", the line end, " 5 " and "-2.5 ", three spaces, then " 7" and "12" in
  // two-wide fields. The five blanks before 7 are thus one after the number, three asked for and
  // one of padding.
  EXPECT_EQ(device.printJobs[0], "ABC\r\n 5 -2.5     712");
  device.type("k");
  console.waitKey();
  EXPECT_EQ(device.printJobs.size(), 1u);  // no empty job for a wait without printing
}

TEST_F(ConsoleKeys, shutDown_endsAnOpenPrintJob) {
  console.printLine("last");
  console.shutDown();
  ASSERT_EQ(device.printJobs.size(), 1u);
  EXPECT_EQ(device.printJobs[0], "last\r\n");
}

// A printer that refuses every job.
class RefusingPrinter : public HeadlessDevice {
 public:
  std::optional<std::string> endPrintJob() override {
    // The base still records the job, so a test can tell refused from never sent.
    HeadlessDevice::endPrintJob();
    return "PRINTER NOT READY";
  }
};

TEST(ConsolePrinterError, isShownBeepedAndWaitedOnThenTheScreenComesBack) {
  RefusingPrinter device;
  kit::Console console(device);
  console.moveCursor(24, 1);
  console.showText("under the message");
  // Parks the cursor away from the message, so that its return to 3,7 can be told from a cursor
  // left behind on row 24.
  console.moveCursor(3, 7);
  const platform::Pixels before = console.pixels();
  console.printLine("x");
  device.type("1");  // taken by the message
  device.type("2");
  EXPECT_EQ(console.waitKey(), "2");
  EXPECT_EQ(device.beeps.size(), 1u);
  EXPECT_EQ(console.pixels(), before);
  EXPECT_EQ(console.cursorRow(), 3);
  EXPECT_EQ(console.cursorColumn(), 7);
  EXPECT_EQ(device.lastPresented, before);
}

TEST(ConsolePrinterError, messageIsPresentedWhileItWaits) {
  RefusingPrinter device;
  kit::Console console(device);
  console.printLine("x");
  std::string seen;
  device.onIdle = [&](HeadlessDevice& d) {
    // Answers the message once. The second idle call adds no key, so the wait for the program's
    // own key ends the script.
    if (!seen.empty()) return;
    kit::Console reader(d);
    // A second console over the presented pixels reads what the user sees, not what is merely
    // drawn.
    reader.pixels() = d.lastPresented;
    seen = rowText(reader, 24);
    d.type("k");
  };
  EXPECT_THROW(console.waitKey(), testing_machine::ScriptEnded);
  EXPECT_EQ(seen.substr(0, 17), "PRINTER NOT READY");
}

TEST(ConsolePrinterError, windowClosedDuringShutDownIsNotAnError) {
  class ClosingPrinter : public RefusingPrinter {
   public:
    // Closing the window while the refusal message waits for its key; shutDown must absorb the
    // exception.
    std::optional<std::string> waitKey(double) override { throw platform::ProgramClosed{}; }
  };
  ClosingPrinter device;
  kit::Console console(device);
  console.printLine("x");
  EXPECT_NO_THROW(console.shutDown());
}

TEST(ConsoleClock, clockAndDateComeFromTheWallClock) {
  HeadlessDevice device;
  device.wallStart = {2027, 3, 4, 3600.25};
  kit::Console console(device);
  EXPECT_DOUBLE_EQ(console.clockSeconds(), 3600.25);
  EXPECT_EQ(console.todayText(), "03-04-2027");
}

TEST(ConsoleRandom, staysInUnitIntervalAndRepeatsForTheSameSeed) {
  HeadlessDevice device;
  kit::Console first(device);
  kit::Console second(device);
  first.seedRandom(-1234.5);
  second.seedRandom(-1234.5);
  std::set<float> distinct;
  double sum = 0;
  for (int i = 0; i < 10000; ++i) {
    float a = first.randomUnit();
    ASSERT_EQ(a, second.randomUnit());
    ASSERT_GE(a, 0.0f);
    ASSERT_LT(a, 1.0f);
    distinct.insert(a);
    sum += a;
  }
  // A few repeats among 10000 floats are expected by chance, so up to one in a hundred is let
  // pass.
  EXPECT_GT(distinct.size(), 9900u);
  // The mean of 10000 uniform draws strays by about 0.003, so 0.02 leaves ample room.
  EXPECT_NEAR(sum / 10000, 0.5, 0.02);
  second.seedRandom(-1234.0);
  EXPECT_NE(first.randomUnit(), second.randomUnit());
}

TEST(ConsoleRandom, scriptedValuesComeFirst) {
  HeadlessDevice device;
  kit::Console console(device);
  console.scriptedRandom = {0.25f, 0.75f};
  EXPECT_EQ(console.randomUnit(), 0.25f);
  EXPECT_EQ(console.randomUnit(), 0.75f);
  EXPECT_TRUE(console.scriptedRandom.empty());
  float next = console.randomUnit();
  EXPECT_TRUE(next >= 0.0f && next < 1.0f);
}

TEST(ConsolePrograms, runProgramAndEndProgramUnwind) {
  HeadlessDevice device;
  kit::Console console(device);
  try {
    console.runProgram("menu");
    // Reached only if runProgram returns, which it must not: control leaves by the exception.
    FAIL();
  } catch (const kit::HandOverRequested& request) {
    EXPECT_EQ(request.program, "menu");
  }
  EXPECT_THROW(console.endProgram(), kit::ProgramEnded);
}

}  // namespace
