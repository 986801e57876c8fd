// The footer of the teacher's report: what became of the worksheets printed
// in the data folder, read from printouts/ and its record of sent jobs.
#pragma once

#include <filesystem>
#include <string>

namespace menu {

// One or two lines, each ended: how many worksheets are kept and when the
// last was, and how many went to a printer, the last to which and when.
std::string printoutsFooter(const std::filesystem::path& dataFolder);

}  // namespace menu
