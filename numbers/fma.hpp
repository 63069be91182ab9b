#pragma once
// The fused multiply-add the engine's own functions are written with: a * b + c rounded once.
// The CPU's instruction where it has one, else the same result computed in software (with
// doubles where that is exact, else with integers), so that a function built on it gives the
// same bits on every CPU.

#include <bit>
#include <cmath>
#include <cstdint>

#include "numbers/bit_cast.hpp"

namespace kv::detail {

// Whether this CPU has a usable FMA instruction (and the system saves its registers). On x86-64
// with the GNU C library (built by GCC: its header is C to clang) this is the library's own
// view of the CPU, so that GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA turns the engine's software
// path on as it turns the library's off: one switch tests both.
bool has_hardware_fma();

// has_hardware_fma(), read once at start-up. Code that runs before (a static initializer of
// another file) sees false and takes the software path: the same results, only slower.
extern const bool fma_in_hardware;

// The parts of fma_software() that are inline, since an exp makes eight fmas.
namespace fma_parts {

constexpr std::uint64_t SIGN_BIT = std::uint64_t{1} << 63;
constexpr std::uint64_t FRACTION_BITS = (std::uint64_t{1} << 52) - 1;

// a + b as a rounded sum and its exact error (Knuth's two-sum).
struct Sum {
  double value;
  double error;
};
inline Sum two_sum(double a, double b) {
  const double s = a + b;
  const double b_part = s - a;
  return {s, (a - (s - b_part)) + (b - b_part)};
}

// Half the last place of a normal double of these bits (its sign cleared), for exponent fields
// above 53.
inline double half_ulp(std::uint64_t bits) {
  return bit_cast<double>(((bits >> 52) - 53) << 52);
}

// Whether a double's exponent lies within `limit` of 0 (zeros, subnormals, infinities and
// NaNs do not).
inline bool within(double x, int limit) {
  const int field = static_cast<int>(bit_cast<std::uint64_t>(x) >> 52 & 0x7ff);
  return field >= 1023 - limit && field <= 1023 + limit;
}

// The bits of a normal double's significand from its leading 1 to its last 1.
inline int significant_bits(double x) {
  const std::uint64_t significand =
      (bit_cast<std::uint64_t>(x) & FRACTION_BITS) | (FRACTION_BITS + 1);
  return 53 - std::countr_zero(significand);
}

// Magnitudes where the product's error, the sums' errors and every partial result are normal
// doubles: the engine's own.
inline bool moderate(double a, double b, double c) {
  return within(a, 450) && within(b, 450) && within(c, 900);
}

}  // namespace fma_parts

// fma_software() beyond its common case: every other operand, done exactly.
double fma_software_rest(double a, double b, double c);

// a * b + c, rounded once to the nearest (ties to even), as IEEE 754 defines fusedMultiplyAdd:
// signed zeros, infinities, NaNs, subnormal and overflowing results included. No hardware FMA.
inline double fma_software(double a, double b, double c) {
  using namespace fma_parts;
  if (moderate(a, b, c)) {
    // Most often the rounded product added exactly is already the answer: the exact sum is the
    // rounded sum, its error and the product's rounding error (at most half the product's last
    // place), and when these two stay short of half the gap to the sum's neighbours (a quarter
    // below a power of two), the fused sum rounds to the same double. Every number here is a
    // normal double, and the gaps are powers of two, so each step is exact.
    const double product = a * b;
    const Sum rounded = two_sum(c, product);
    if (rounded.value != 0) {
      const std::uint64_t bits = bit_cast<std::uint64_t>(rounded.value) & ~SIGN_BIT;
      const double gap = half_ulp(bits) * ((bits & FRACTION_BITS) == 0 ? 0.5 : 1.0);
      const double product_error = half_ulp(bit_cast<std::uint64_t>(product) & ~SIGN_BIT);
      if (product_error < gap && std::fabs(rounded.error) < gap - product_error)
        return rounded.value;
    }
    // A product of 53 significant bits or fewer is exact (a whole multiple times a constant of
    // few bits, as an argument's reduction has it): one rounding, the sum's.
    if (significant_bits(a) + significant_bits(b) <= 53) return a * b + c;
  }
  return fma_software_rest(a, b, c);
}

}  // namespace kv::detail
