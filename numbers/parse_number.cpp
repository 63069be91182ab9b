// The text-to-number conversion: a pure function.

#include "kovalt/parse_number.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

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

// The scaling of the digits by a power of ten is done in the x87's extended format (a 64-bit
// significand, rounded to nearest even), as the dialogues have always done it, but in integer
// arithmetic: the same bits on every CPU and in WebAssembly, whose long double is wider.
__extension__ typedef unsigned __int128 Wide;

// m * 2^e, m normalized (its top bit set) unless it is 0.
struct Extended {
  std::uint64_t m = 0;
  long long e = 0;
};

constexpr int EXTENDED_MAX_EXPONENT = 16384;  // m * 2^e is finite below 2^16384

// `value` (below 2^128) times 2^e, rounded to 64 bits, nearest even; `sticky` says whether
// bits below `value` were dropped before.
Extended rounded(Wide value, long long e, bool sticky) {
  int length = 0;
  for (Wide v = value; v != 0; v >>= 1)
    ++length;
  if (length <= 64) {
    const int shift = 64 - length;
    return {static_cast<std::uint64_t>(value << shift), e - shift};
  }
  const int drop = length - 64;
  const Wide half = Wide{1} << (drop - 1);
  const Wide rest = value & ((Wide{1} << drop) - 1);
  std::uint64_t m = static_cast<std::uint64_t>(value >> drop);
  e += drop;
  if (rest > half || (rest == half && (sticky || (m & 1) != 0))) {
    ++m;
    if (m == 0) {  // carried out of 64 bits
      m = std::uint64_t{1} << 63;
      ++e;
    }
  }
  return {m, e};
}

// 5^k for k = 0..27, each below 2^64: 10^k = 5^k * 2^k is exact in 64 bits.
constexpr int EXACT_POWERS = 28;
constexpr std::array<std::uint64_t, EXACT_POWERS> POWERS_OF_FIVE = [] {
  std::array<std::uint64_t, EXACT_POWERS> powers{};
  std::uint64_t p = 1;
  for (std::uint64_t& power : powers) {
    power = p;
    p *= 5;
  }
  return powers;
}();

// 10^k rounded to 64 bits, nearest even: exact up to 10^27, then from the exact 5^k (at most
// 358 limbs of 32 bits, for k = 4932).
Extended power_of_ten(long long k) {
  if (k < EXACT_POWERS) return rounded(POWERS_OF_FIVE[static_cast<std::size_t>(k)], k, false);
  std::vector<std::uint32_t> five{1};            // 5^k, least significant limb first
  constexpr std::uint32_t FIVE_13 = 1220703125;  // 5^13
  for (long long left = k; left > 0;) {
    const std::uint32_t factor = left >= 13 ? FIVE_13 : [&] {
      std::uint32_t f = 1;
      for (long long i = 0; i < left; ++i)
        f *= 5;
      return f;
    }();
    left -= left >= 13 ? 13 : left;
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : five) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) five.push_back(static_cast<std::uint32_t>(carry));
  }
  // The top 96 bits and whether any bit below them is set.
  const std::size_t n = five.size();
  Wide top = 0;
  long long below = 0;
  bool sticky = false;
  if (n <= 3) {
    for (std::size_t i = n; i-- > 0;)
      top = (top << 32) | five[i];
  } else {
    top = (Wide{five[n - 1]} << 64) | (Wide{five[n - 2]} << 32) | five[n - 3];
    below = static_cast<long long>(n - 3) * 32;
    for (std::size_t i = 0; i < n - 3; ++i)
      sticky = sticky || five[i] != 0;
  }
  return rounded(top, k + below, sticky);
}

// digits * 10^k or digits / 10^k, each operation rounded to 64 bits as the x87 rounds it.
Extended scaled(std::uint64_t digits, long long k, bool divide) {
  const Extended power = power_of_ten(k);
  if (!divide) return rounded(Wide{digits} * power.m, power.e, false);
  // The quotient of the digits, normalized, by the power's significand: 64 or 65 bits, and
  // the remainder for the rounding.
  int shift = 0;
  while ((digits << shift) >> 63 == 0)
    ++shift;
  const std::uint64_t top = digits << shift;
  const Wide numerator = Wide{top} << 64;
  const Wide quotient = numerator / power.m;
  const Wide remainder = numerator % power.m;
  const long long e = -64 - shift - power.e;
  if (quotient >> 64 != 0) return rounded(quotient, e, remainder != 0);
  // 64 bits: the remainder against half the divisor decides.
  std::uint64_t m = static_cast<std::uint64_t>(quotient);
  const Wide twice = remainder * 2;
  if (twice > power.m || (twice == power.m && (m & 1) != 0)) {
    ++m;
    if (m == 0) return {std::uint64_t{1} << 63, e + 65};
  }
  return {m, e};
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
  const Extended value = scaled(mantissa, total < 0 ? -total : total, total < 0);
  // Just below the saturation exponent the product can still leave the extended range.
  if (value.e + 64 > EXTENDED_MAX_EXPONENT) return saturated(negative);
  const long double magnitude =
      std::ldexp(static_cast<long double>(value.m), static_cast<int>(value.e));
  return negative ? -magnitude : magnitude;
}

}  // namespace kv
