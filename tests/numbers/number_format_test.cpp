/*
 * Pins the exact text that format_number gives in free form and format_next gives through a
 * picture of # marks. Tables written by hand pair a value and its digit count or format with the
 * expected string, and two small helpers run every row of a table. Two further tests draw random
 * values from a fixed seed, read the text back with parse_number and bound the error. A
 * NumericFormat carries a position that format_next moves on, so the table helper builds one for
 * each row, while the FormatNext tests reuse one across calls.
 */
#include "kovalt/number_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kovalt/parse_number.hpp"

namespace kv {
namespace {

// Widening is exact, so a row keeps the float's own error: 29.528f is not the double 29.528, and
// it prints as 29.528 only because seven digits hide the difference.
double single(float value) {
  return static_cast<double>(value);
}

// digits counts significant digits, not decimals: 12345678 with SINGLE_DIGITS gives 1.234568E+7,
// seven of them.
struct FreeCase {
  double value;
  int digits;
  const char* expected;
};

// A failed row does not stop the later ones. The value is reported in hexfloat because a tie or a
// near miss depends on its exact bits.
void expect_free_forms(const std::vector<FreeCase>& cases) {
  for (const FreeCase& c : cases) {
    EXPECT_EQ(format_number(c.value, c.digits), c.expected)
        << std::hexfloat << c.value << " digits " << c.digits;
  }
}

TEST(FreeForm, ShowsSignPositionDigitsAndOneTrailingSpace) {
  // clang-format off
  expect_free_forms({
      {0.0,                 SINGLE_DIGITS, " 0 "},
      {-0.0,                DOUBLE_DIGITS, " 0 "},
      {59.0,                SINGLE_DIGITS, " 59 "},
      {single(29.528f),     SINGLE_DIGITS, " 29.528 "},
      {0.5,                 SINGLE_DIGITS, " .5 "},
      {-0.5,                SINGLE_DIGITS, "-.5 "},
      {-7.25,               SINGLE_DIGITS, "-7.25 "},
      {single(1.0f / 3.0f), SINGLE_DIGITS, " .3333333 "},
      {1.0 / 3.0,           DOUBLE_DIGITS, " .333333333333333 "},
      {1000000.0,           SINGLE_DIGITS, " 1000000 "},
      {single(1e7f),        SINGLE_DIGITS, " 1E+7 "},
      {1e7,                 DOUBLE_DIGITS, " 10000000 "},
      {single(12345678.0f), SINGLE_DIGITS, " 1.234568E+7 "},
      {single(0.0001234f),  SINGLE_DIGITS, " .0001234 "},
      {single(0.00001234f), SINGLE_DIGITS, " 1.234E-5 "},
      {0.00001234,          DOUBLE_DIGITS, " .00001234 "},
      {1e15,                DOUBLE_DIGITS, " 1E+15 "},
      {-1e-20,              DOUBLE_DIGITS, "-1E-20 "},
  });
  // clang-format on
}

// The float after 1e7 is 10000001; rounded to seven digits it is 1.000000E+7, and the trailing
// zeros are dropped to leave 1E+7.
TEST(FreeForm, SwitchesToExponentFormAtTheDigitLimit) {
  // The single just below 10000000 still has all its digits before the point.
  const double below_ten_million = single(std::nextafterf(1e7f, 0.0f));
  // Floats between 2^23 and 2^24 are 1 apart, which makes the predecessor a whole number of seven
  // nines. The first row means nothing unless this holds.
  ASSERT_EQ(below_ten_million, 9999999.0);
  // clang-format off
  expect_free_forms({
      {below_ten_million,                             SINGLE_DIGITS, " 9999999 "},
      {single(std::nextafterf(1e7f, 2e7f)),           SINGLE_DIGITS, " 1E+7 "},
      {single(0.0000001f),                            SINGLE_DIGITS, " .0000001 "},
      {single(0.00000001f),                           SINGLE_DIGITS, " 1E-8 "},
      {single(std::numeric_limits<float>::max()),     SINGLE_DIGITS, " 3.402823E+38 "},
      {std::numeric_limits<double>::max(),            DOUBLE_DIGITS, " 1.79769313486232E+308 "},
      {std::numeric_limits<double>::denorm_min(),     DOUBLE_DIGITS, " 4.94065645841247E-324 "},
      {-std::numeric_limits<double>::denorm_min(),    DOUBLE_DIGITS, "-4.94065645841247E-324 "},
  });
  // clang-format on
}

// The form is chosen after rounding. The double below 1e15 is 999999999999999.875, with fifteen
// digits before the point; rounding carries it to sixteen, so it prints as 1E+15.
TEST(FreeForm, RoundsTiesAwayFromZeroAndCarriesIntoTheExponent) {
  // clang-format off
  expect_free_forms({
      // Exact ties at the first dropped digit round up.
      {single(12345675.0f),          SINGLE_DIGITS, " 1.234568E+7 "},
      {-1234567890123455.0,          DOUBLE_DIGITS, "-1.23456789012346E+15 "},
      // 0.01f is 0.00999999977648...: seven nines carry into a new leading 1.
      {single(0.01f),                SINGLE_DIGITS, " .01 "},
      {single(1e11f),                SINGLE_DIGITS, " 1E+11 "},
      {std::nextafter(1.0, 0.0),     DOUBLE_DIGITS, " 1 "},
      {std::nextafter(1e15, 0.0),    DOUBLE_DIGITS, " 1E+15 "},
      // Exactly 973.07663495303449963...: the 18-digit step gives ...034500, which then
      // rounds up; rounding the exact value once would give ...034.
      {0x1.e689cf2c9481cp+9,         DOUBLE_DIGITS, " 973.076634953035 "},
  });
  // clang-format on
}

// A count of 0 acts as 1 and a count of 100 as 18; the eighteenth digit, 4, rounds up to 5 on the
// 8 after it.
TEST(FreeForm, KeepsAnyDigitCountWithinOneToEighteen) {
  // 1/3 is exactly 0.33333333333333331482...; 18 digits is the finest the exact step gives.
  // clang-format off
  expect_free_forms({
      {1.0 / 3.0, 0,   " .3 "},
      {1.0 / 3.0, 100, " .333333333333333315 "},
  });
  // clang-format on
}

TEST(FreeForm, NonFiniteValuesGivePlainText) {
  // clang-format off
  expect_free_forms({
      {std::numeric_limits<double>::infinity(),  DOUBLE_DIGITS, " Inf "},
      {-std::numeric_limits<double>::infinity(), SINGLE_DIGITS, "-Inf "},
      {std::numeric_limits<double>::quiet_NaN(), DOUBLE_DIGITS, " NaN "},
  });
  // clang-format on
}

TEST(FreeForm, ReadsBackWithinHalfAUnitOfTheLastDigit) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> exponent(-300, 300);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  for (int i = 0; i < 20000; ++i) {
    const double value = std::ldexp(mantissa(random), exponent(random));
    const std::string text = format_number(value, DOUBLE_DIGITS);
    ASSERT_EQ(text.back(), ' ') << text;
    ASSERT_EQ(text.front(), value < 0 ? '-' : ' ') << text;
    // The first character is skipped, so the number read back has no sign and is compared with the
    // magnitude.
    const long double back = parse_number(text.substr(1));
    // The bound leaves only about 1e-17 of relative slack, less than the 1.1e-16 that one rounding
    // to double can cost, hence the comparison in long double.
    const long double magnitude = std::fabs(static_cast<long double>(value));
    // Half a unit of the 15th digit, relative to a leading digit of at least 1, plus slack
    // for the 18-digit step and the conversion back.
    EXPECT_LE(std::fabs(back - magnitude), magnitude * 5.01e-15L) << text;
  }
}

struct FieldCase {
  double value;
  const char* format;
  const char* expected;
};

void expect_fields(const std::vector<FieldCase>& cases) {
  for (const FieldCase& c : cases) {
    // A new format for each row, so that no row starts from a position left by the one before.
    NumericFormat format(c.format);
    EXPECT_EQ(format_next(format, c.value), c.expected)
        << std::hexfloat << c.value << " through \"" << c.format << "\"";
  }
}

// The minus takes up a place of the field. Where it does not fit, the zero before the point gives
// way: -0.5 in the seven places of #.##### is -.50000. If the text is still too long, it is
// written in full after a %. Width is judged after rounding, so 9.96 in #.# becomes 10.0 and
// overflows. A negative value that rounds to zero keeps its minus, but -0.0 has none.
TEST(FormattedField, RightAlignsRoundedDigitsAndFlagsOverflow) {
  // clang-format off
  expect_fields({
      {single(0.4f),  "###.###",  "  0.400"},
      {0.5,           "###.###",  "  0.500"},
      {-1.5,          "###.###",  " -1.500"},
      {-123.4,        "###.###",  "%-123.400"},
      {12345.6,       "###.###",  "%12345.600"},
      {0.97893,       "#.#####",  "0.97893"},
      {1.0234567,     "#.#####",  "1.02346"},
      {12.3,          "#.#####",  "%12.30000"},
      {-0.5,          "#.#####",  "-.50000"},
      {-1.5,          "#.#####",  "%-1.50000"},
      {9.96,          "#.#",      "%10.0"},
      {0.25,          "#.#",      "0.3"},
      {-0.25,         "#.#",      "-.3"},
      {-0.04,         "#####.#",  "   -0.0"},
      {100.0,         "######",   "   100"},
      {999999.5,      "######",   "%1000000"},
      {0.0,           "###.###",  "  0.000"},
      {-0.0,          "###.###",  "  0.000"},
      {-5.0,          "##",       "-5"},
      {-10.0,         "##",       "%-10"},
      {5.0,           "#.",       "5."},
      {0.25,          ".##",      ".25"},
      {-0.25,         ".##",      "%-.25"},
      {1e20,          "###.###",  "%100000000000000000000.000"},
  });
  // clang-format on
}

// The double below the tie begins 9.999994999, so its first dropped digit is 4 and it stays at
// 9.99999; the nines behind that digit must not carry into it. The rows 2.5 and 0.125 tell ties
// away from zero from ties to even, which would give 2 and 0.12.
TEST(FormattedField, RoundsOnTheFirstDroppedDigitOnly) {
  // 9.999995 as a double lies just above the decimal tie, its predecessor just below.
  const double tie = 9.999995;
  ASSERT_GT(tie, std::nextafter(tie, 0.0));
  // clang-format off
  expect_fields({
      {std::nextafter(tie, 0.0),   "#.#####",            "9.99999"},
      {tie,                        "#.#####",            "%10.00000"},
      {2.5,                        "#",                  "3"},
      {-2.5,                       "#",                  "%-3"},
      {0.5,                        "#",                  "1"},
      {0.125,                      "#.##",               "0.13"},
      {-0.125,                     "#.##",               "-.13"},
      {0.05,                       "#.#",                "0.1"},
      {0.004,                      "#.#",                "0.0"},
      {-0.004,                     "#.#",                "-.0"},
      {1e-300,                     "#.#",                "0.0"},
      // ...034499963 exactly, ...034500 after the 18-digit step, so it rounds up.
      {0x1.e689cf2c9481cp+9,       "###.############",   "973.076634953035"},
  });
  // clang-format on
}

TEST(FormatNext, CarriesLiteralTextWithTheFieldBeforeIt) {
  NumericFormat format("V= ##.#  ###!");
  EXPECT_EQ(format_next(format, 1.25), "V=  1.3  ");
  // Index 9 is the first # of the second field: the two spaces before it went out with the first
  // value.
  EXPECT_EQ(format.position, 9u);
  EXPECT_EQ(format_next(format, 42.0), " 42!");
  EXPECT_EQ(format.position, 0u);
  // A further value starts again from the first field.
  EXPECT_EQ(format_next(format, -3.0), "V= -3.0  ");
}

// The point in "A. #" has a space after it, so it is literal text.
TEST(FormatNext, FindsFieldsAtHashOrPointBeforeHash) {
  NumericFormat point_literal("A. #");
  EXPECT_EQ(format_next(point_literal, 7.0), "A. 7");

  // The second "." of "##.##.#" starts a new field.
  NumericFormat adjacent("##.##.#");
  EXPECT_EQ(format_next(adjacent, 1.5), " 1.50");
  // The first field took "##.##", since a field holds one point; index 5 is the point that opens
  // ".#".
  EXPECT_EQ(adjacent.position, 5u);
  EXPECT_EQ(format_next(adjacent, 0.25), ".3");
  EXPECT_EQ(adjacent.position, 0u);
}

// With no field to fill, the value follows the literal text in free form, sign position and
// trailing space included. Inf and NaN are aligned and flagged by width as digits are: -Inf needs
// four places and overflows "##".
TEST(FormatNext, OddFormatsAndValuesGiveSaneText) {
  NumericFormat empty("");
  EXPECT_EQ(format_next(empty, 1.0), " 1 ");
  NumericFormat literal_only("AB.");
  EXPECT_EQ(format_next(literal_only, -2.5), "AB.-2.5 ");
  EXPECT_EQ(literal_only.position, 0u);

  NumericFormat stale("##");
  stale.position = 99;  // beyond the text: starts over
  EXPECT_EQ(format_next(stale, 3.0), " 3");

  // clang-format off
  expect_fields({
      {std::numeric_limits<double>::infinity(),  "####", " Inf"},
      {-std::numeric_limits<double>::infinity(), "##",   "%-Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "#.#",  "NaN"},
  });
  // clang-format on

  const std::string wide(2000, '#');
  NumericFormat huge(wide);
  const std::string text = format_next(huge, std::numeric_limits<double>::max());
  // An exact size also rules out an overflow mark, which would make the text longer than the
  // field.
  EXPECT_EQ(text.size(), 2000u);
  EXPECT_EQ(text.substr(1691, 10), "1797693134");  // 309 digits, right-aligned
}

TEST(FormattedField, ReadsBackWithinHalfAUnitOfTheLastDecimal) {
  std::mt19937_64 random(7);
  // Each value in this range fits three places before the point, sign included: -99 fills them as
  // -99. An overflow would add a % and break both the size check and the reading back.
  std::uniform_real_distribution<double> values(-99.0, 999.0);
  for (int i = 0; i < 20000; ++i) {
    const double value = values(random);
    NumericFormat format("###.######");
    const std::string text = format_next(format, value);
    ASSERT_EQ(text.size(), 10u) << text;
    // The text goes in whole here, with its padding and sign, so the signed value is compared. The
    // bound is half of the sixth decimal, 0.5e-6, plus a little for the 18-digit step and the
    // conversion back.
    EXPECT_LE(std::fabs(parse_number(text) - static_cast<long double>(value)), 0.5000001e-6L)
        << text;
  }
}

}  // namespace
}  // namespace kv
