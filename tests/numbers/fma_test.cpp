#include "numbers/fma.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "numbers/mpfr_reference.hpp"

namespace kv::detail {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double MIN_SUBNORMAL = 0x1p-1074;

// Equal to the bit, so that +0 and -0 differ and NaN equals NaN.
::testing::AssertionResult same_bits(double expected, double actual) {
  if (std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(actual) ||
      (std::isnan(expected) && std::isnan(actual)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "expected " << std::hexfloat << expected << ", got " << actual;
}

struct FmaCase {
  const char* rule;
  double a, b, c, expected;
};

// Each expected value is worked out by hand from a b + c rounded once.
const FmaCase HAND_CASES[] = {
    // (1 + u)(1 - u) - 1 = -u^2: the product alone rounds to 1 and loses it.
    {"ProductRestSurvivesCancellation", 1 + 0x1p-52, 1 - 0x1p-52, -1, -0x1p-104},
    {"CancellationOfLongerOperands", 1 + 0x1p-30, 1 - 0x1p-30, -1, -0x1p-60},
    // 1 + 2^-53 is halfway between 1 and its successor: to even, 1. A hair more: up.
    {"TieRoundsToEven", 1, 1, 0x1p-53, 1},
    {"AboveTheTieRoundsUp", 1, 1, 0x1p-53 + 0x1p-105, 1 + 0x1p-52},
    {"TieToEvenUpward", 1 + 0x1p-52, 1, 0x1p-53, 1 + 0x1p-51},
    // 1 - 2^-54 is halfway between 1 - 2^-53 and 1; the last bits of c, shifted out, decide.
    {"StickyBitsBelowTheTieRoundDown", 1, 1, -(0x1p-54 + 0x1p-106), 1 - 0x1p-53},
    {"AddendFarBelowIsLost", 0x1p500, 0x1p500, 1, 0x1p1000},
    {"ProductFarBelowIsLost", 0x1p-600, 0x1p-600, 1, 1},
    // Subnormal results, rounded once at 2^-1074.
    {"SmallestSubnormalFromAProduct", 0x1p-537, 0x1p-537, 0, MIN_SUBNORMAL},
    {"SubnormalTieRoundsToEven", 1.5 * 0x1p-537, 0x1p-537, 0, 2 * MIN_SUBNORMAL},
    {"HalfTheSmallestSubnormalRoundsToZero", 0x1p-538, 0x1p-537, 0, 0},
    {"SubnormalDifference", 0x1p-1000, 0x1.8p-22, -0x1p-1022, 0x1p-1023},
    {"SubnormalSum", 0x1p-1060, 0x1p-10, 0x1p-1073, 0x1p-1070 + 0x1p-1073},
    // The exact product may be far out of range where the sum is not.
    {"OverflowingProductBackInRange", DBL_MAX, 2, -DBL_MAX, DBL_MAX},
    {"HalfAnUlpPastTheLargestIsInfinity", DBL_MAX, 1, 0x1p970, INF},
    {"LessThanHalfAnUlpPastTheLargestIsNot", DBL_MAX, 1, 0x1p969, DBL_MAX},
    {"OverflowIsSigned", -DBL_MAX, 2, 0, -INF},
    // Signed zeros: an exact zero sum is +0, unless both terms are -0.
    {"ExactZeroSumIsPlusZero", 1, 1, -1, 0},
    {"ExactZeroSumIsPlusZeroEitherWay", -1, 1, 1, 0},
    {"MinusZeroPlusMinusZeroIsMinusZero", -0.0, 1, -0.0, -0.0},
    {"PlusZeroPlusMinusZeroIsPlusZero", 0.0, 1, -0.0, 0.0},
    {"ZeroAddendKeepsTheProduct", 3, 5, -0.0, 15},
    {"UnderflowToZeroKeepsTheSign", -0x1p-600, 0x1p-600, 0.0, -0.0},
    // Infinities and NaNs.
    {"InfiniteAddendWins", 1e308, 10, -INF, -INF},
    {"InfiniteProduct", INF, 2, 1, INF},
    {"InfinityTimesZeroIsNaN", INF, 0, 1, std::nan("")},
    {"InfinitiesOfOppositeSignsAreNaN", INF, 1, -INF, std::nan("")},
    {"NaNOperand", std::nan(""), 1, 1, std::nan("")},
    {"NaNAddend", 1, 1, std::nan(""), std::nan("")},
};

TEST(SoftwareFma, HandWorkedCases) {
  for (const FmaCase& c : HAND_CASES) {
    EXPECT_TRUE(same_bits(c.expected, fma_software(c.a, c.b, c.c))) << c.rule;
    EXPECT_TRUE(same_bits(c.expected, fma_software(c.b, c.a, c.c))) << c.rule << ", swapped";
  }
}

// Random operands of every magnitude, and the kinds the hand cases pick out: an addend that
// nearly cancels the product, results near and in the subnormal range.
double random_double(std::mt19937_64& random, int min_field, int max_field) {
  const std::uint64_t field =
      min_field + random() % static_cast<std::uint64_t>(max_field - min_field + 1);
  const std::uint64_t bits = (random() & (std::uint64_t{1} << 63)) | field << 52 |
                             (random() & ((std::uint64_t{1} << 52) - 1));
  return std::bit_cast<double>(bits);
}

TEST(SoftwareFma, EqualsMpfrOnRandomOperands) {
  std::mt19937_64 random(21);
  for (int n = 0; n < 60000; ++n) {
    double a, b, c;
    switch (n % 4) {
      case 0:  // anything finite, subnormal operands included
        a = random_double(random, 0, 2046);
        b = random_double(random, 0, 2046);
        c = random_double(random, 0, 2046);
        break;
      case 1:  // moderate magnitudes, as a function's evaluation has them
        a = random_double(random, 1023 - 40, 1023 + 40);
        b = random_double(random, 1023 - 40, 1023 + 40);
        c = random_double(random, 1023 - 80, 1023 + 80);
        break;
      case 2: {  // c cancels most of the product
        a = random_double(random, 1023 - 300, 1023 + 300);
        b = random_double(random, 1023 - 300, 1023 + 300);
        const double p = a * b;
        c = -std::bit_cast<double>(std::bit_cast<std::uint64_t>(p) + random() % 5 - 2);
        break;
      }
      default:  // results about the subnormal range
        a = random_double(random, 1023 - 540, 1023 - 480);
        b = random_double(random, 1023 - 560, 1023 - 500);
        c = random_double(random, 0, 40);
        break;
    }
    if (a == 0 || b == 0 || c == 0) continue;
    ASSERT_TRUE(same_bits(test::fma_reference(a, b, c), fma_software(a, b, c)))
        << std::hexfloat << a << " * " << b << " + " << c;
  }
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("fma"))) double fma_instruction(double a, double b, double c) {
  return __builtin_fma(a, b, c);
}

TEST(SoftwareFma, EqualsTheCpuInstruction) {
  if (!has_hardware_fma()) GTEST_SKIP() << "no FMA on this CPU";
  std::mt19937_64 random(2021);
  for (int n = 0; n < 2000000; ++n) {
    const double a = random_double(random, 1023 - 60, 1023 + 60);
    const double b = random_double(random, 1023 - 60, 1023 + 60);
    const double c =
        n % 2 == 0
            ? random_double(random, 1023 - 120, 1023 + 120)
            : -std::bit_cast<double>(std::bit_cast<std::uint64_t>(a * b) ^ (random() & 0xff));
    ASSERT_TRUE(same_bits(fma_instruction(a, b, c), fma_software(a, b, c)))
        << std::hexfloat << a << " * " << b << " + " << c;
  }
}
// Across the bounds of the double-only path and the integer one, both sides of each, with
// the cancellations that test the rounding to odd.
TEST(SoftwareFma, BothPathsEqualTheCpuInstructionAtTheirBounds) {
  if (!has_hardware_fma()) GTEST_SKIP() << "no FMA on this CPU";
  std::mt19937_64 random(2026);
  for (int n = 0; n < 2000000; ++n) {
    const double a = random_double(random, 1023 - 470, 1023 + 470);
    const double b = random_double(random, 1023 - 470, 1023 + 470);
    double c;
    switch (n % 5) {
      case 0:
        c = random_double(random, 1023 - 920, 1023 + 920);
        break;
      case 1:  // near the product: most of it cancels
        c = -std::bit_cast<double>(std::bit_cast<std::uint64_t>(a * b) ^ (random() & 0xfff));
        break;
      case 3: {  // a product of few significant bits, cancelled: an argument's reduction
        const double whole =
            static_cast<double>(static_cast<std::int64_t>(random() % 200001) - 100000);
        const double short_constant = std::bit_cast<double>(
            std::bit_cast<std::uint64_t>(a) & ~((std::uint64_t{1} << (random() % 40)) - 1));
        if (whole == 0) continue;
        ASSERT_TRUE(
            same_bits(fma_instruction(whole, short_constant, -whole * short_constant * 1.0000001),
                      fma_software(whole, short_constant, -whole * short_constant * 1.0000001)));
        continue;
      }
      case 2: {  // the sum a hair from a midpoint between two doubles, or on one
        const double target = random_double(random, 1023 - 400, 1023 + 400);
        const double half = std::ldexp(1.0, std::ilogb(target) - 53);
        c = (target + half) - a * b;
        c = std::bit_cast<double>(std::bit_cast<std::uint64_t>(c) + random() % 7 - 3);
        break;
      }
      default:  // just below half an ulp of the product and around it
        c = std::ldexp(random_double(random, 1023, 1023),
                       std::ilogb(a * b) - 53 + static_cast<int>(random() % 5) - 2);
        break;
    }
    if (!std::isfinite(a * b) || c == 0) continue;
    ASSERT_TRUE(same_bits(fma_instruction(a, b, c), fma_software(a, b, c)))
        << std::hexfloat << a << " * " << b << " + " << c;
  }
}
#endif

}  // namespace
}  // namespace kv::detail
