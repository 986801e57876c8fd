// The device under the server's consoles: no screen, keys, sound or printer.
// The server uses a console for the class folder's record file, journal and
// user.dat only, so that a
// browser pupil's result goes to the disk through the very calls, locks and
// checks a desktop drill's does.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/class_folder.h"
#include "platform/device.h"

namespace server {

class ServerDevice final : public platform::Device {
 public:
  explicit ServerDevice(platform::ClassFolder& folder) : folder_(folder) {}
  platform::ClassFolder* classFolder() override { return &folder_; }
  void present(const platform::Pixels& /*pixels*/) override {}
  // Nothing ever waits for a key here: a console that asked is a mistake.
  std::optional<std::string> waitKey(double /*deadline*/) override {
    throw platform::ProgramClosed{};
  }
  void beep() override {}
  void printBytes(std::string_view /*bytes*/) override {}
  std::optional<std::string> endPrintJob() override { return {}; }
  double monotonicSeconds() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  platform::LocalTime localTime() override { return {}; }
  platform::WindowPlace windowPlace() override { return {}; }
  void startProgram(const std::string& /*program*/, const std::string& /*bytes*/) override {}

 private:
  platform::ClassFolder& folder_;
};

}  // namespace server
