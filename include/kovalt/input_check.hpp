#pragma once
// The one check of a case's inputs. compute_trajectory runs it before anything else and refuses
// a case it faults; rangecard runs the same check on the options it resolved, so that the
// library and the tool can never disagree about a case.
//
//   if (const auto fault = kv::check_inputs(in, table))
//     std::fprintf(stderr, "%s\n", fault->message().c_str());  // "bc -0.4: must be above 0"

#include <optional>
#include <string>
#include <string_view>

#include "kovalt/drag_table.hpp"
#include "kovalt/trajectory.hpp"

namespace kv {

// The farthest end range and match range, in range units. The run takes a step per range unit,
// so a range of 10^23 would run for ever; this is 57 miles, far beyond any small arm.
inline constexpr double MAX_RANGE = 100000;

// The steepest line of sight, in degrees either way. Along a slope of A degrees a step is cos(A)
// range units, so the work of a run grows as 1 / cos(A) without bound towards 90; at 89 it is
// at most 57 times a level shot's. An angle limit rather than a floor under the step: below
// the limit every run keeps the steps, and so the bits, it has always had.
inline constexpr double MAX_LOOK_ANGLE_DEG = 89;

// What a fault names: a field of TrajectoryInputs (of its SpinInputs for spin_*), or the drag
// table.
enum class InputField {
  muzzle_velocity_fps,
  ballistic_coefficient_lb_in2,
  sight_height_in,
  elevation_moa,
  density_ratio,
  temperature_f,
  print_interval_yd_or_m,
  max_range_yd_or_m,
  range_wind_mph,
  cross_wind_mph,
  match_range_yd_or_m,
  match_height_in,
  look_angle_deg,
  cant_deg,
  latitude_deg,
  azimuth_deg,
  spin_twist_in,
  spin_diameter_in,
  spin_length_in,
  spin_weight_gr,
  drag_table,
  vertical_wind_mph,
  wind_zone_count,
  wind_zone_start_yd_or_m,  // of wind_zones[index]
  wind_zone_range_wind_mph,
  wind_zone_cross_wind_mph,
  wind_zone_vertical_wind_mph,
  zero_density_ratio,  // of ZeroConditions
  zero_temperature_f,
  zero_muzzle_velocity_fps,
  zero_look_angle_deg,
};

// The field's name as it is spelt in the record ("muzzle_velocity_fps", "spin.twist_in",
// "wind_zones[].start_yd_or_m", "zero.temperature_f"), or "drag table".
std::string_view input_name(InputField field);

// One input outside what a case can be: which, its value, and why in a few words.
struct InputFault {
  InputField field;
  double value = 0;    // the field's value; 0 for the drag table
  std::string reason;  // "must be above 0"
  int index = -1;      // of the wind zone, for a zone's fields

  // The field, its value and the reason: "muzzle_velocity_fps -2800: must be above 0",
  // "wind_zones[1].start_yd_or_m 50: ..." (for the drag table "drag table: " and the reason).
  std::string message() const;
};

// The first fault of a case in the order of its fields, or nothing. Every number must be finite;
// the muzzle velocity, the ballistic coefficient and the print interval above 0; the density
// ratio not below 0; the temperature above absolute zero; the end range above 0 and at most
// MAX_RANGE, the match range at most MAX_RANGE either way; the look angle within
// MAX_LOOK_ANGLE_DEG, the cant within 180 degrees; with Coriolis the latitude within 90 and the
// azimuth within 360; with a twist a diameter, a length and a weight above 0. The elevation of
// the first run (the first trial when zeroing, on a level line or the zero's; else the shot
// itself, with the look angle added) must point less than 90 degrees from level: beyond, the
// bullet would fly backwards. The wind zones are 0 to MAX_WIND_ZONES, each starting at 0 or
// beyond, at most MAX_RANGE, and after the one before. The zero conditions given hold as the
// shot's do: a density ratio not below 0, a temperature above absolute zero, a velocity above
// 0, a look angle within MAX_LOOK_ANGLE_DEG.
std::optional<InputFault> check_inputs(const TrajectoryInputs& inputs);

// The fault of a drag table the run cannot use, or nothing: fewer than two pairs, or Mach
// numbers that do not increase strictly.
std::optional<InputFault> check_drag_table(const DragTable& table);

// Both checks above, then the muzzle Mach number (the muzzle velocity over the speed of sound
// at the case's temperature in its atmosphere), which must not be above the table's last Mach
// number: beyond it the table is extrapolated, and far enough out the drag turns negative. So
// must the zero's, when it is zeroed in other conditions.
std::optional<InputFault> check_inputs(const TrajectoryInputs& inputs, const DragTable& table);

}  // namespace kv
