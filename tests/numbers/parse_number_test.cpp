#include "kovalt/parse_number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kv {
namespace {

struct NumberCase {
  std::string text;
  long double expected;
};

const long double TWO_TO_127 = 170141183460469231731687303715884105728.0L;

TEST(ParseNumber, ReadsDecimalNumbersUpToTheFirstForeignCharacter) {
  // clang-format off
  const std::vector<NumberCase> cases = {
      {"",                       0.0L},
      {"   ",                    0.0L},
      {"abc",                    0.0L},
      {".",                      0.0L},
      {"-",                      0.0L},
      {"--3",                    0.0L},
      {".E5",                    0.0L},
      {".5",                     0.5L},
      {"-.5E1",                  -5.0L},
      {"1D2",                    100.0L},
      {"1d+2",                   100.0L},
      {"25e-1",                  2.5L},
      {"1E",                     1.0L},
      {"1E+",                    1.0L},
      {"1.5.5",                  1.5L},
      {"12abc",                  12.0L},
      {"1 2",                    1.0L},
      {"1,2",                    1.0L},
      {" \t\n+7",                7.0L},
      {"29.528",                 29.528L},
      {"0.05",                   0.05L},
      {"000123.4500",            123.45L},
      {"1.234E-5 ",              1.234e-5L},
      {"0.000000000000000000001234", 1.234e-21L},
      // Only 18 significant digits enter; the rest are dropped, never rounded.
      {"1234567890123456789",    1234567890123456780.0L},
      {"1999999999999999999",    1999999999999999990.0L},
      {"0.1999999999999999999",  0.199999999999999999L},
      {"19999999999999999999E-2", 199999999999999999.0L},
  };
  // clang-format on
  for (const NumberCase& c : cases)
    EXPECT_EQ(parse_number(c.text), c.expected) << c.text;
}

TEST(ParseNumber, ReadsSixteenBitIntegersInOtherBases) {
  // clang-format off
  const std::vector<NumberCase> cases = {
      {"&H1F",     31.0L},
      {"&hff",     255.0L},
      {"&HfFfF",   -1.0L},
      {"&H7FFF",   32767.0L},
      {"&H8000",   -32768.0L},
      {"&H0001F",  31.0L},
      {"&H10000",  0.0L},
      {"&HFFFFF",  0.0L},
      {"&H",       0.0L},
      {"&",        0.0L},
      {"&17",      15.0L},
      {"&o17",     15.0L},
      {"&Q17",     15.0L},
      {"&q178",    15.0L},
      {"&8",       0.0L},
      {"&177777",  -1.0L},
      {"&200000",  0.0L},
      {"&B101",    5.0L},
      {"&b2",      0.0L},
      {"  &H1G",   1.0L},
      {"-&H1",     0.0L},
  };
  // clang-format on
  for (const NumberCase& c : cases)
    EXPECT_EQ(parse_number(c.text), c.expected) << c.text;
}

TEST(ParseNumber, SaturatesOrVanishesAtTheExtendedExponentLimits) {
  // clang-format off
  const std::vector<NumberCase> cases = {
      {"1E4933",     TWO_TO_127},
      {"-1E9999",    -TWO_TO_127},
      {"1E99999",    TWO_TO_127},
      {"1E-4933",    0.0L},
      {"10E-4934",   0.0L},   // the total exponent counts, not the magnitude
      {"-1E-99999",  0.0L},
      {"12E4932",    TWO_TO_127},  // beyond the extended range below the exponent limit
      {"0E9999",     0.0L},
  };
  // clang-format on
  for (const NumberCase& c : cases)
    EXPECT_EQ(parse_number(c.text), c.expected) << c.text;

  const long double largest = parse_number("0.1E4933");
  EXPECT_TRUE(std::isfinite(largest));
  EXPECT_NEAR(static_cast<double>(largest / 1e4932L), 1.0, 1e-15);
  const long double smallest = parse_number("1E-4932");
  EXPECT_GT(smallest, 0.0L);
  EXPECT_NEAR(static_cast<double>(smallest * 1e4932L), 1.0, 1e-3);  // subnormal
}

TEST(ParseNumber, ExponentStopsGrowingAt9999) {
  // 10017 digits: 18 enter, 9999 are dropped and raise the exponent by as much, so the
  // capped exponent -9999 cancels them exactly; an uncapped -99999 would give 0.
  const std::string text = "1" + std::string(10016, '0') + "E-99999";
  EXPECT_EQ(parse_number(text), 1e17L);
}

TEST(ParseNumber, StopsAtForeignBytes) {
  EXPECT_EQ(parse_number(std::string("12\0"
                                     "3",
                                     4)),
            12.0L);
  EXPECT_EQ(parse_number(std::string("\0"
                                     "5",
                                     2)),
            0.0L);
  EXPECT_EQ(parse_number("\xff"
                         "5"),
            0.0L);
  EXPECT_EQ(parse_number("5\xff"), 5.0L);
  EXPECT_EQ(parse_number(std::string(10000, ' ') + "7"), 7.0L);
}

// 10^k rounded to 64 bits, nearest even, from its exact value 5^k * 2^k: 5^k fits in 128 bits
// up to k = 55.
long double exact_power_of_ten(int k) {
  __extension__ typedef unsigned __int128 Wide;
  Wide five = 1;
  for (int i = 0; i < k; ++i)
    five *= 5;
  int length = 0;
  for (Wide v = five; v != 0; v >>= 1)
    ++length;
  if (length <= 64)
    return std::ldexp(static_cast<long double>(static_cast<std::uint64_t>(five)), k);
  const int drop = length - 64;
  const Wide rest = five & ((Wide{1} << drop) - 1);
  const Wide half = Wide{1} << (drop - 1);
  std::uint64_t m = static_cast<std::uint64_t>(five >> drop);
  if (rest > half || (rest == half && (m & 1) != 0)) ++m;  // no carry out: 5^k is odd
  return std::ldexp(static_cast<long double>(m), k + drop);
}

// The dialogues scale the digits in the x87's extended format: these checks use the hardware
// itself as the reference, where long double is that format.
constexpr bool X87_LONG_DOUBLE = std::numeric_limits<long double>::digits == 64;

// The power of ten is the correctly rounded one (glibc's powl, used before, is not for 474 of
// the exponents from 28 to 4932, the first 43), and the digits are multiplied or divided by
// it with one rounding.
TEST(ParseNumber, ScalesByTheCorrectlyRoundedPowerOfTen) {
  if (!X87_LONG_DOUBLE) GTEST_SKIP() << "long double is not the x87 extended format here";
  for (int k = 0; k <= 37; ++k) {
    const long double power = exact_power_of_ten(k);
    EXPECT_EQ(parse_number("1E" + std::to_string(k)), power) << k;
    EXPECT_EQ(parse_number("1E-" + std::to_string(k)), 1.0L / power) << k;
    EXPECT_EQ(parse_number("123456789012345678E" + std::to_string(k)),
              123456789012345678.0L * power)
        << k;
    EXPECT_EQ(parse_number("0.123456789012345678E-" + std::to_string(k)),
              123456789012345678.0L / exact_power_of_ten(k + 18))
        << k;
  }
}

// Random digits over the exponents whose powers the reference has: each product and quotient
// is the x87's, to the bit.
TEST(ParseNumber, RoundsAsTheX87Rounds) {
  if (!X87_LONG_DOUBLE) GTEST_SKIP() << "long double is not the x87 extended format here";
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  for (int i = 0; i < 200000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const std::uint64_t digits = state % 1000000000000000000ull + 1;
    const int k = static_cast<int>((state >> 40) % 56);
    const std::string text = std::to_string(digits) + "E";
    const long double power = exact_power_of_ten(k);
    ASSERT_EQ(parse_number(text + std::to_string(k)), static_cast<long double>(digits) * power)
        << text << k;
    ASSERT_EQ(parse_number(text + "-" + std::to_string(k)),
              static_cast<long double>(digits) / power)
        << text << "-" << k;
  }
}

}  // namespace
}  // namespace kv
