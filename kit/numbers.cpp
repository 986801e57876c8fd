#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "kit/console.h"

namespace kit {

std::int16_t roundToInt16(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLow = std::numeric_limits<std::int16_t>::min();
  constexpr double kHigh = std::numeric_limits<std::int16_t>::max();
  if (value <= kLow) return std::numeric_limits<std::int16_t>::min();
  if (value >= kHigh) return std::numeric_limits<std::int16_t>::max();
  // Done by hand rather than with nearbyint so a changed floating-point
  // rounding mode cannot move a row or an index.
  double whole = std::floor(value);
  const double rest = value - whole;
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return static_cast<std::int16_t>(whole);
}

namespace {

// At most this many significant digits, as a single-precision value holds.
constexpr int kSignificantDigits = 7;

// "1.234567E+07": the mantissa without trailing zeros, a signed two-digit exponent.
std::string exponentForm(const std::string& digits, int exponent) {
  std::string text(1, digits[0]);
  if (digits.size() > 1) text += "." + digits.substr(1);
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return text + tail;
}

}  // namespace

std::string numberText(float value) {
  if (std::isnan(value)) return " NaN";
  std::string text = value < 0 ? "-" : " ";
  if (std::isinf(value)) return text + "INF";
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude == 0.0) return " 0";

  // The shortest decimal of at most seven significant digits, as
  // "d.dddddde±x" split into its digits and its decimal exponent.
  char scientific[32];
  std::snprintf(scientific, sizeof scientific, "%.*e", kSignificantDigits - 1, magnitude);
  std::string digits;
  const char* p = scientific;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  const int exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int count = static_cast<int>(digits.size());

  if (exponent >= 0) {
    const int wholeDigits = exponent + 1;
    if (wholeDigits > kSignificantDigits) return text + exponentForm(digits, exponent);
    if (count <= wholeDigits) return text + digits + std::string(wholeDigits - count, '0');
    return text + digits.substr(0, wholeDigits) + "." + digits.substr(wholeDigits);
  }
  // Below one there is no leading zero: 0.5 is " .5".
  const int leadingZeros = -exponent - 1;
  if (leadingZeros + count > kSignificantDigits) return text + exponentForm(digits, exponent);
  return text + "." + std::string(leadingZeros, '0') + digits;
}

float numberValue(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const std::size_t start = at;
  bool anyDigit = false;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    ++at;
    anyDigit = true;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      ++at;
      anyDigit = true;
    }
  }
  if (!anyDigit) return 0.0f;

  float magnitude = 0.0f;
  const char* first = text.data() + start;
  const char* last = text.data() + at;
#if defined(__cpp_lib_to_chars)
  const bool outOfRange = std::from_chars(first, last, magnitude, std::chars_format::fixed).ec ==
                          std::errc::result_out_of_range;
#else
  // A standard library without floating-point from_chars (the browser
  // build's): the C library's conversion of the same digits, correctly
  // rounded too.
  const std::string digits(first, last);
  errno = 0;
  magnitude = std::strtof(digits.c_str(), nullptr);
  const bool outOfRange = errno == ERANGE;
#endif
  if (outOfRange) {
    // A whole part of one or more overflows; anything less can only have
    // underflowed. The largest value rather than an infinity, which a later
    // conversion to an integer could not take.
    const std::string_view wholePart(first, static_cast<std::size_t>(last - first));
    const bool atLeastOne =
        wholePart.substr(0, wholePart.find('.')).find_first_not_of('0') != std::string_view::npos;
    magnitude = atLeastOne ? std::numeric_limits<float>::max() : 0.0f;
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace kit
