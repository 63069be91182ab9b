#pragma once
// Checked arithmetic. IEEE arithmetic does not stop by itself; these operations do, with the
// error number of the fault: division by zero 11, overflow or a non-finite result 6, a real
// power of a negative number (or another argument outside a function's domain) 5.

#include <cmath>
#include <limits>

#include "kovalt/error.hpp"
#include "numbers/exp.hpp"
#include "numbers/portable_math.hpp"

namespace kv::checked {

[[noreturn]] void fail_division(Place place);
[[noreturn]] void fail_overflow(Place place);
[[noreturn]] void fail_argument(Place place);

// x itself, or error 6 when it is not finite.
inline double finite(double x, Place place) {
  if (!std::isfinite(x)) fail_overflow(place);
  return x;
}

// a / b; error 11 when b is zero, 6 when the quotient is not finite.
inline double div(double a, double b, Place place) {
  if (b == 0.0) fail_division(place);
  return finite(a / b, place);
}

// sqrt(x); error 5 when x is negative.
inline double sqrt(double x, Place place) {
  if (x < 0.0) fail_argument(place);
  return finite(std::sqrt(x), place);
}

// e^x, the same bits on every CPU (numbers/exp.hpp); error 6 when it overflows.
inline double exp(double x, Place place) {
  return finite(detail::exp(x), place);
}

// base to a real power; error 5 for a negative base, 6 for a result out of range.
inline double pow(double base, double exponent, Place place) {
  if (base < 0.0 && exponent != std::floor(exponent)) fail_argument(place);
  if (base == 0.0 && exponent < 0.0) fail_division(place);
  return finite(pmath::pow(base, exponent), place);
}

// The smallest magnitudes that round to infinity: the largest finite value plus half its last
// place (a tie rounds to the even infinity). Tested before converting, since converting a value
// out of range is not defined.
inline constexpr double SINGLE_OVERFLOW = 0x1.ffffffp+127;
inline constexpr long double DOUBLE_OVERFLOW = 0x1.fffffffffffff8p+1023L;

// x rounded to single precision; error 6 when it is beyond the single range (or not finite).
inline float to_single(double x, Place place) {
  if (!(std::fabs(x) < SINGLE_OVERFLOW)) fail_overflow(place);
  return static_cast<float>(x);
}

// x rounded once, straight to single precision; error 6 beyond the single range.
inline float to_single(long double x, Place place) {
  if (!(std::fabs(x) < static_cast<long double>(SINGLE_OVERFLOW))) fail_overflow(place);
  return static_cast<float>(x);
}

// x rounded to double precision; error 6 when it is beyond the double range.
inline double to_double(long double x, Place place) {
  if (!(std::fabs(x) < DOUBLE_OVERFLOW)) fail_overflow(place);
  return static_cast<double>(x);
}

}  // namespace kv::checked
