#include "platform/desktop/quiet_sound_system.h"

#include <dlfcn.h>

#include <cstdlib>

namespace platform {

namespace {

// ALSA's error handler, as alsa/error.h declares it: variadic, like printf.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler handler);

extern "C" void alsaSaysNothing(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quietSoundSystemMessages() {
  if (const char* verbose = std::getenv(kVerboseVariable); verbose != nullptr && *verbose != '\0')
    return;
  // The library SDL loads for its ALSA driver: the same one, so its handler
  // is ours. It stays loaded, and the handler with it.
  void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (alsa == nullptr) return;
  if (auto set = reinterpret_cast<SetAlsaErrorHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
    set(&alsaSaysNothing);
}

}  // namespace platform
