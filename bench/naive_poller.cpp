// The benchmark's yardstick: the same window and device as the programs, but
// waiting the naive way, by asking for a key again and again (SDL_PollEvent
// underneath) without ever sleeping. "p" busy-waits 10 seconds on the clock,
// as a pause that spins would; "q" ends.
#include <cstdio>
#include <optional>
#include <string>

#include "platform/desktop/sdl_device.h"

namespace {

std::string spinForKey(platform::Device& device) {
  for (;;) {
    // A deadline already past: look at the queue and return at once.
    if (std::optional<std::string> key = device.waitKey(0)) return *key;
  }
}

}  // namespace

int main() {
  try {
    platform::SdlDevice device("naive-poller", {}, platform::Paper::Letter);
    platform::Pixels screen{};
    screen.fill(1);
    device.present(screen);
    for (;;) {
      const std::string key = spinForKey(device);
      if (key == "q") return 0;
      if (key == "p") {
        const double end = device.monotonicSeconds() + 10;
        while (device.monotonicSeconds() < end) {
        }
        screen.fill(screen[0] == 1 ? 2 : 1);
        device.present(screen);
      }
    }
  } catch (const platform::DisplayError& error) {
    std::fprintf(stderr, "naive-poller: %s\n", error.what());
  } catch (const platform::ProgramClosed&) {
    return 0;
  }
  return 1;
}
