// Any bytes as a hand-over block. Decoding must never crash; and whatever it
// accepts has exactly one byte form, so encoding the decoded value gives the
// input back, and that decodes again to the same value. The comparison is of
// bytes, not of values, because a float table may carry a NaN.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kit/shared_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto decoded = kit::decodeHandOver(bytes, error);
  if (!decoded) {
    if (error.empty()) {
      std::fprintf(stderr, "refused without a reason\n");
      std::abort();
    }
    return 0;
  }
  if (!error.empty()) {
    std::fprintf(stderr, "accepted with an error: %s\n", error.c_str());
    std::abort();
  }

  const std::string again = kit::encodeHandOver(*decoded);
  if (again != bytes) {
    std::fprintf(stderr, "re-encoding changed the bytes\n");
    std::abort();
  }
  const auto redecoded = kit::decodeHandOver(again, error);
  if (!redecoded || kit::encodeHandOver(*redecoded) != again) {
    std::fprintf(stderr, "the re-encoded block does not decode to the same value: %s\n",
                 error.c_str());
    std::abort();
  }
  return 0;
}
