/*
 * Sends a hand-over to the current process itself and checks what comes out at the other end. The
 * sender writes the bytes to a descriptor and puts its number in an environment variable;
 * receiveHandOver reads both and reports Received, Absent or Damaged. That variable is shared by
 * the whole process, so the fixture unsets it after each test. The SiblingProgram tests at the end
 * cover finding a neighbouring program by name and need none of this.
 */
#include "platform/desktop/handover_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "wiring/program_main.h"
#include "wiring/received_handover.h"

namespace {

using platform::Arrival;

class HandOverChannel : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv(platform::kHandOverVariable); }

  static void pass(int fd) { ::setenv(platform::kHandOverVariable, std::to_string(fd).c_str(), 1); }

  // On failure the test is marked as failed but runs on with the negative descriptor, since
  // EXPECT_GE does not stop it.
  static int fileWith(std::string_view bytes) {
    std::string error;
    int fd = platform::writeHandOverFile(bytes, error);
    EXPECT_GE(fd, 0) << error;
    return fd;
  }

  // F_GETFD only reads the descriptor's flags, so asking changes nothing.
  static bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

  // The values are picked to show lost or shifted data: the first and the last element of the
  // screen, a negative number, and 2.5, which a float holds exactly and so compares equal after
  // the trip.
  static kit::HandOver sample() {
    kit::HandOver handOver;
    handOver.block.studentNames[1] = "ANNA";
    handOver.block.progress(4, 5, 5) = -7;
    handOver.block.reducedNumerator[30] = 2.5f;
    handOver.screen[0] = 3;
    handOver.screen[handOver.screen.size() - 1] = 2;
    handOver.place = {40, 50, 960, 600, true};
    handOver.settings.paper = "a4";
    return handOver;
  }
};

TEST_F(HandOverChannel, roundTripCarriesEveryPartAndLeavesNothingBehind) {
  kit::HandOver sent = sample();
  int fd = fileWith(kit::encodeHandOver(sent));
  pass(fd);

  wiring::ReceivedHandOver received = wiring::receiveHandOver();
  ASSERT_EQ(received.arrival, Arrival::Received) << received.reason;
  const kit::HandOver& got = *received.handOver;
  EXPECT_EQ(got.block, sent.block);
  EXPECT_EQ(got.screen, sent.screen);
  EXPECT_EQ(got.place.x, 40);
  EXPECT_EQ(got.place.height, 600);
  EXPECT_TRUE(got.place.fullScreen);
  EXPECT_EQ(got.settings, sent.settings);
  // Nothing for a later program to pick up by accident.
  EXPECT_EQ(std::getenv(platform::kHandOverVariable), nullptr);
  // This has to come before anything else opens a file, because the system gives out the lowest
  // free number and could reuse this one.
  EXPECT_FALSE(isOpen(fd));
}

TEST_F(HandOverChannel, fileIsPrivateAndSurvivesExec) {
  int fd = fileWith("bytes");
  struct stat info {};
  ASSERT_EQ(::fstat(fd, &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_nlink, 0u) << "the hand-over must have no name in any folder";
  // With FD_CLOEXEC set, exec would close the descriptor and the number in the variable would lead
  // the next program nowhere.
  EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
}

TEST_F(HandOverChannel, missingHandOverIsAbsent) {
  wiring::ReceivedHandOver received = wiring::receiveHandOver();
  EXPECT_EQ(received.arrival, Arrival::Absent);
  EXPECT_FALSE(received.handOver);
  EXPECT_FALSE(received.reason.empty());
}

TEST_F(HandOverChannel, refusesDescriptorsThatAreNotAHandOver) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // dup takes a free number and close gives it back, so this one is well formed but not open.
  int closed = ::dup(pipeEnds[0]);
  ::close(closed);
  for (std::string text :
       {std::string("x"), std::string("12abc"), std::string(""), std::string("-1"),
        std::string("0"), std::string("2"), std::to_string(closed), std::to_string(pipeEnds[0])}) {
    ::setenv(platform::kHandOverVariable, text.c_str(), 1);
    wiring::ReceivedHandOver received = wiring::receiveHandOver();
    EXPECT_EQ(received.arrival, Arrival::Damaged) << '"' << text << '"';
    EXPECT_FALSE(received.handOver);
    EXPECT_EQ(std::getenv(platform::kHandOverVariable), nullptr);
  }
  // A descriptor the program did not make is not closed behind its owner's back.
  EXPECT_TRUE(isOpen(pipeEnds[0]));
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST_F(HandOverChannel, refusesDamagedBytes) {
  std::string good = kit::encodeHandOver(sample());
  std::string flipped = good;
  // XOR with a non-zero value is sure to change the byte, so this copy keeps its full length and
  // differs in one place.
  flipped[0] = static_cast<char>(flipped[0] ^ 0x55);
  for (const std::string& bytes :
       {std::string(), std::string("garbage"), good.substr(0, good.size() / 2),
        good.substr(0, good.size() - 1), flipped}) {
    pass(fileWith(bytes));
    wiring::ReceivedHandOver received = wiring::receiveHandOver();
    EXPECT_EQ(received.arrival, Arrival::Damaged) << bytes.size() << " bytes";
    EXPECT_FALSE(received.handOver);
    EXPECT_FALSE(received.reason.empty());
  }
}

TEST(SiblingProgram, refusesNamesThatCouldLeaveTheFolder) {
  for (const char* name : {"", "../menu", "/bin/sh", "a/b", ".", "menu "}) {
    std::string error;
    EXPECT_FALSE(platform::siblingProgram(name, error)) << '"' << name << '"';
    EXPECT_FALSE(error.empty());
  }
}

TEST(SiblingProgram, missingSiblingIsAnErrorNamingIt) {
  std::string error;
  EXPECT_FALSE(platform::siblingProgram("no_such_program", error));
  EXPECT_NE(error.find("no_such_program"), std::string::npos) << error;
}

}  // namespace
