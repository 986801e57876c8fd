// The class folder the server works in, found by its path. A technician may
// remove the folder and make it again (put back from a backup, a share
// mounted again): the server would stand on in the removed one, where no
// file can be made and none is found, so every call that reaches the
// records first makes sure it stands in the folder the path names now.
#pragma once

#include <filesystem>
#include <string>

namespace server {

// Makes the class folder at `path` when it is missing and goes into it, for
// the server's life; "" or why not.
std::string enterClassFolder(const std::filesystem::path& path);

// "" when the current folder is the class folder its path names, gone into
// again (and said in the log) when the folder there was made anew; else why
// the class cannot be reached now, for the client. Never an empty class:
// a folder that is not there is a folder not reached.
std::string reachClassFolder();

}  // namespace server
