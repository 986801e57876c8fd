// The names of what the programs keep in the data folder, for every backend
// and program that reads or writes them.
#pragma once

#include <fcntl.h>

#include <string>

#include "platform/posix_io.h"

namespace platform {

// The class folder's path, which the launcher hands to every program it
// starts (and to itself, started again) in the environment, as the hand-over
// bytes stay as they are.
inline constexpr const char* kDataFolderVariable = "FRACTIONS_DATA_FOLDER";

// The data folder in the browser's module: every program is handed it (none
// enters it), and the page keeps what it holds in the browser's store.
inline constexpr const char* kBrowserDataFolder = "/data";

// The class's records, which the launcher names in each hand-over; relative
// to the class folder every program is handed.
inline constexpr const char* kRecordFileName = "students.rec";

// Every finished test, a line each, beside the record file (kit/journal.h).
inline constexpr const char* kJournalFileName = "results.log";

// The journal that goes with the record file `recordFile`: in its folder.
inline std::string journalNameFor(const std::string& recordFile) {
  const std::size_t slash = recordFile.rfind('/');
  if (slash == std::string::npos) return kJournalFileName;
  return recordFile.substr(0, slash + 1) + kJournalFileName;
}

// The drill's last student, a text file it writes at the end of each test.
inline constexpr const char* kUserFileName = "user.dat";

// Where each printed job is kept, as printer bytes (and a PDF on the desktop).
inline constexpr const char* kPrintoutsFolder = "printouts";

// Where the desktop keeps the pictures of the screen that Print Screen takes.
inline constexpr const char* kScreenshotsFolder = "screenshots";

// The record of jobs sent to a printer, one line each in printouts/ (local
// time, queue, CUPS job id, separated by tabs), for the teacher's report.
inline constexpr const char* kSentLogName = "sent.log";

// A print job's files are named by the local time it was printed
// ("2026-12-20_09-14-03"); a later job of the same second adds a counter,
// from 2, of three digits ("_002"), so that a listing by name shows the jobs
// in the order they were printed, the first of the second first.
inline constexpr int kPrintoutsPerSecond = 999;
inline std::string printoutName(const std::string& stamp, int nth) {
  if (nth <= 1) return stamp;
  std::string counter = std::to_string(nth);
  if (counter.size() < 3) counter.insert(0, 3 - counter.size(), '0');
  return stamp + "_" + counter;
}

// Removes what a run killed at the wrong moment left aside in the data
// folder (`dataFolder`, a descriptor, or AT_FDCWD for the current folder),
// its printouts and its screenshots: each program that keeps a data folder
// does so once, at its start.
inline void removeStaleAsideFilesOfDataFolder(int dataFolder = AT_FDCWD) {
  for (const char* folder : {".", kPrintoutsFolder, kScreenshotsFolder}) {
    const OwnedFd fd(::openat(dataFolder, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0) removeStaleAsideFiles(fd.get());
  }
}

}  // namespace platform
