// The launcher's wiring: options, the data folder, then the window.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "menu/menu.h"
#include "menu/options.h"
#include "menu/records.h"
#include "platform/handover_channel.h"
#include "platform/program_main.h"

int main(int argc, char** argv) {
  menu::Options options;
  std::string error;
  if (!menu::parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "menu: %s\n%s", error.c_str(), menu::kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(menu::kUsage, stdout);
    return 0;
  }
  // Back from a program, the launcher stays in the folder the program ran in;
  // only a block that arrived whole says that it came back, not a variable
  // that happens to be set.
  platform::ReceivedHandOver received;
  if (!options.report) received = platform::receiveHandOver();
  options.dataFolder =
      menu::dataFolderFor(options, received.arrival == platform::Arrival::Received);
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

  kit::Settings settings;
  settings.paper = options.paper;
  return platform::programMain(
      kit::kMenuProfile, /*mayStartFresh=*/true, settings, std::move(received),
      [](platform::Device& device, kit::HandOver& handOver) -> std::unique_ptr<kit::Kit> {
        return std::make_unique<menu::Menu>(device, handOver.block);
      },
      [](kit::Kit& program) { static_cast<menu::Menu&>(program).run(); });
}
