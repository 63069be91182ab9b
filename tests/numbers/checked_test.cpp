#include "kovalt/checked.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace kv {
namespace {

int code_of(auto action) {
  try {
    action();
  } catch (const Error& stop) {
    return stop.code;
  }
  return 0;
}

TEST(CheckedConversion, RoundsUpToTheLargestFiniteValueButNotPastIt) {
  // Half a last place above FLT_MAX is a tie and rounds to the even neighbour, infinity.
  const double half_ulp_above = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
  const double just_below = std::nextafter(half_ulp_above, 0.0);
  EXPECT_EQ(checked::to_single(just_below, Place::none), FLT_MAX);
  EXPECT_EQ(checked::to_single(-just_below, Place::none), -FLT_MAX);
  EXPECT_EQ(code_of([&] { checked::to_single(half_ulp_above, Place::none); }), ERR_OVERFLOW);
  EXPECT_EQ(code_of([&] { checked::to_single(-half_ulp_above, Place::none); }), ERR_OVERFLOW);
  EXPECT_EQ(code_of([] { checked::to_single(std::nan(""), Place::none); }), ERR_OVERFLOW);

  const long double dbl_half_above = static_cast<long double>(DBL_MAX) + std::ldexp(1.0L, 970);
  EXPECT_EQ(checked::to_double(std::nextafter(dbl_half_above, 0.0L), Place::none), DBL_MAX);
  EXPECT_EQ(code_of([&] { checked::to_double(dbl_half_above, Place::none); }), ERR_OVERFLOW);
  EXPECT_EQ(checked::to_double(1e-4000L, Place::none), 0.0);  // underflow is no fault
}

TEST(CheckedArithmetic, FaultsHaveTheirNumbers) {
  EXPECT_EQ(code_of([] { checked::div(1, 0.0, Place::none); }), ERR_DIVISION_BY_ZERO);
  EXPECT_EQ(code_of([] { checked::div(0, -0.0, Place::none); }), ERR_DIVISION_BY_ZERO);
  EXPECT_EQ(code_of([] { checked::div(1e300, 1e-300, Place::none); }), ERR_OVERFLOW);
  EXPECT_EQ(code_of([] { checked::pow(-2, 0.5, Place::none); }), ERR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(checked::pow(-2, 3, Place::none), -8);  // a whole power of a negative number is fine
  EXPECT_EQ(code_of([] { checked::sqrt(-1, Place::none); }), ERR_ILLEGAL_ARGUMENT);
  EXPECT_EQ(code_of([] { checked::exp(1000, Place::none); }), ERR_OVERFLOW);
}

}  // namespace
}  // namespace kv
