#include "kovalt/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>

namespace kv {
namespace {

// Each factor read back against the decimal it is defined as: the double is the one nearest to
// that decimal, so a conversion by it is exact as far as a double can hold the result.
TEST(Units, EveryFactorIsTheDoubleNearestItsDefinition) {
  struct Factor {
    const char* name;
    double value;
    const char* definition;
  };
  for (const Factor& f : {
           Factor{"METERS_PER_FOOT", METERS_PER_FOOT, "0.3048"},
           Factor{"INCHES_PER_FOOT", INCHES_PER_FOOT, "12"},
           Factor{"FEET_PER_YARD", FEET_PER_YARD, "3"},
           Factor{"METERS_PER_YARD", METERS_PER_YARD, "0.9144"},
           Factor{"CM_PER_INCH", CM_PER_INCH, "2.54"},
           Factor{"MM_PER_INCH", MM_PER_INCH, "25.4"},
           Factor{"KM_PER_MILE", KM_PER_MILE, "1.609344"},
           Factor{"METERS_PER_SECOND_PER_MPH", METERS_PER_SECOND_PER_MPH, "0.44704"},
           Factor{"GRAINS_PER_POUND", GRAINS_PER_POUND, "7000"},
           Factor{"KG_PER_POUND", KG_PER_POUND, "0.45359237"},
           Factor{"GRAMS_PER_GRAIN", GRAMS_PER_GRAIN, "0.06479891"},
           Factor{"JOULES_PER_FOOT_POUND", JOULES_PER_FOOT_POUND, "1.3558179483314004"},
           Factor{"FAHRENHEIT_PER_CELSIUS", FAHRENHEIT_PER_CELSIUS, "1.8"},
           Factor{"FAHRENHEIT_AT_ZERO_CELSIUS", FAHRENHEIT_AT_ZERO_CELSIUS, "32"},
           Factor{"MILS_PER_RADIAN", MILS_PER_RADIAN, "1000"},
           // Conventional, not exact: inHg of mercury at 0 deg C.
           Factor{"HPA_PER_INHG", HPA_PER_INHG, "33.863881579"},
       }) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.value, std::strtod(f.definition, nullptr));
  }
}

// The decimals above are exact where the units are: each follows from the definitions of the
// yard (0.9144 m), the pound (0.45359237 kg), the grain (1/7000 lb) and standard gravity
// (9.80665 m/s^2) in whole numbers, with no rounding anywhere.
TEST(Units, ExactDecimalsFollowFromTheDefinitions) {
  // The foot is a third of the yard: 0.3048 = 0.9144 / 3.
  EXPECT_EQ(3 * 3048, 9144);
  // The inch a twelfth of the foot: 2.54 cm = 30.48 cm / 12, 25.4 mm = 10 * 2.54.
  EXPECT_EQ(12 * 254, 3048);
  // The mile 5280 feet: 1.609344 km = 5280 * 0.3048 m.
  EXPECT_EQ(5280 * 3048, 16093440);
  // A mile an hour: 0.44704 m/s = 1609.344 m / 3600 s.
  EXPECT_EQ(44704 * 3600, 160934400);
  // The grain: 0.06479891 g = 453.59237 g / 7000.
  EXPECT_EQ(std::int64_t{6479891} * 7000, std::int64_t{45359237000});
  // The foot-pound: 0.3048 m * 0.45359237 kg * 9.80665 m/s^2 = 1.35581794833140040 J.
  EXPECT_EQ(std::uint64_t{3048} * 45359237 * 980665, std::uint64_t{135581794833140040});
  // The conversions in use: exact factors give exact results where a double holds them.
  EXPECT_EQ(10 * CM_PER_INCH, MM_PER_INCH);
  EXPECT_EQ(100 * FAHRENHEIT_PER_CELSIUS + FAHRENHEIT_AT_ZERO_CELSIUS, 212);
  EXPECT_EQ(7000 * GRAMS_PER_GRAIN, 453.59237);
}

TEST(Units, AnglesFromTheirDefinitions) {
  // A minute of angle is 1/60 degree, a mil a thousandth of a radian.
  EXPECT_NEAR(MOA_PER_RADIAN * RADIANS_PER_DEGREE, 60, 1e-13);
  EXPECT_NEAR(DEGREES_PER_MIL * RADIANS_PER_DEGREE * MILS_PER_RADIAN, 1, 1e-15);
  EXPECT_NEAR(MOA_PER_RADIAN / MILS_PER_RADIAN, 10.8 / std::numbers::pi, 1e-15);
}

}  // namespace
}  // namespace kv
