// The names of what the programs keep in the data folder, for every backend
// and program that reads or writes them.
#pragma once

namespace platform {

// The record of jobs sent to a printer, one line each in printouts/ (local
// time, queue, CUPS job id, separated by tabs), for the teacher's report.
inline constexpr const char* kSentLogName = "sent.log";

}  // namespace platform
