// The launcher's wiring: options, the data folder, then the window.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kit/sound_options.h"
#include "menu/menu.h"
#include "menu/options.h"
#include "menu/records.h"
#include "platform/handover_channel.h"
#include "platform/program_main.h"

int main(int argc, char** argv) {
  menu::Options options;
  std::string error;
  kit::Settings settings;
  std::vector<const char*> otherArguments{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (!kit::takeSoundOption(argv[i], settings)) otherArguments.push_back(argv[i]);
  }
  if (!menu::parseOptions(static_cast<int>(otherArguments.size()), otherArguments.data(), options,
                          error)) {
    std::fprintf(stderr, "menu: %s\n%s%s", error.c_str(), menu::kUsage, kit::kSoundOptionsUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(menu::kUsage, stdout);
    std::fputs(kit::kSoundOptionsUsage, stdout);
    return 0;
  }
  // Back from a program, the launcher stays in the folder the program ran in.
  if (options.dataFolder.empty() && !options.report && platform::handOverWaiting())
    options.dataFolder = std::filesystem::current_path();
  if (options.dataFolder.empty()) options.dataFolder = menu::defaultDataFolder();
  if (options.dataFolder.empty()) {
    std::fprintf(stderr, "menu: no home folder to keep the data in; give --data DIR\n");
    return 2;
  }
  if (options.report) return menu::printReport(options.dataFolder, options.csv);

  std::error_code failed;
  std::filesystem::create_directories(options.dataFolder, failed);
  if (!failed) std::filesystem::current_path(options.dataFolder, failed);
  if (failed) {
    std::fprintf(stderr, "menu: cannot use the data folder %s: %s\n", options.dataFolder.c_str(),
                 failed.message().c_str());
    return 1;
  }

  settings.paper = options.paper;
  return platform::programMain(
      kit::kMenuProfile, /*mayStartFresh=*/true, settings,
      [](platform::Device& device, kit::HandOver& handOver) -> std::unique_ptr<kit::Kit> {
        return std::make_unique<menu::Menu>(device, handOver.block);
      },
      [](kit::Kit& program) { static_cast<menu::Menu&>(program).run(); });
}
