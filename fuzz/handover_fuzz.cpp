// Any bytes as a hand-over block. Decoding must never crash; and whatever it
// accepts has exactly one byte form, so encoding the decoded value gives the
// input back, and that decodes again to the same value. The comparison is of
// bytes, not of values, because a float table may carry a NaN.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "kit/shared_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto decoded = kit::decodeHandOver(bytes);
  if (!decoded) {
    if (decoded.reason().empty()) fuzzing::fault("refused without a reason");
    return 0;
  }

  const std::string again = kit::encodeHandOver(*decoded);
  if (again != bytes) fuzzing::fault("re-encoding changed the bytes");
  const auto redecoded = kit::decodeHandOver(again);
  if (!redecoded || kit::encodeHandOver(*redecoded) != again) {
    fuzzing::fault("the re-encoded block does not decode to the same value");
  }
  return 0;
}
