#pragma once
// The texts of the whole-shot options that are more than a number with a unit: winds by zone,
// with where they blow from on a clock face or in degrees, and the speed of a crossing target.

#include <string_view>
#include <vector>

#include "kovalt/trajectory.hpp"
#include "rangecard/quantity.hpp"

namespace kv::rangecard {

// One zone of --wind as given.
struct WindInput {
  double start_yd_or_m = 0;  // downrange, in the case's range unit
  double speed_mph = 0;
  double from_deg = 0;      // where it blows from, clockwise from the target
  double vertical_mph = 0;  // up positive
};

// Where a wind blows from, in degrees clockwise from the target: a clock position ("3oclock",
// "3 o'clock", "3h", "2:30", or a bare hour from 0 to 12: 12 is from the target, 3 from the
// right) or an angle with its unit ("90deg", "5400MOA", "1600mil"). Throws BadValue.
double parse_direction(std::string_view text);

// The zones of --wind: "START:SPEED@DIRECTION", optionally followed by "up SPEED" or
// "down SPEED", several separated by commas or semicolons. START is a range (yd, m; a bare
// number in `unit`; left out with its colon it is 0), SPEED a wind (mph, m/s, km/h). The
// starts must increase. Throws BadValue.
std::vector<WindInput> parse_wind_zones(std::string_view text, RangeUnit unit);

// The speed of a crossing target in mph, positive to the right: a wind speed (mph, m/s, km/h),
// signed, or followed by "left" or "right". Throws BadValue.
double parse_target_speed(std::string_view text);

// The engine's zone of a zone as given.
WindZone engine_zone(const WindInput& wind);

}  // namespace kv::rangecard
