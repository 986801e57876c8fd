// The teacher's report for a desktop without a terminal: `fractions
// --report-window`, which the package's "Teacher's report" menu entry runs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace wiring {

// Saves the report of the record file in `dataFolder` as CSV and as PDF in
// `saveIn` (fractions-report-DATE.csv and .pdf, replacing that day's), then
// shows the drill's results in the lessons' window, a page of students at a
// time, with where the files went. Returns the exit code: 0, or 1 when the
// records or the files could not be had (said in the window and on the error
// output, after `said`).
int showReportWindow(const std::filesystem::path& dataFolder, const std::filesystem::path& saveIn,
                     const std::string& said);

}  // namespace wiring
