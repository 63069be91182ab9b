// The text-to-number conversion: a pure function.

#include "kovalt/parse_number.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kv {

namespace {

inline constexpr int SIGNIFICANT_DIGITS = 18;
inline constexpr long long EXPONENT_CAP = 9999;
// Beyond these total decimal exponents the value is taken as zero or as the saturated 2^127.
inline constexpr long long EXPONENT_UNDERFLOW = -4933;
inline constexpr long long EXPONENT_OVERFLOW = 4933;

bool is_blank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n';
}

bool is_decimal_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

long double saturated(bool negative) {
  const long double big = std::ldexp(1.0L, 127);
  return negative ? -big : big;
}

// The value of a digit in `base`, or -1 when `ch` is not one of its digits.
int digit_value(char ch, int base) {
  int value = -1;
  if (ch >= '0' && ch <= '9') value = ch - '0';
  if (ch >= 'A' && ch <= 'F') value = ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') value = ch - 'a' + 10;
  return value < base ? value : -1;
}

// "&H1F", "&O17", "&Q17", "&B101", "&17": a 16-bit two's-complement integer, or 0 when there
// is no digit or the digits do not fit in 16 bits. `text` starts after the "&".
long double parse_based(std::string_view text) {
  int base = 8;  // bare octal digits follow the "&" directly
  std::size_t i = 0;
  if (!text.empty()) {
    switch (text[0]) {
      case 'H':
      case 'h':
        base = 16;
        i = 1;
        break;
      case 'O':
      case 'o':
      case 'Q':
      case 'q':
        base = 8;
        i = 1;
        break;
      case 'B':
      case 'b':
        base = 2;
        i = 1;
        break;
      default:
        break;
    }
  }
  std::uint32_t value = 0;
  bool any_digit = false;
  bool too_big = false;
  for (; i < text.size(); ++i) {
    const int digit = digit_value(text[i], base);
    if (digit < 0) break;
    any_digit = true;
    if (!too_big)
      value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    if (value > 0xFFFF) too_big = true;
  }
  if (!any_digit || too_big) return 0.0L;
  return static_cast<long double>(value >= 0x8000 ? static_cast<long>(value) - 0x10000L
                                                  : static_cast<long>(value));
}

// 10^k for k = 0..27: each is exact in extended precision (5^27 < 2^64), so the table gives
// the very values powl gives for them, without its cost on every number read. A test holds the
// two equal.
constexpr int EXACT_POWERS = 28;
constexpr std::array<long double, EXACT_POWERS> POWERS_OF_TEN = [] {
  std::array<long double, EXACT_POWERS> powers{};
  long double p = 1;
  for (long double& power : powers) {
    power = p;
    p *= 10;
  }
  return powers;
}();

long double power_of_ten(long long k) {
  if (k < EXACT_POWERS) return POWERS_OF_TEN[static_cast<std::size_t>(k)];
  return std::pow(10.0L, static_cast<long double>(k));
}

}  // namespace

long double parse_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i]))
    ++i;
  if (i < text.size() && text[i] == '&') return parse_based(text.substr(i + 1));

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // The mantissa: up to 18 significant digits as an integer; `shift` corrects its decimal
  // exponent for the point (digits after it that entered) and for dropped integer digits.
  std::uint64_t mantissa = 0;
  int significant = 0;
  long long shift = 0;
  bool any_digit = false;
  bool seen_point = false;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '.') {
      if (seen_point) break;
      seen_point = true;
      continue;
    }
    if (!is_decimal_digit(ch)) break;
    any_digit = true;
    if (significant == 0 && ch == '0') {
      if (seen_point) --shift;  // a leading zero after the point only moves the point
      continue;
    }
    if (significant < SIGNIFICANT_DIGITS) {
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(ch - '0');
      ++significant;
      if (seen_point) --shift;
    } else if (!seen_point) {
      ++shift;  // dropped, not rounded: it only counts towards the magnitude
    }
  }
  if (!any_digit) return 0.0L;

  long long exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    for (; i < text.size() && is_decimal_digit(text[i]); ++i) {
      exponent = std::min(EXPONENT_CAP, exponent * 10 + (text[i] - '0'));
    }
    if (exponent_negative) exponent = -exponent;
  }

  if (mantissa == 0) return 0.0L;
  const long long total = exponent + shift;
  if (total <= EXPONENT_UNDERFLOW) return 0.0L;
  if (total >= EXPONENT_OVERFLOW) return saturated(negative);
  const long double digits = static_cast<long double>(mantissa);
  const long double scale = power_of_ten(total < 0 ? -total : total);
  const long double magnitude = total < 0 ? digits / scale : digits * scale;
  // Just below the saturation exponent the product can still leave the extended range.
  if (std::isinf(magnitude)) return saturated(negative);
  return negative ? -magnitude : magnitude;
}

}  // namespace kv
