#pragma once
// The unit conversions of the system, each defined once. Exact where the units are defined
// exactly (the foot, the yard, the inch, the mile, the pound, the grain, the degree Celsius and
// the foot-pound with standard gravity): the double nearest to the exact value. The others are
// the conventional values.

#include <numbers>

namespace kv {

inline constexpr double METERS_PER_FOOT = 0.3048;             // exact
inline constexpr double INCHES_PER_FOOT = 12;                 // exact
inline constexpr double FEET_PER_YARD = 3;                    // exact
inline constexpr double METERS_PER_YARD = 0.9144;             // exact
inline constexpr double CM_PER_INCH = 2.54;                   // exact
inline constexpr double MM_PER_INCH = 25.4;                   // exact
inline constexpr double KM_PER_MILE = 1.609344;               // exact
inline constexpr double METERS_PER_SECOND_PER_MPH = 0.44704;  // exact: 1.609344 km per 3600 s
inline constexpr double GRAINS_PER_POUND = 7000;              // exact
inline constexpr double KG_PER_POUND = 0.45359237;            // exact
inline constexpr double GRAMS_PER_GRAIN = 0.06479891;         // exact: 1/7000 of 453.59237 g
inline constexpr double HPA_PER_INHG = 33.863881579;          // mercury at 0 deg C
// exact: 0.3048 m times the weight of 0.45359237 kg under 9.80665 m/s^2
inline constexpr double JOULES_PER_FOOT_POUND = 1.3558179483314004;
// Celsius to Fahrenheit: F = C * 1.8 + 32, exact.
inline constexpr double FAHRENHEIT_PER_CELSIUS = 1.8;
inline constexpr double FAHRENHEIT_AT_ZERO_CELSIUS = 32;
inline constexpr double RADIANS_PER_DEGREE = std::numbers::pi / 180;
inline constexpr double MOA_PER_RADIAN = 10800 / std::numbers::pi;  // true minutes of angle
inline constexpr double DEGREES_PER_MIL = 0.18 / std::numbers::pi;  // milliradians
inline constexpr double MILS_PER_RADIAN = 1000;

}  // namespace kv
