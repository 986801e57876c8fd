// Test tool with two faces, chosen by the name it is started under.
//
// As "badinput_handover PROGRAM [options]" it starts PROGRAM with a crafted
// hand-over through the same private channel the programs use:
//   --name TEXT, --key TEXT, --records TEXT   the identity in the block
//   --cut N         send only the first N bytes of the block
//   --poke AT=BYTE  overwrite byte AT with BYTE (both decimal)
//   --extra N       send N zero bytes after the block
//   --descriptor T  skip the channel and pass T as the descriptor number
//
// As "menu", placed beside a program, it stands in for the launcher: it
// keeps the hand-over it receives as "handed-back.block" in the class folder
// it was handed (FRACTIONS_DATA_FOLDER), so a test can check what came back,
// and ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data_folder.h"
#include "platform/desktop/handover_channel.h"
#include "tests/badinput/crafted_handover.h"
#include "wiring/received_handover.h"

namespace {

int standInForTheLauncher() {
  const platform::ReceivedBytes received = platform::receiveHandOverBytes();
  if (received.arrival != wiring::Arrival::Received) {
    std::fprintf(stderr, "stand-in launcher: %s\n", received.reason.c_str());
    return 3;
  }
  const char* folder = std::getenv(platform::kDataFolderVariable);
  if (folder == nullptr || *folder == '\0') {
    std::fprintf(stderr, "stand-in launcher: no class folder was handed over\n");
    return 5;
  }
  std::ofstream out(std::filesystem::path(folder) / "handed-back.block", std::ios::binary);
  out.write(received.bytes.data(), static_cast<std::streamsize>(received.bytes.size()));
  return out ? 0 : 4;
}

int usage(const char* why) {
  std::fprintf(stderr, "badinput_handover: %s\n", why);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 1) return usage("no program name");
  if (std::filesystem::path(argv[0]).filename() == "menu") return standInForTheLauncher();
  if (argc < 2) return usage("name the program to start");

  badinput::Identity identity;
  std::size_t cut = std::string::npos;
  std::vector<std::pair<std::size_t, char>> pokes;
  std::size_t extra = 0;
  const char* descriptor = nullptr;
  for (int i = 2; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return usage("an option lacks its value");
    const std::string value = argv[++i];
    if (option == "--name") {
      identity.name = value;
    } else if (option == "--key") {
      identity.key = value;
    } else if (option == "--records") {
      identity.recordFile = value;
    } else if (option == "--cut") {
      cut = std::stoul(value);
    } else if (option == "--poke") {
      const std::size_t equals = value.find('=');
      if (equals == std::string::npos) return usage("--poke takes AT=BYTE");
      pokes.emplace_back(std::stoul(value.substr(0, equals)),
                         static_cast<char>(std::stoi(value.substr(equals + 1))));
    } else if (option == "--extra") {
      extra = std::stoul(value);
    } else if (option == "--descriptor") {
      descriptor = argv[i];
    } else {
      return usage("unknown option");
    }
  }

  if (descriptor != nullptr) {
    ::setenv(platform::kHandOverVariable, descriptor, 1);
  } else {
    std::string bytes = kit::encodeHandOver(badinput::craftedHandOver(identity));
    for (const auto& [at, byte] : pokes) {
      if (at >= bytes.size()) return usage("--poke beyond the block");
      bytes[at] = byte;
    }
    if (cut < bytes.size()) bytes.resize(cut);
    bytes.append(extra, '\0');
    std::string error;
    const int fd = platform::writeHandOverFile(bytes, error);
    if (fd < 0) return usage(error.c_str());
    const std::string number = std::to_string(fd);
    ::setenv(platform::kHandOverVariable, number.c_str(), 1);
  }
  std::vector<char*> programArguments{argv[1], nullptr};
  ::execv(argv[1], programArguments.data());
  std::perror("badinput_handover: cannot start the program");
  return 65;
}
