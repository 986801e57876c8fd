// A Kit on the headless machine, for one program's profile, with a small
// solid picture maker for the block's picture entries.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/kit.h"
#include "kit/shared_block.h"
#include "mixdrill/program.h"
#include "sheetgen/program.h"
#include "tests/machine.h"

namespace kit_test {

struct KitMachine {
  explicit KitMachine(const kit::ProgramProfile& profile) : kit(device, block, profile) {}

  testing_machine::HeadlessDevice device;
  kit::SharedBlock block;
  kit::Kit kit;

  std::string row(int r) const { return testing_machine::rowText(kit, r); }
  // The characters of row r from column c (1-based), n of them.
  std::string cells(int r, int c, std::size_t n) const {
    return row(r).substr(static_cast<std::size_t>(c - 1), n);
  }
  bool screenBlack() const {
    for (auto p : kit.pixels()) {
      if (p != 0) return false;
    }
    return true;
  }
};

// A picture `widthPixels` (a multiple of 8) by `height` in one colour.
template <std::size_t N>
void putSolidPicture(std::array<kit::Words, N>& entry, int widthPixels, int height, int colour) {
  entry.fill(0);
  entry[0] = static_cast<kit::Words>(widthPixels * 2);
  entry[1] = static_cast<kit::Words>(height);
  const auto byte = static_cast<kit::Words>(colour * 0x55);
  const std::size_t words = static_cast<std::size_t>(widthPixels / 8 * height);
  for (std::size_t i = 0; i < words; ++i)
    entry[2 + i] = static_cast<kit::Words>(byte | (byte << 8));
}

}  // namespace kit_test
