/*
 * Checks how typed wind and target-speed text becomes numbers, and which reason is given when it
 * is refused. Accepted text is compared after conversion to degrees, mph or the chosen range unit.
 * Refused text goes through reason_of, which turns the thrown BadValue into a string, so the
 * wording shown to the user is fixed exactly. One parsed zone is carried on to the engine's
 * components to pin down the sign of a cross wind.
 */
#include "rangecard/wind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::rangecard {
namespace {

// Returns "no error" when the text is accepted, which matches no expected reason and so fails
// readably. An exception of another type is not caught and fails the test by itself.
std::string reason_of(auto parse) {
  try {
    parse();
  } catch (const BadValue& bad) {
    return bad.reason;
  }
  return "no error";
}

// Clock hours are 30 degrees each, from 12 (the target) clockwise; an angle needs its unit.
TEST(WindDirection, ClockPositionsAndAngles) {
  struct Case {
    const char* text;
    double degrees;
  };
  // Minutes are parts of an hour: 2:30 is 2.5 * 30 = 75 degrees. Twelve and zero are the same
  // direction, while an angle keeps its sign, so -45deg is not turned into 315.
  const Case cases[] = {
      {"3", 90},       {"3oclock", 90}, {"3 o'clock", 90}, {"3h", 90},       {"3 OClock", 90},
      {"12", 0},       {"0", 0},        {"6", 180},        {"9oclock", 270}, {"2:30", 75},
      {"10:30", 315},  {"12:00", 0},    {"1.5", 45},       {"90deg", 90},    {"90 deg", 90},
      {"-45deg", -45}, {"5400MOA", 90}, {" 4:45 ", 142.5},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(parse_direction(c.text), c.degrees) << c.text;
  // A mil is a milliradian here, giving about 91.67 degrees; counting 6400 mils to the circle
  // would give 90.
  EXPECT_NEAR(parse_direction("1600mil"), 1600 * 0.18 / 3.141592653589793, 1e-12);
}

TEST(WindDirection, WhatIsNoDirection) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // 12:30 is refused although 12 is a valid hour, since it lies beyond 12, and minutes need two
  // digits.
  const Case cases[] = {
      {"13", "'13': a clock position from 0 to 12"},
      {"12:30", "'12:30': a clock position from 0 to 12"},
      {"3:60", "'3:60': a clock position from 0 to 12"},
      {"3:5", "'3:5': not a clock position (H:MM)"},
      {"north", "'north': not a direction (a clock position 0 to 12, H:MM, or deg, MOA, mil)"},
      {"oclock", "'oclock': not a direction (a clock position 0 to 12, H:MM, or deg, MOA, mil)"},
      {"90 grad", "'90 grad': not a direction (a clock position 0 to 12, H:MM, or deg, MOA, mil)"},
      {"", "no direction after '@'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reason_of([&] { parse_direction(c.text); }), c.reason) << c.text;
}

TEST(WindZones, ZonesByRangeAsGivenOrAsAList) {
  // Commas and semicolons both separate zones, and each number may bring its own unit whatever the
  // range unit is.
  const std::vector<WindInput> zones = parse_wind_zones(
      "0:5mph@3oclock, 300yd:8mph@2:30; 700:10 m/s@90deg up 2mph,"
      "900 m:4 km/h@9 down 1 m/s",
      RangeUnit::yards);
  ASSERT_EQ(zones.size(), 4u);
  EXPECT_EQ(zones[0].start_yd_or_m, 0);
  EXPECT_EQ(zones[0].speed_mph, 5);
  EXPECT_EQ(zones[0].from_deg, 90);
  EXPECT_EQ(zones[0].vertical_mph, 0);
  EXPECT_EQ(zones[1].start_yd_or_m, 300);
  EXPECT_EQ(zones[1].from_deg, 75);
  EXPECT_EQ(zones[2].start_yd_or_m, 700);
  EXPECT_EQ(zones[2].speed_mph, 10 / 0.44704);
  EXPECT_EQ(zones[2].vertical_mph, 2);
  EXPECT_EQ(zones[3].start_yd_or_m, 900 / 0.9144);
  EXPECT_EQ(zones[3].speed_mph, 4 / 1.609344);
  EXPECT_EQ(zones[3].vertical_mph, -1 / 0.44704);
  // A zone from the muzzle may leave out its start.
  EXPECT_EQ(parse_wind_zones("5mph@9", RangeUnit::meters)[0].start_yd_or_m, 0);
  EXPECT_EQ(parse_wind_zones("100yd:5mph@9", RangeUnit::meters)[0].start_yd_or_m, 91.44);
  // The engine's components: a wind from 3 o'clock blows to the left.
  const WindZone zone = engine_zone(zones[0]);
  EXPECT_EQ(zone.cross_wind_mph, -5);
  // Exactly zero is wanted, whereas the cosine of a right angle computed in doubles is about
  // 6e-17.
  EXPECT_EQ(zone.range_wind_mph, 0);
}

TEST(WindZones, WhatIsNoZone) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // The last text has nine zones in rising order, so their number is its only fault.
  const Case cases[] = {
      {"5mph", "'5mph': no '@' before the direction"},
      {"0:5mph@3,", "an empty wind zone (START:SPEED@DIRECTION)"},
      {"0:fast@3", "'0:fast@3': not a number"},
      {"-10:5mph@3", "'-10:5mph@3': the zone must start at 0 or beyond"},
      {"300:5mph@3,200:5mph@3", "'200:5mph@3': each zone must start beyond the one before"},
      {"0:5mph@3 up fast", "'0:5mph@3 up fast': up not a number"},
      {"0:5@1,1:5@1,2:5@1,3:5@1,4:5@1,5:5@1,6:5@1,7:5@1,8:5@1", "more than 8 wind zones"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reason_of([&] { parse_wind_zones(c.text, RangeUnit::yards); }), c.reason) << c.text;
}

TEST(TargetSpeed, SignedOrWithADirection) {
  // A speed to the left is negative, and a bare number is in mph.
  EXPECT_EQ(parse_target_speed("5"), 5);
  EXPECT_EQ(parse_target_speed("-5mph"), -5);
  EXPECT_EQ(parse_target_speed("5mph left"), -5);
  EXPECT_EQ(parse_target_speed("5 mph right"), 5);
  EXPECT_EQ(parse_target_speed("2 m/s LEFT"), -2 / 0.44704);
  EXPECT_EQ(reason_of([] { parse_target_speed("-5mph left"); }),
            "a negative speed with a direction");
  EXPECT_EQ(reason_of([] { parse_target_speed("5mph up"); }),
            "not a number with a known unit (mph, m/s, km/h)");
}

}  // namespace
}  // namespace kv::rangecard
