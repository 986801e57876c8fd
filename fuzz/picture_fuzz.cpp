// Pictures with hostile headers at hostile places. The input is
//
//   flags (u8): bit 0 exclusive-or, bit 1 places as raw doubles
//   the place: x, y as i16 each, or as two doubles (NaN, infinities, huge)
//   a capture rectangle: x1, y1, x2, y2 (i16 each) and a buffer size (u16)
//   the rest: the picture's words, header first, low byte first
//
// Beyond not crashing: a picture put twice by exclusive-or leaves the screen
// as it was, and a captured rectangle put back where it came from changes
// nothing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/support.h"
#include "kit/console.h"
#include "tests/machine.h"

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t left() const { return size_ - at_; }
  std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t u16() {
    const std::uint16_t low = u8();
    return static_cast<std::uint16_t>(low | u8() << 8);
  }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  double f64() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t{u8()} << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Whole-screen loops of the target itself are kept out of the coverage
// feedback: they would only slow every run down and guide nothing.
FUZZ_NO_COVERAGE void checkColours(const kit::Console& console) {
  for (std::uint8_t pixel : console.pixels()) {
    if (pixel > 3) fuzzing::fault("a pixel holds a colour above 3");
  }
}

// Every colour in every column and row, so that both modes change something.
FUZZ_NO_COVERAGE platform::Pixels makeBackground() {
  platform::Pixels pixels{};
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 320) % 4);
  }
  return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t flags = in.u8();
  const kit::PutMode mode = (flags & 1) ? kit::PutMode::ExclusiveOr : kit::PutMode::Replace;
  double x, y;
  if (flags & 2) {
    x = in.f64();
    y = in.f64();
  } else {
    x = in.i16();
    y = in.i16();
  }
  const double x1 = in.i16(), y1 = in.i16(), x2 = in.i16(), y2 = in.i16();
  const std::size_t bufferWords = in.u16();

  // Exactly as many words as the input holds, on the heap, so that a read past
  // the end of the picture is caught.
  std::vector<std::uint16_t> picture(in.left() / 2);
  for (std::uint16_t& word : picture) word = in.u16();

  testing_machine::HeadlessDevice device;
  kit::Console console(device);
  static const platform::Pixels background = makeBackground();
  console.pixels() = background;
  const platform::Pixels& before = background;

  console.putPicture(x, y, std::span<const std::uint16_t>(picture), mode);
  checkColours(console);
  if (mode == kit::PutMode::ExclusiveOr) {
    console.putPicture(x, y, std::span<const std::uint16_t>(picture), mode);
    if (console.pixels() != before)
      fuzzing::fault("a picture put twice by exclusive-or left a trace");
  }

  std::vector<std::uint16_t> buffer(bufferWords);
  const platform::Pixels screen = console.pixels();
  if (console.capturePicture(x1, y1, x2, y2, std::span<std::uint16_t>(buffer))) {
    if (console.pixels() != screen) fuzzing::fault("capturing changed the screen");
    console.putPicture(std::min(x1, x2), std::min(y1, y2), buffer, kit::PutMode::Replace);
    if (console.pixels() != screen)
      fuzzing::fault("a captured rectangle put back changed the screen");
  }
  return 0;
}
