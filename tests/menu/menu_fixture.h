// Runs the launcher on the headless machine on a temporary class folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "kit/program_run.h"
#include "kit/shared_block.h"
#include "menu/menu.h"
#include "platform/class_folder.h"
#include "tests/machine.h"
#include "wiring/programs.h"

namespace menu_testing {

// One 54-byte record: key and name padded, 32 progress digits.
inline std::string record(std::string key, std::string name, std::string digits) {
  key.resize(15, ' ');
  name.resize(7, ' ');
  return key + name + digits;
}

// The drill's slot (3,1) holding `tries` and `right`, every other group 0.
inline std::string drillDigits(int tries, int right) {
  auto two = [](int n) { return std::string{char('0' + n / 10 % 10), char('0' + n % 10)}; };
  return std::string(16, '0') + two(tries) + two(right) + std::string(12, '0');
}

class InDataFolder : public ::testing::Test {
 protected:
  void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  // `name` in the class folder.
  std::string inFolder(const std::string& name) const { return (folder_ / name).string(); }

  testing_machine::TempFolder temp_;
  std::filesystem::path folder_ = temp_.path();
  platform::ClassFolder classFolder_ = *platform::ClassFolder::open(folder_);
};

// The launcher with a scripted keyboard; `run` plays the script to its end
// (or to a hand-over or the end of the program).
class MenuRun : public InDataFolder {
 protected:
  MenuRun() { device.folder = &classFolder_; }
  void run() {
    try {
      handedTo = kit::runToEnd(launcher, handOver, [&] { launcher.run(); });
      finished = true;
    } catch (testing_machine::ScriptEnded&) {
    }
  }
  std::string row(int r) { return testing_machine::rowText(launcher, r); }
  std::string screen() { return testing_machine::screenText(launcher); }
  platform::Result<kit::HandOver> handedOver() { return kit::decodeHandOver(device.handOverBytes); }

  testing_machine::HeadlessDevice device;
  kit::HandOver handOver;
  menu::Menu launcher{device, handOver.block, wiring::lessons()};
  std::string handedTo;
  bool finished = false;  // the program handed over or ended (not the script)
};

}  // namespace menu_testing
