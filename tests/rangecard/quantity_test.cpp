#include "rangecard/quantity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "kovalt/parse_number.hpp"
#include "numbers/checked.hpp"

namespace kv::rangecard {
namespace {

// A bare number converts as a typed answer does: the same text, the same bits.
TEST(Quantity, BareNumbersConvertAsTheDialogueDoes) {
  for (const char* text :
       {"2800", "0.4", "1.5", "-5", "+3", ".5", "5.", "1e3", "2.5D-2", "0.1234567890123456789",
        "123456789012345678901234", "1E-320", " 42 ", "\t7"}) {
    SCOPED_TRACE(text);
    const double expected = checked::to_double(parse_number(text), Place::none);
    EXPECT_EQ(parse_double(text, Quantity::plain), expected);
    EXPECT_EQ(parse_single(text, Quantity::plain),
              checked::to_single(parse_number(text), Place::none));
  }
}

TEST(Quantity, RejectsWhatIsNotWhollyANumber) {
  struct Bad {
    const char* text;
    Quantity quantity;
  };
  for (const Bad& bad : {Bad{"abc", Quantity::velocity},    Bad{"2,650", Quantity::velocity},
                         Bad{"1.5x", Quantity::plain},      Bad{"", Quantity::plain},
                         Bad{"   ", Quantity::plain},       Bad{"nan", Quantity::plain},
                         Bad{"NaN", Quantity::velocity},    Bad{"inf", Quantity::plain},
                         Bad{"-infinity", Quantity::plain}, Bad{"1e", Quantity::plain},
                         Bad{"1e+", Quantity::plain},       Bad{"--5", Quantity::plain},
                         Bad{"+", Quantity::plain},         Bad{".", Quantity::plain},
                         Bad{"1..2", Quantity::plain},      Bad{"0x10", Quantity::plain},
                         Bad{"&H10", Quantity::plain},      Bad{"2800 m", Quantity::velocity},
                         Bad{"100 km", Quantity::range},    Bad{"5 in", Quantity::plain},
                         Bad{"1 2", Quantity::plain},       Bad{"1e400", Quantity::plain},
                         Bad{"-1e309", Quantity::velocity}}) {
    SCOPED_TRACE(bad.text);
    EXPECT_THROW(parse_double(bad.text, bad.quantity), BadValue);
  }
  EXPECT_THROW(parse_single("1e39", Quantity::plain), BadValue);
}

std::string reason_of(const auto& convert) {
  try {
    convert();
  } catch (const BadValue& bad) {
    return bad.reason;
  }
  return "accepted";
}

// The shared conversion saturates from a decimal exponent of 4933 on, to 2^127 (1.7e38), and
// caps long exponents; every text of 1e309 or more is refused all the same, as 1e309 itself is.
TEST(Quantity, HugeMagnitudesAreRefusedNotSaturated) {
  const std::string many_zeros(5000, '0');
  for (const std::string& text : std::vector<std::string>{
           "1e309", "1e4933", "1e99999", "-1e99999", "1D99999", "+1d4940", "0.001e99999",
           "1e99999999999999999999", "99999e305", "1" + many_zeros, "0." + many_zeros + "1e5310"}) {
    SCOPED_TRACE(text.substr(0, 30));
    EXPECT_EQ(reason_of([&] { parse_double(text, Quantity::plain); }),
              "beyond the range of a double");
    EXPECT_EQ(reason_of([&] { parse_double(text + " m/s", Quantity::velocity); }),
              "beyond the range of a double");
    EXPECT_EQ(reason_of([&] { parse_double(text + "g", Quantity::weight); }),
              "beyond the range of a double");
    EXPECT_EQ(reason_of([&] { parse_single(text, Quantity::plain); }),
              "beyond the range of a single");
    // With a unit a single value is converted in double first.
    EXPECT_EQ(reason_of([&] { parse_single(text + " C", Quantity::temperature); }),
              "beyond the range of a double");
  }
  // Just inside: 1e308 however it is written, and the tiny values that round to 0.
  EXPECT_EQ(parse_double("0.0000000001e318", Quantity::plain),
            parse_double("1e308", Quantity::plain));
  EXPECT_EQ(parse_double("100000e303", Quantity::plain), parse_double("1e308", Quantity::plain));
  EXPECT_EQ(parse_double("1e-99999", Quantity::plain), 0);
  EXPECT_EQ(parse_double("0e99999", Quantity::plain), 0);
  EXPECT_EQ(parse_single("3e38", Quantity::plain), 3e38f);
}

// Each unit against its definition: 1 ft = 0.3048 m, 1 yd = 0.9144 m, 1 in = 2.54 cm,
// 1 mph = 0.44704 m/s, 1 mile = 1.609344 km, 1 gr = 0.06479891 g, 1 inHg = 33.863881579 hPa.
TEST(Quantity, UnitsConvertOnceToTheWorkingUnit) {
  struct Case {
    const char* text;
    Quantity quantity;
    RangeUnit unit;
    double expected;
  };
  const RangeUnit yd = RangeUnit::yards;
  const RangeUnit m = RangeUnit::meters;
  for (const Case& c : {
           Case{"2800fps", Quantity::velocity, yd, 2800},
           Case{"2800 ft/s", Quantity::velocity, yd, 2800},
           Case{"800 m/s", Quantity::velocity, yd, 800 / 0.3048},
           Case{"800 M/S", Quantity::velocity, yd, 800 / 0.3048},
           Case{"1000 yd", Quantity::range, yd, 1000},
           Case{"1000m", Quantity::range, yd, 1000 / 0.9144},
           Case{"1000 yd", Quantity::range, m, 1000 * 0.9144},
           Case{"300 m", Quantity::range, m, 300},
           Case{"2 in", Quantity::small_length, yd, 2},
           Case{"5 cm", Quantity::small_length, yd, 5 / 2.54},
           Case{"38mm", Quantity::small_length, yd, 38 / 25.4},
           Case{"10 mph", Quantity::wind, yd, 10},
           Case{"4 m/s", Quantity::wind, yd, 4 / 0.44704},
           Case{"16 km/h", Quantity::wind, yd, 16 / 1.609344},
           Case{"15C", Quantity::temperature, yd, 15 * 1.8 + 32},
           Case{"-40 C", Quantity::temperature, yd, -40},
           Case{"70 F", Quantity::temperature, yd, 70},
           Case{"1013.25 hPa", Quantity::pressure, yd, 1013.25 / 33.863881579},
           Case{"29.92 inHg", Quantity::pressure, yd, 29.92},
           Case{"1500 m", Quantity::altitude, yd, 1500 / 0.3048},
           Case{"10 g", Quantity::weight, yd, 10 / 0.06479891},
           Case{"168gr", Quantity::weight, yd, 168},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_double(c.text, c.quantity, c.unit), c.expected);
  }
  EXPECT_EQ(parse_single("1500 m", Quantity::altitude), static_cast<float>(1500 / 0.3048));
}

// The angles and the powder sensitivity against their definitions, worked out by hand: a
// minute of angle is 1/60 degree, a mil 0.001 rad = 0.18/pi degree, and 1 m/s per deg C is
// (1 / 0.3048) / 1.8 = 1.822688830562846 ft/s per deg F.
TEST(Quantity, AnglesAndSensitivitiesFromTheirDefinitions) {
  struct Case {
    const char* text;
    Quantity quantity;
    double expected;
    double tolerance;
  };
  for (const Case& c : {
           Case{"12.5", Quantity::angle, 12.5, 0},
           Case{"-3 deg", Quantity::angle, -3, 0},
           Case{"30 MOA", Quantity::angle, 0.5, 0},
           Case{"5400moa", Quantity::angle, 90, 0},
           Case{"-90 Moa", Quantity::angle, -1.5, 0},
           Case{"1 mil", Quantity::angle, 0.05729577951308232, 1e-16},
           Case{"1000 MIL", Quantity::angle, 57.29577951308232, 1e-13},
           Case{"1570.7963267948966 mil", Quantity::angle, 90, 1e-12},
           Case{"1.5", Quantity::sensitivity, 1.5, 0},
           Case{"1.5 fps/F", Quantity::sensitivity, 1.5, 0},
           Case{"-2 ft/s/F", Quantity::sensitivity, -2, 0},
           Case{"1 m/s/C", Quantity::sensitivity, 1.822688830562846, 1e-15},
           Case{"-0.5 M/S/c", Quantity::sensitivity, -0.911344415281423, 1e-15},
       }) {
    SCOPED_TRACE(c.text);
    if (c.tolerance == 0) {
      EXPECT_EQ(parse_double(c.text, c.quantity), c.expected);
    } else {
      EXPECT_NEAR(parse_double(c.text, c.quantity), c.expected, c.tolerance);
    }
  }
  // A twist is a small length: 25.4 cm a turn is 10 inches, 203.2 mm 8 inches.
  EXPECT_NEAR(parse_double("-25.4 cm", Quantity::small_length), -10, 1e-14);
  EXPECT_NEAR(parse_double("203.2mm", Quantity::small_length), 8, 1e-14);
  for (const auto& [text, quantity] : {std::pair{"10 furlongs", Quantity::angle},
                                       {"10 furlongs", Quantity::small_length},
                                       {"1 rad", Quantity::angle},
                                       {"30 minutes", Quantity::angle},
                                       {"2 m/s", Quantity::sensitivity},
                                       {"2 fps", Quantity::sensitivity}}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_double(text, quantity), BadValue);
  }
}

TEST(Quantity, AbsoluteZeroInTheUnitWritten) {
  EXPECT_FALSE(above_absolute_zero("-459.67"));
  EXPECT_FALSE(above_absolute_zero("-459.67 F"));
  EXPECT_TRUE(above_absolute_zero("-459.66"));
  // -273.15 * 1.8 + 32 rounds to just above -459.67; the text is still absolute zero.
  EXPECT_FALSE(above_absolute_zero("-273.15C"));
  EXPECT_TRUE(above_absolute_zero("-273.14 C"));
}

}  // namespace
}  // namespace kv::rangecard
