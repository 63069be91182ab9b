#include "numbers/exp.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "numbers/fma.hpp"
#include "numbers/mpfr_reference.hpp"

#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KV_GLIBC_CPU_FEATURES 1
#endif

namespace kv::detail {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

::testing::AssertionResult same_bits(double expected, double actual) {
  if (std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(actual) ||
      (std::isnan(expected) && std::isnan(actual)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << std::hexfloat << expected << ", got " << actual;
}

// Both paths, and the one the engine takes.
void expect_exp(double expected, double x, const char* rule) {
  EXPECT_TRUE(same_bits(expected, exp(x))) << rule << ", x = " << std::hexfloat << x;
  EXPECT_TRUE(same_bits(expected, exp_software_fma(x))) << rule << ", software fma";
  if (has_hardware_fma()) {
    EXPECT_TRUE(same_bits(expected, exp_hardware_fma(x))) << rule << ", FMA";
  }
}

TEST(OwnExpTable, IsTwoToTheJOver128AndItsRoundingError) {
  mpfr_t power, rest;
  mpfr_init2(power, 300);
  mpfr_init2(rest, 300);
  for (int j = 0; j < 128; ++j) {
    mpfr_set_si(power, j, MPFR_RNDN);
    mpfr_div_ui(power, power, 128, MPFR_RNDN);
    mpfr_exp2(power, power, MPFR_RNDN);
    const double s = mpfr_get_d(power, MPFR_RNDN);
    mpfr_sub_d(rest, power, s, MPFR_RNDN);
    mpfr_div_d(rest, rest, s, MPFR_RNDN);
    const double t = mpfr_get_d(rest, MPFR_RNDN);
    EXPECT_EQ(EXP_TABLE[2 * j], std::bit_cast<std::uint64_t>(t)) << "t_" << j;
    EXPECT_EQ(EXP_TABLE[2 * j + 1], std::bit_cast<std::uint64_t>(s) - (std::uint64_t(j) << 45))
        << "s_" << j;
  }
  mpfr_clear(power);
  mpfr_clear(rest);
}

TEST(OwnExp, SpecialArguments) {
  expect_exp(1, 0.0, "PlusZeroIsOne");
  expect_exp(1, -0.0, "MinusZeroIsOne");
  expect_exp(INF, INF, "PlusInfinity");
  expect_exp(0, -INF, "MinusInfinityIsPlusZero");
  expect_exp(std::nan(""), std::nan(""), "NaN");
  expect_exp(std::nan(""), -std::nan(""), "NegativeNaN");
  expect_exp(INF, 710, "OverflowPastLnOfTheLargest");
  expect_exp(INF, 1e300, "HugeArgument");
  expect_exp(0, -746, "UnderflowPastTheSmallestSubnormal");
  expect_exp(0, -1e300, "HugeNegativeArgument");
  // e^x = 1 + x + x^2/2 + ...: below 2^-54 that is 1 to the nearest double.
  expect_exp(1, 0x1p-60, "TinyPositive");
  expect_exp(1, -0x1p-60, "TinyNegative");
  expect_exp(1, 0x1p-1074, "SmallestSubnormalArgument");
}

// k ln 2 rounded to a double: the ends of the range and of the normal results.
double multiple_of_ln2(long k) {
  mpfr_t v;
  mpfr_init2(v, 200);
  mpfr_const_log2(v, MPFR_RNDN);
  mpfr_mul_si(v, v, k, MPFR_RNDN);
  const double x = mpfr_get_d(v, MPFR_RNDN);
  mpfr_clear(v);
  return x;
}

// Where e^x is a hair from a rounding boundary. x = 2^-53: e^x = 1 + 2^-53 + 2^-107 + ..., just
// past the midpoint between 1 and 1 + 2^-52, so the nearest double is 1 + 2^-52; but the method
// rounds tmp = 2^-53 + 2^-107 to 2^-53 first, and scale + scale tmp = 1 + 2^-53 is then a tie,
// to the even 1 (0.5 + 2^-54 units off: within the bound, as in the C library). x = -2^-54:
// 1 - 2^-54 + 2^-109 is past the midpoint below 1, to 1; the method's tie goes to 1 as well.
// And about the ends: the largest finite result (ln 2^1024), the smallest normal one
// (ln 2^-1022), the smallest subnormal one and half of it, each correctly rounded.
TEST(OwnExp, HardCases) {
  expect_exp(1, 0x1p-53, "JustPastTheMidpointAboveOneIsATieInTheMethod");
  EXPECT_LT(test::exp_error_ulps(0x1p-53, 1), 0.51);
  expect_exp(1, -0x1p-54, "JustPastTheMidpointBelowOne");
  expect_exp(1 - 0x1p-53, -0x1p-53, "BelowOneTheSpacingIsHalf");
  for (long k : {1024L, -1022L, -1074L, -1075L}) {
    const double end = multiple_of_ln2(k);
    for (double x : {std::nextafter(end, -INF), end, std::nextafter(end, INF)})
      expect_exp(test::exp_reference(x), x, "EqualsMpfrAtAnEnd");
  }
}

TEST(OwnExp, SubnormalResultsAreRoundedOnce) {
  // From the smallest normal result down to the smallest subnormal: ln 2^-1022 to ln 2^-1075.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> x_of(-745.13, -708.39);
  for (int n = 0; n < 20000; ++n) {
    const double x = x_of(random);
    const double y = exp(x);
    ASSERT_LE(test::exp_error_ulps(x, y), 0.51) << std::hexfloat << x;
    ASSERT_TRUE(same_bits(y, exp_software_fma(x))) << std::hexfloat << x;
  }
}

// Within 0.51 units in the last place of e^x, on the engine's range (|x| < 8, every binary
// exponent from 2^-54) and on the whole range where e^x is finite and not zero.
TEST(OwnExp, WithinItsErrorBoundOfMpfr) {
  std::mt19937_64 random(8);
  std::uniform_real_distribution<double> exponent(-54, 3);
  std::uniform_real_distribution<double> whole(-745.13, 709.78);
  for (int n = 0; n < 100000; ++n) {
    double x = whole(random);
    if (n % 2 == 0) x = (random() & 1 ? -1 : 1) * std::exp2(exponent(random));
    ASSERT_LE(test::exp_error_ulps(x, exp(x)), 0.51) << std::hexfloat << x;
  }
}

TEST(OwnExp, BothPathsGiveTheSameBits) {
  if (!has_hardware_fma()) GTEST_SKIP() << "no FMA on this CPU";
  std::mt19937_64 random(9);
  std::uniform_real_distribution<double> engine(-8, 8);
  std::uniform_real_distribution<double> whole(-746, 710);
  for (int n = 0; n < 1000000; ++n) {
    const double x = n % 2 == 0 ? engine(random) : whole(random);
    ASSERT_TRUE(same_bits(exp_hardware_fma(x), exp_software_fma(x))) << std::hexfloat << x;
  }
}

// The C library's exp is its FMA build where it sees FMA and AVX2: then it must be the same.
TEST(OwnExp, EqualsTheCLibrarysFmaBuild) {
#if defined(KV_GLIBC_CPU_FEATURES)
  if (!CPU_FEATURE_ACTIVE(FMA) || !CPU_FEATURE_ACTIVE(AVX2))
    GTEST_SKIP() << "the C library runs its build without FMA here";
  std::mt19937_64 random(10);
  std::uniform_real_distribution<double> engine(-8, 8);
  std::uniform_real_distribution<double> whole(-746, 710);
  int not_correctly_rounded = 0;
  for (int n = 0; n < 1000000; ++n) {
    const double x = n % 2 == 0 ? engine(random) : whole(random);
    const double library = std::exp(x);
    ASSERT_TRUE(same_bits(library, exp(x))) << std::hexfloat << x;
    if (n < 20000) not_correctly_rounded += library != test::exp_reference(x);  // MPFR is slow
  }
  // The bits held to are the library's, not the nearest double's.
  EXPECT_GT(not_correctly_rounded, 0);
#else
  GTEST_SKIP() << "not the GNU C library on x86-64";
#endif
}

}  // namespace
}  // namespace kv::detail
