// The names of what the programs keep in the data folder, for every backend
// and program that reads or writes them.
#pragma once

namespace platform {

// The data folder in the browser's module: the programs run in it, and the
// page keeps what it holds in the browser's store.
inline constexpr const char* kBrowserDataFolder = "/data";

// The class's records, which the launcher names in each hand-over; relative,
// since every program runs in the data folder.
inline constexpr const char* kRecordFileName = "students.rec";

// The drill's last student, a text file it writes at the end of each test.
inline constexpr const char* kUserFileName = "user.dat";

// Where each printed job is kept, as printer bytes (and a PDF on the desktop).
inline constexpr const char* kPrintoutsFolder = "printouts";

// Where the desktop keeps the pictures of the screen that Print Screen takes.
inline constexpr const char* kScreenshotsFolder = "screenshots";

// The record of jobs sent to a printer, one line each in printouts/ (local
// time, queue, CUPS job id, separated by tabs), for the teacher's report.
inline constexpr const char* kSentLogName = "sent.log";

}  // namespace platform
