// The folder a program runs in is its data folder: the launcher enters it and
// each program hands over to the next in it. Deleted under a running program,
// or on a share that went away, it stays gone for that process even once a
// folder of the same path is there again; these find it again by its path.
#pragma once

#include <filesystem>

namespace platform {

// The running folder's path; for one that is gone, the path it had. Empty
// when even that is not known.
std::filesystem::path runningFolderPath();

// Whether the running folder can be reached: at once, or entered again at
// `path` once a folder is there again (then `enteredAgain`: the files this
// process had open there, and whatever failed in them, were of the old one).
bool reachRunningFolder(const std::filesystem::path& path, bool& enteredAgain);

}  // namespace platform
