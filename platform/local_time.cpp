/*
 * Turns an instant into local calendar fields through one helper, which both the clock reading and
 * the text stamps go through, so they agree on zone and daylight saving.
 */
#include "platform/local_time.h"

#include <cstdio>
#include <ctime>

namespace platform {

namespace {

std::tm localFields(TimePoint when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::string formatted(TimePoint when, const char* format) {
  const std::tm local = localFields(when);
  // The longest format here gives 19 characters and the terminating zero, so a longer one must
  // still fit in 32.
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

}  // namespace

LocalTime localTimeAt(TimePoint when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  // std::tm holds whole seconds only, so the part below a second is kept apart and added back
  // below.
  const double fraction =
      std::chrono::duration<double>(when - std::chrono::system_clock::from_time_t(seconds)).count();
  const std::tm local = localFields(when);
  LocalTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  // Clock reading, not time elapsed, on a daylight-saving day: 14:46:40.25 gives 50400 + 2760 +
  // 40.25 = 53200.25.
  t.secondsSinceMidnight = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
  return t;
}

std::string printoutStamp(TimePoint when) { return formatted(when, "%Y-%m-%d_%H-%M-%S"); }

std::string readableStamp(TimePoint when) { return formatted(when, "%Y-%m-%d %H:%M:%S"); }

std::string compactStamp(TimePoint when) { return formatted(when, "%Y%m%d-%H%M%S"); }

std::string compactStampWithMilliseconds(TimePoint when) {
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()) % 1000;
  char text[8];
  // Padded to three digits, so 7 ms gives "-007" and names sort by time.
  std::snprintf(text, sizeof text, "-%03d", static_cast<int>(milliseconds.count()));
  return compactStamp(when) + text;
}

}  // namespace platform
