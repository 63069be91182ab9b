#include "numbers/fma.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "numbers/bit_cast.hpp"

#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KV_GLIBC_CPU_FEATURES 1
#endif

namespace kv::detail {

bool has_hardware_fma() {
#if defined(KV_GLIBC_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(FMA);
#elif defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

const bool fma_in_hardware = has_hardware_fma();

namespace {

__extension__ typedef unsigned __int128 Wide;

// |x| = m * 2^e, from the bits of a finite double.
struct Magnitude {
  Wide m;
  int e;
};

Magnitude magnitude(std::uint64_t bits) {
  const int field = static_cast<int>(bits >> 52 & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (field == 0) return {fraction, -1074};
  return {fraction | std::uint64_t{1} << 52, field - 1075};
}

int top_bit(Wide v) {
  const auto high = static_cast<std::uint64_t>(v >> 64);
  if (high != 0) return 127 - std::countl_zero(high);
  return 63 - std::countl_zero(static_cast<std::uint64_t>(v));
}

// m * 2^e with its top bit moved to bit 125: two bits of headroom for the sum.
Magnitude normalized(Magnitude x) {
  const int shift = 125 - top_bit(x.m);
  return {x.m << shift, x.e - shift};
}

// v / 2^n with the bits shifted out kept as one sticky bit: the nearest odd value when inexact,
// which is as good as the exact value for one later rounding at a bit two or more places up.
Wide shift_right_sticky(Wide v, int n) {
  if (n == 0) return v;
  if (n >= 128) return v != 0 ? 1 : 0;
  const Wide lost = v & ((Wide{1} << n) - 1);
  return (v >> n) | (lost != 0 ? 1 : 0);
}

// a * b as a rounded product and its exact error, from halves of 26 bits (Dekker's split):
// exact while neither the halves' products nor the error fall out of the normal range.
fma_parts::Sum two_product(double a, double b) {
  constexpr double SPLIT = 0x1p27 + 1;
  const auto split = [](double x) {
    const double t = SPLIT * x;
    const double high = t - (t - x);
    return fma_parts::Sum{high, x - high};
  };
  const double p = a * b;
  const fma_parts::Sum x = split(a);
  const fma_parts::Sum y = split(b);
  return {p, ((x.value * y.value - p) + x.value * y.error + x.error * y.value) + x.error * y.error};
}

// a + b rounded to odd: the rounded sum when exact, else the one of the two doubles around the
// exact sum whose last bit is 1.
double add_round_to_odd(double a, double b) {
  const fma_parts::Sum s = fma_parts::two_sum(a, b);
  auto bits = bit_cast<std::uint64_t>(s.value);
  if (s.error == 0 || (bits & 1) != 0) return s.value;
  // Even and inexact: the neighbour on the side of the exact sum (s.value is not zero here).
  bits += (s.error > 0) == (s.value > 0) ? 1 : std::uint64_t(-1);
  return bit_cast<double>(bits);
}

}  // namespace

double fma_software_rest(double a, double b, double c) {
  // The cases where the double operations are already exact: an infinite or NaN product, an
  // infinite or NaN addend, a zero product (then the sign rules of the sum are IEEE's own), and
  // a zero addend (then the only rounding is the product's, underflow to a signed zero too).
  if (!std::isfinite(a) || !std::isfinite(b)) return a * b + c;
  if (!std::isfinite(c)) return c + c;
  if (a == 0 || b == 0) return a * b + c;
  if (c == 0) return a * b;

  // Moderate magnitudes, the engine's own (where fma_software() found neither the rounded sum
  // nor an exact product enough): the fused result comes from double operations alone (Boldo and
  // Melquiond, "Emulation of FMA and correctly rounded sums: proved algorithms using rounding to
  // odd", IEEE Trans. Computers 57(4), 2008): the exact product plus the addend as a rounded sum
  // and its error, that error and the product's added rounded to odd, and the whole rounded once.
  // Much faster than the integers below where 128-bit integers are slow.
  if (fma_parts::moderate(a, b, c)) {
    const fma_parts::Sum product = two_product(a, b);
    const fma_parts::Sum sum = fma_parts::two_sum(c, product.value);
    return sum.value + add_round_to_odd(sum.error, product.error);
  }

  const auto ab = bit_cast<std::uint64_t>(a);
  const auto bb = bit_cast<std::uint64_t>(b);
  const auto cb = bit_cast<std::uint64_t>(c);
  const bool product_negative = ((ab ^ bb) >> 63) != 0;
  const bool addend_negative = (cb >> 63) != 0;
  const Magnitude ma = magnitude(ab);
  const Magnitude mb = magnitude(bb);
  // The exact product has at most 106 bits; normalized, both terms end in 20 or more zeros.
  Magnitude big = normalized({ma.m * mb.m, ma.e + mb.e});
  Magnitude small = normalized(magnitude(cb));
  bool negative = product_negative;
  bool small_negative = addend_negative;
  if (small.e > big.e || (small.e == big.e && small.m > big.m)) {
    std::swap(big, small);
    std::swap(negative, small_negative);
  }
  const Wide aligned = shift_right_sticky(small.m, big.e - small.e);
  const Wide sum = negative == small_negative ? big.m + aligned : big.m - aligned;
  if (sum == 0) return 0.0;  // exact cancellation is +0 when rounding to nearest

  // Keep 53 bits, or fewer where the result is subnormal (its last bit is 2^-1074).
  const int top = top_bit(sum);
  const int drop = std::max(top - 52, -1074 - big.e);
  std::uint64_t q;
  if (drop <= 0) {
    q = static_cast<std::uint64_t>(sum) << -drop;
  } else if (drop >= 128) {
    q = 0;  // below half the smallest subnormal
  } else {
    q = static_cast<std::uint64_t>(sum >> drop);
    const Wide rest = sum & ((Wide{1} << drop) - 1);
    const Wide half = Wide{1} << (drop - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }
  const std::uint64_t sign = negative ? std::uint64_t{1} << 63 : 0;
  const std::uint64_t infinity = std::uint64_t{0x7ff} << 52;
  // The result is q * 2^k, k = big.e + drop, with q < 2^52 only at k = -1074 (a subnormal or,
  // for q = 0, a zero). Adding q with its leading bit to k + 1074 in the exponent field gives
  // the encoding of a normal result, and a carry of q to 2^53 moves its exponent up by one.
  const int field = big.e + drop + 1074;
  if (field >= 2047) return bit_cast<double>(sign | infinity);
  const std::uint64_t bits = (static_cast<std::uint64_t>(field) << 52) + q;
  return bit_cast<double>(sign | std::min(bits, infinity));
}

}  // namespace kv::detail
