#include "numbers/checked.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

namespace kv {
namespace {

// The error number the action stops with; none when it does not stop.
std::optional<ErrorCode> code_of(auto action) {
  try {
    action();
  } catch (const Error& stop) {
    return stop.code;
  }
  return std::nullopt;
}

TEST(CheckedConversion, RoundsUpToTheLargestFiniteValueButNotPastIt) {
  // Half a last place above FLT_MAX is a tie and rounds to the even neighbour, infinity.
  const double half_ulp_above = static_cast<double>(FLT_MAX) + std::ldexp(1.0, 103);
  const double just_below = std::nextafter(half_ulp_above, 0.0);
  EXPECT_EQ(checked::to_single(just_below, Place::none), FLT_MAX);
  EXPECT_EQ(checked::to_single(-just_below, Place::none), -FLT_MAX);
  EXPECT_EQ(code_of([&] { checked::to_single(half_ulp_above, Place::none); }), ErrorCode::overflow);
  EXPECT_EQ(code_of([&] { checked::to_single(-half_ulp_above, Place::none); }),
            ErrorCode::overflow);
  EXPECT_EQ(code_of([] { checked::to_single(std::nan(""), Place::none); }), ErrorCode::overflow);

  const long double dbl_half_above = static_cast<long double>(DBL_MAX) + std::ldexp(1.0L, 970);
  EXPECT_EQ(checked::to_double(std::nextafter(dbl_half_above, 0.0L), Place::none), DBL_MAX);
  EXPECT_EQ(code_of([&] { checked::to_double(dbl_half_above, Place::none); }), ErrorCode::overflow);
  EXPECT_EQ(checked::to_double(1e-4000L, Place::none), 0.0);  // underflow is no fault
}

TEST(CheckedArithmetic, FaultsHaveTheirNumbers) {
  EXPECT_EQ(code_of([] { checked::div(1, 0.0, Place::none); }), ErrorCode::division_by_zero);
  EXPECT_EQ(code_of([] { checked::div(0, -0.0, Place::none); }), ErrorCode::division_by_zero);
  EXPECT_EQ(code_of([] { checked::div(1e300, 1e-300, Place::none); }), ErrorCode::overflow);
  EXPECT_EQ(code_of([] { checked::pow(-2, 0.5, Place::none); }), ErrorCode::illegal_argument);
  EXPECT_EQ(checked::pow(-2, 3, Place::none), -8);  // a whole power of a negative number is fine
  EXPECT_EQ(code_of([] { checked::sqrt(-1, Place::none); }), ErrorCode::illegal_argument);
  EXPECT_EQ(code_of([] { checked::exp(1000, Place::none); }), ErrorCode::overflow);
}

}  // namespace
}  // namespace kv
