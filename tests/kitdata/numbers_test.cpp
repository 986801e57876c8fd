/*
 * Pins down the number rules of the console: rounding to 16 bits, writing a float as text and
 * reading a number from text. Each test runs a table or list of values through one function and
 * compares exactly, without a tolerance; the last one joins writing and reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "kit/console.h"

namespace {

// A half goes to the even neighbour, so 2.5 gives 2 but 3.5 gives 4; other values go to the
// nearest whole number.
TEST(RoundToInt16, roundsHalvesToEven) {
  const struct {
    double value;
    std::int16_t expected;
  } cases[] = {
      {0.5, 0},    {1.5, 2},   {2.5, 2},  {3.5, 4},   {-0.5, 0},
      {-1.5, -2},  {-2.5, -2}, {0.49, 0}, {0.51, 1},  {2.4999, 2},
      {-2.51, -3}, {7.0, 7},   {-0.0, 0}, {40.5, 40}, {32766.5, 32766},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kit::roundToInt16(c.value), c.expected) << c.value;
  }
}

TEST(RoundToInt16, saturatesAtTheEndsOfTheRangeAndGivesZeroForNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(kit::roundToInt16(32767.4), 32767);
  // Rounding to even would give 32768, one past the range, so the result is held at 32767.
  EXPECT_EQ(kit::roundToInt16(32767.5), 32767);
  EXPECT_EQ(kit::roundToInt16(1e12), 32767);
  EXPECT_EQ(kit::roundToInt16(inf), 32767);
  EXPECT_EQ(kit::roundToInt16(-32768.5), -32768);
  EXPECT_EQ(kit::roundToInt16(-1e12), -32768);
  EXPECT_EQ(kit::roundToInt16(-inf), -32768);
  // NaN fails every ordered comparison, so limits alone do not settle it.
  EXPECT_EQ(kit::roundToInt16(std::nan("")), 0);
}

TEST(NumberText, blankOrMinusInFrontAndNoPointForWholeNumbers) {
  // Seven significant digits are kept. 9999999 still fits, while 1e7 needs eight and switches to
  // an exponent. 2.9999999f is already 3 as a float. Negative zero gets a blank, not a minus.
  const struct {
    float value;
    const char* expected;
  } cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {7.0f, " 7"},
      {-7.0f, "-7"},
      {100.0f, " 100"},
      {9999999.0f, " 9999999"},
      {0.5f, " .5"},
      {-0.25f, "-.25"},
      {2.5f, " 2.5"},
      {200.0f / 3.0f, " 66.66666"},
      {2.0f / 3.0f, " .6666667"},
      {1.0f / 3.0f, " .3333333"},
      {0.001f, " .001"},
      {2.9999999f, " 3"},
      {1e7f, " 1E+07"},
      {123456789.0f, " 1.234568E+08"},
      {1.5e-9f, " 1.5E-09"},
      {-0.00000012f, "-1.2E-07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kit::numberText(c.value), c.expected) << c.value;
  }
}

TEST(NumberValue, skipsLeadingBlanksAndStopsAtTheFirstCharacterThatCannotContinue) {
  // A tab is not a blank here, and a blank after the sign ends the number. Exponents are not read,
  // so "1e5" gives 1.
  const struct {
    const char* text;
    float expected;
  } cases[] = {
      {"", 0.0f},    {"   ", 0.0f},   {"abc", 0.0f},   {"-", 0.0f},   {".", 0.0f},
      {"-.", 0.0f},  {"7", 7.0f},     {"  42", 42.0f}, {"07", 7.0f},  {"-3", -3.0f},
      {"+3", 3.0f},  {" .5", 0.5f},   {"2.75", 2.75f}, {"5.", 5.0f},  {"12ab", 12.0f},
      {"1 2", 1.0f}, {"1.2.3", 1.2f}, {"- 3", 0.0f},   {"3-4", 3.0f}, {"1e5", 1.0f},
      {"0A", 0.0f},  {"A0", 0.0f},    {"\t5", 0.0f},   {"99", 99.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kit::numberValue(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(NumberValue, givesAFiniteValueForTooManyDigits) {
  // Sixty nines exceed the float range, yet the result is the largest float and not infinity; the
  // tiny value below becomes 0.
  EXPECT_EQ(kit::numberValue(std::string(60, '9')), std::numeric_limits<float>::max());
  EXPECT_EQ(kit::numberValue("-" + std::string(60, '9')), -std::numeric_limits<float>::max());
  EXPECT_EQ(kit::numberValue("." + std::string(60, '0') + "1"), 0.0f);
}

TEST(NumberValue, readsBackWhatNumberTextWrites) {
  // These values are all written without an exponent; " 1E+07" would be read back as 1.
  for (float value : {0.0f, 5.0f, -12.0f, 0.5f, -0.25f, 66.66667f, 1234.5f}) {
    EXPECT_EQ(kit::numberValue(kit::numberText(value)), value) << value;
  }
}

}  // namespace
