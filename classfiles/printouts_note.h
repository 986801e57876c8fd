// The footer of the teacher's report: what became of the worksheets printed
// in the data folder, read from printouts/ and its record of sent jobs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace classfiles {

// One or two lines, each ended: how many worksheets are kept and when the
// last was, and how many went to a printer, the last to which and when.
std::string printoutsFooter(const std::filesystem::path& dataFolder);

// The footer's first line for a store that keeps no file times (the
// browser's): `names` are the kept files' names in printouts/, each named by
// the time it was printed, so the latest name is the last printed. `where`
// says where they are kept. Ended, as the footer's lines are.
std::string keptWorksheetsLine(const std::vector<std::string>& names, std::string_view where);

}  // namespace classfiles
