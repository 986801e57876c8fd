#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets the C library's zone for the life of the object and puts the earlier
// one back, so that the texts do not depend on the machine's.
class Zone {
 public:
  explicit Zone(const char* zone) {
    if (const char* earlier = std::getenv("TZ")) earlier_ = earlier;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~Zone() {
    if (earlier_) {
      ::setenv("TZ", earlier_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

 private:
  std::optional<std::string> earlier_;
};

platform::TimePoint at(std::time_t seconds, int milliseconds) {
  return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(milliseconds);
}

// Printout names, sent.log lines and screenshot names are read back by the
// teacher's report, by tests and by people sorting files: each text must stay
// as it is, byte for byte, in the local time of the zone.
TEST(LocalTimeTexts, writeEachFormatInTheLocalZone) {
  struct Case {
    const char* zone;
    std::time_t seconds;
    int milliseconds;
    const char* printout;
    const char* readable;
    const char* compact;
    const char* compactWithMilliseconds;
  };
  const Case cases[] = {
      {"UTC0", 1709650000, 123,  //
       "2024-03-05_14-46-40", "2024-03-05 14:46:40", "20240305-144640", "20240305-144640-123"},
      // Behind UTC into the year before: every field falls back, and each is
      // padded to its width.
      {"EST5", 946688461, 7,  //
       "1999-12-31_20-01-01", "1999-12-31 20:01:01", "19991231-200101", "19991231-200101-007"},
      // Ahead of UTC into the year after.
      {"<+14>-14", 1704067199, 999,  //
       "2024-01-01_13-59-59", "2024-01-01 13:59:59", "20240101-135959", "20240101-135959-999"},
      // Either side of the change to summer time.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846799, 0,  //
       "2024-03-31_01-59-59", "2024-03-31 01:59:59", "20240331-015959", "20240331-015959-000"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846800, 500,  //
       "2024-03-31_03-00-00", "2024-03-31 03:00:00", "20240331-030000", "20240331-030000-500"},
  };
  for (const Case& c : cases) {
    const Zone zone(c.zone);
    const platform::TimePoint when = at(c.seconds, c.milliseconds);
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
    EXPECT_EQ(platform::printoutStamp(when), c.printout);
    EXPECT_EQ(platform::readableStamp(when), c.readable);
    EXPECT_EQ(platform::compactStamp(when), c.compact);
    EXPECT_EQ(platform::compactStampWithMilliseconds(when), c.compactWithMilliseconds);
  }
}

TEST(LocalTimeTexts, theConsoleClockReadsTheSameLocalTime) {
  const Zone zone("<+14>-14");
  const platform::LocalTime t = platform::localTimeAt(at(1704067199, 250));
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_DOUBLE_EQ(t.secondsSinceMidnight, 13 * 3600 + 59 * 60 + 59.25);
}

}  // namespace
