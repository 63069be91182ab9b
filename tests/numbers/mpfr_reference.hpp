#pragma once
// Correctly rounded results from MPFR, the reference for the engine's own exp and fma.

#include <mpfr.h>

namespace kv::test {

// e^x rounded once to the nearest double, subnormals and overflow included: e^x is worked out
// to 200 bits, far closer than any double argument's e^x comes to a rounding boundary.
inline double exp_reference(double x) {
  mpfr_t v;
  mpfr_init2(v, 200);
  mpfr_set_d(v, x, MPFR_RNDN);
  mpfr_exp(v, v, MPFR_RNDN);
  const double rounded = mpfr_get_d(v, MPFR_RNDN);
  mpfr_clear(v);
  return rounded;
}

// |y - e^x| in units of the last place of e^x as a double (of 2^-1074 where it is subnormal).
inline double exp_error_ulps(double x, double y) {
  mpfr_t exact, difference;
  mpfr_init2(exact, 200);
  mpfr_init2(difference, 200);
  mpfr_set_d(exact, x, MPFR_RNDN);
  mpfr_exp(exact, exact, MPFR_RNDN);
  long exponent = 0;
  mpfr_get_d_2exp(&exponent, exact, MPFR_RNDN);  // exact = m 2^exponent, 0.5 <= m < 1
  const long last_place = exponent - 1 < -1022 ? -1074 : exponent - 53;
  mpfr_sub_d(difference, exact, y, MPFR_RNDN);
  mpfr_abs(difference, difference, MPFR_RNDN);
  mpfr_mul_2si(difference, difference, -last_place, MPFR_RNDN);
  const double ulps = mpfr_get_d(difference, MPFR_RNDN);
  mpfr_clear(exact);
  mpfr_clear(difference);
  return ulps;
}

// a * b + c, exact in MPFR (4,400 bits hold any sum of a product and a double), then rounded
// once to the nearest double: the fused multiply-add by its definition.
inline double fma_reference(double a, double b, double c) {
  mpfr_t product, sum;
  mpfr_init2(product, 110);
  mpfr_init2(sum, 4400);
  mpfr_set_d(product, a, MPFR_RNDN);
  mpfr_mul_d(product, product, b, MPFR_RNDN);
  mpfr_set(sum, product, MPFR_RNDN);
  mpfr_add_d(sum, sum, c, MPFR_RNDN);
  const double rounded = mpfr_get_d(sum, MPFR_RNDN);
  mpfr_clear(product);
  mpfr_clear(sum);
  return rounded;
}

}  // namespace kv::test
