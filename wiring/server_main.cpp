// The class server's own executable, which `fractions serve` starts, and
// the school's set-up (`fractions school`): it carries none of the window's,
// voice's or printer's libraries, so a school's server keeps only what
// serving needs in memory.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "server/school.h"
#include "server/serve.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "school")
    return server::schoolMain(std::vector<std::string>(argv + 2, argv + argc));
  std::error_code unknown;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", unknown);
  return server::serveMain(std::vector<std::string>(argv + 1, argv + argc),
                           unknown ? std::filesystem::path(argv[0]) : self);
}
