// The local time, from the C library's: the machine's zone on the desktop, the
// browser's in the page. The console's clock reads it, and every name and
// line that carries a time is written by one of the texts below, so that the
// same instant reads the same in each.
#pragma once

#include <chrono>
#include <string>

#include "platform/device.h"

namespace platform {

using TimePoint = std::chrono::system_clock::time_point;

// The wall clock as the console reads it.
LocalTime localTimeAt(TimePoint when);
inline LocalTime localTimeNow() { return localTimeAt(std::chrono::system_clock::now()); }

// "2024-03-05_14-46-40": a printout's name in the printouts folder.
std::string printoutStamp(TimePoint when);
// "2024-03-05 14:46:40": a time in sent.log and in the teacher's report.
std::string readableStamp(TimePoint when);
// "20240305-144640": a picture of the screen saved from the page.
std::string compactStamp(TimePoint when);
// "20240305-144640-123": a picture of the screen saved on the desktop, to the
// millisecond.
std::string compactStampWithMilliseconds(TimePoint when);

}  // namespace platform
