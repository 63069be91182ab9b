/*
 * Checks a trajectory case before it is computed and reports the first fault as a field, its
 * value, a reason and, for wind zones, an index. The plain inputs go first through one ordered
 * table of rules, then the wind zones, then the separate conditions of the zero. The overload that
 * takes a drag table runs all of that before it looks at the table, and last compares the muzzle
 * Mach numbers with the table's end. That order matters, as later checks divide, index or take
 * roots with values that earlier ones have bounded. A fault becomes text only when its message is
 * asked for.
 */
#include "kovalt/input_check.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <span>

#include "ballistics/trajectory_internal.hpp"

namespace kv {

namespace {

using F = InputField;

constexpr std::string_view ABOVE_0 = "must be above 0";
constexpr std::string_view ANY = "";  // finite is all a value must be
// check_inputs compares a failed rule's reason with this text to recognise the elevation's
// direction rule, so no other rule should use the same words.
constexpr std::string_view FORWARD = "must be less than 90 degrees (5400 minutes) either way";

// Used for computed values, where the shortest exact form could run to some 17 digits:
// 5.090909090909091 with 6 digits gives 5.09091.
std::string general_text(double x, int digits) {
  std::array<char, 32> text;
  const auto [end, ec] =
      std::to_chars(text.data(), text.data() + text.size(), x, std::chars_format::general, digits);
  (void)ec;  // 32 characters hold every double with 6 digits
  return std::string(text.data(), end);
}

// The last Mach number of a table the lookup can use, or its fault.
double last_mach(const DragTable& table, std::optional<InputFault>& fault) {
  const std::span<const DragPair> pairs = table.pairs();
  // The returned 0 stands for no Mach number, here and below, so a caller must look at `fault`
  // before it uses the result.
  if (pairs.size() < 2) {
    fault = InputFault{F::drag_table, 0,
                       pairs.empty() ? "no pairs: a lookup needs at least two"
                                     : "one pair: a lookup needs at least two"};
    return 0;
  }
  if (!table.mach_increases_strictly()) {
    // Pairs are numbered from 1 in messages, as in the file.
    for (std::size_t k = 1; k < pairs.size(); ++k) {
      // Written as a negated "greater than" so that an equal Mach number, a lower one and a NaN
      // all count as faults. For 0, 0.5, 0.5 it stops at k = 2 and reports pair 3 (0.5) following
      // 0.5.
      if (!(pairs[k].mach > pairs[k - 1].mach)) {
        fault = InputFault{F::drag_table, 0,
                           "the Mach numbers must increase strictly: pair " +
                               std::to_string(k + 1) + " (" + detail::number_text(pairs[k].mach) +
                               ") follows " + detail::number_text(pairs[k - 1].mach)};
        return 0;
      }
    }
  }
  // With strictly increasing pairs the last one is also the highest, which is what the muzzle Mach
  // check needs.
  return pairs.back().mach;
}

// The first fault of a rule that fails, or of a value that is not finite.
std::optional<InputFault> fault_of(InputField field, double value, bool holds,
                                   std::string_view reason, int index = -1) {
  // Finiteness comes before the rule, since comparisons with a NaN are false and would otherwise
  // give a misleading reason. The callers can therefore work out `holds` from a value that is not
  // yet known to be finite.
  if (!std::isfinite(value)) return InputFault{field, value, "must be a finite number", index};
  if (!holds) return InputFault{field, value, std::string(reason), index};
  return std::nullopt;
}

std::optional<InputFault> check_winds(const TrajectoryInputs& in) {
  if (auto fault = fault_of(F::vertical_wind_mph, in.vertical_wind_mph, true, ANY)) return fault;
  const int count = in.wind_zone_count;
  // The count is bounded before the loop, which uses it to index the zones. A count of 0 is valid
  // and leaves only the vertical wind to check.
  if (count < 0 || count > MAX_WIND_ZONES)
    return InputFault{F::wind_zone_count, static_cast<double>(count),
                      "must be 0 to " + std::to_string(MAX_WIND_ZONES)};
  for (int k = 0; k < count; ++k) {
    const WindZone& zone = in.wind_zones[k];
    const double start = zone.start_yd_or_m;
    // The first zone has no predecessor and may start anywhere in range. Later starts must be
    // strictly greater: with 0, 300, 300 the zone of index 2 fails. The earlier start is known to
    // be finite, as its own pass has already checked it.
    const bool after = k == 0 || start > in.wind_zones[k - 1].start_yd_or_m;
    if (auto fault = fault_of(F::wind_zone_start_yd_or_m, start, start >= 0 && start <= MAX_RANGE,
                              "must be 0 to 100000 range units", k))
      return fault;
    // Tested after the range rule, so a NaN start, for which `after` may also be false, is
    // reported as not finite and not as out of order.
    if (!after) {
      return InputFault{F::wind_zone_start_yd_or_m, start,
                        "must be beyond the start of the zone before it (" +
                            detail::number_text(in.wind_zones[k - 1].start_yd_or_m) + ")",
                        k};
    }
    if (auto fault = fault_of(F::wind_zone_range_wind_mph, zone.range_wind_mph, true, ANY, k))
      return fault;
    if (auto fault = fault_of(F::wind_zone_cross_wind_mph, zone.cross_wind_mph, true, ANY, k))
      return fault;
    if (auto fault = fault_of(F::wind_zone_vertical_wind_mph, zone.vertical_wind_mph, true, ANY, k))
      return fault;
  }
  return std::nullopt;
}

// Each condition is optional and is skipped when it is not given. Those given are checked even
// when no match range asks for a search.
std::optional<InputFault> check_zero(const TrajectoryInputs& in) {
  const ZeroConditions& zero = in.zero;
  if (zero.density_ratio) {
    if (auto fault = fault_of(F::zero_density_ratio, *zero.density_ratio, *zero.density_ratio >= 0,
                              "must not be below 0"))
      return fault;
  }
  // The bound is strict because check_muzzle_mach divides by a speed of sound taken from the root
  // of the absolute temperature, which would be 0 at absolute zero.
  if (zero.temperature_f) {
    if (auto fault = fault_of(F::zero_temperature_f, *zero.temperature_f,
                              *zero.temperature_f > -RANKINE_OFFSET, "at or below absolute zero"))
      return fault;
  }
  if (zero.muzzle_velocity_fps) {
    if (auto fault = fault_of(F::zero_muzzle_velocity_fps, *zero.muzzle_velocity_fps,
                              *zero.muzzle_velocity_fps > 0, ABOVE_0))
      return fault;
  }
  // check_inputs uses 0 in place of an angle outside this bound when it tests the elevation, so
  // the bad angle is reported here under its own name.
  if (zero.look_angle_deg) {
    if (auto fault = fault_of(F::zero_look_angle_deg, *zero.look_angle_deg,
                              std::fabs(*zero.look_angle_deg) <= MAX_LOOK_ANGLE_DEG,
                              "beyond 89 degrees either way"))
      return fault;
  }
  return std::nullopt;
}

// The muzzle Mach number of a velocity at a temperature, which the table must reach.
std::optional<InputFault> check_muzzle_mach(InputField field, double velocity, double temperature,
                                            StandardAtmosphere atmosphere, double last) {
  // The temperature is above absolute zero and the velocity finite: the quotient is a number.
  const double sound =
      coefficients_of(atmosphere).sound_speed_factor * std::sqrt(temperature + RANKINE_OFFSET);
  const double mach = velocity / sound;
  // A Mach number equal to the table's last one is accepted. With sound at 1100 ft/s and a table
  // ending at Mach 5, 5500 ft/s passes, while 5600 ft/s gives about 5.09 and is refused.
  if (!(mach > last)) return std::nullopt;
  return InputFault{field, velocity,
                    "Mach " + general_text(mach, 6) + " at " + detail::number_text(temperature) +
                        " F, beyond the drag table's last Mach number (" +
                        detail::number_text(last) + ")"};
}

}  // namespace

namespace detail {

// Without a precision, to_chars writes the shortest text that reads back as the same double, so
// 0.1 appears as 0.1. It also writes inf and nan, which the messages about values that are not
// finite need. It adds no terminating zero, hence the string is built from both ends.
std::string number_text(double x) {
  std::array<char, 32> text;
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), x);
  (void)ec;  // 32 characters hold every double
  return std::string(text.data(), end);
}

bool points_forward(double elevation_moa, double look_angle_deg) {
  // In the run's own measure of the angles: its minutes per radian are rounded, so that 5400 of
  // them are a hair past the vertical, and the bound is the double nearest pi/2 (just below it,
  // where the cosine is still above 0).
  const double angle = elevation_moa / MINUTES_PER_RADIAN + look_angle_deg * RADIANS_PER_DEGREE;
  // The two angles add: a look angle of 60 degrees with 1200 minutes (20 degrees) gives 80 and
  // passes, with 2400 minutes it gives 100 and fails. A NaN fails too. The point-blank search also
  // relies on this bound to end its doubling of the elevation.
  return std::fabs(angle) < std::numbers::pi / 2;
}

}  // namespace detail

std::string_view input_name(InputField field) {
  // There is no default label, so a compiler can warn when a new field has no case here.
  switch (field) {
    case F::muzzle_velocity_fps:
      return "muzzle_velocity_fps";
    case F::ballistic_coefficient_lb_in2:
      return "ballistic_coefficient_lb_in2";
    case F::sight_height_in:
      return "sight_height_in";
    case F::elevation_moa:
      return "elevation_moa";
    case F::density_ratio:
      return "density_ratio";
    case F::temperature_f:
      return "temperature_f";
    case F::print_interval_yd_or_m:
      return "print_interval_yd_or_m";
    case F::max_range_yd_or_m:
      return "max_range_yd_or_m";
    case F::range_wind_mph:
      return "range_wind_mph";
    case F::cross_wind_mph:
      return "cross_wind_mph";
    case F::match_range_yd_or_m:
      return "match_range_yd_or_m";
    case F::match_height_in:
      return "match_height_in";
    case F::look_angle_deg:
      return "look_angle_deg";
    case F::cant_deg:
      return "cant_deg";
    case F::latitude_deg:
      return "latitude_deg";
    case F::azimuth_deg:
      return "azimuth_deg";
    case F::spin_twist_in:
      return "spin.twist_in";
    case F::spin_diameter_in:
      return "spin.diameter_in";
    case F::spin_length_in:
      return "spin.length_in";
    case F::spin_weight_gr:
      return "spin.weight_gr";
    case F::drag_table:
      return "drag table";
    case F::vertical_wind_mph:
      return "vertical_wind_mph";
    case F::wind_zone_count:
      return "wind_zone_count";
    case F::wind_zone_start_yd_or_m:
      // The empty brackets in the wind zone names are where InputFault::message writes the zone's
      // index.
      return "wind_zones[].start_yd_or_m";
    case F::wind_zone_range_wind_mph:
      return "wind_zones[].range_wind_mph";
    case F::wind_zone_cross_wind_mph:
      return "wind_zones[].cross_wind_mph";
    case F::wind_zone_vertical_wind_mph:
      return "wind_zones[].vertical_wind_mph";
    case F::zero_density_ratio:
      return "zero.density_ratio";
    case F::zero_temperature_f:
      return "zero.temperature_f";
    case F::zero_muzzle_velocity_fps:
      return "zero.muzzle_velocity_fps";
    case F::zero_look_angle_deg:
      return "zero.look_angle_deg";
  }
  return "?";
}

std::string InputFault::message() const {
  // Table faults carry a value of 0 only to fill the field, so the message leaves it out.
  if (field == F::drag_table) return "drag table: " + reason;
  std::string name(input_name(field));
  if (index >= 0) {
    const std::size_t brackets = name.find("[]");
    // Inserting one past the opening bracket puts the index between the two: index 2 turns
    // wind_zones[].cross_wind_mph into wind_zones[2].cross_wind_mph. The index counts from 0,
    // unlike the pairs of a drag table.
    if (brackets != std::string::npos) name.insert(brackets + 1, std::to_string(index));
  }
  return name + " " + detail::number_text(value) + ": " + reason;
}

std::optional<InputFault> check_inputs(const TrajectoryInputs& in) {
  const SpinInputs& spin = in.spin;
  // A twist of either sign counts. Without one, the bullet's diameter, length and weight may be 0
  // or negative but must still be finite.
  const bool spins = spin.twist_in != 0;
  // The first run: the first trial of the search, on a level line of sight (or the zero's),
  // or else the shot.
  const bool zeroing = in.match_range_yd_or_m != 0;
  // A zero's look angle out of its own bounds is named by its own rule, after these.
  const double zero_look = in.zero.look_angle_deg.value_or(0);
  // A NaN makes this false as well, so it cannot reach the elevation's rule and have the elevation
  // blamed for it.
  const bool zero_look_holds = std::fabs(zero_look) <= MAX_LOOK_ANGLE_DEG;
  const double first_look = zeroing ? (zero_look_holds ? zero_look : 0) : in.look_angle_deg;

  // The reason is only a view of constant text, and a string is made from it only for the rule
  // that fails. A field may have several rows, each with its own reason: a maximum range of -5
  // fails the first of its two, one above MAX_RANGE the second.
  struct Rule {
    InputField field;
    double value;
    bool holds;  // besides being finite
    std::string_view reason;
  };
  // In the order of the fields, but the elevation's direction after the look angle it adds to.
  const Rule rules[] = {
      {F::muzzle_velocity_fps, in.muzzle_velocity_fps, in.muzzle_velocity_fps > 0, ABOVE_0},
      {F::ballistic_coefficient_lb_in2, in.ballistic_coefficient_lb_in2,
       in.ballistic_coefficient_lb_in2 > 0, ABOVE_0},
      {F::sight_height_in, in.sight_height_in, true, ANY},
      {F::elevation_moa, in.elevation_moa, true, ANY},
      {F::density_ratio, in.density_ratio, in.density_ratio >= 0, "must not be below 0"},
      {F::temperature_f, in.temperature_f, in.temperature_f > -RANKINE_OFFSET,
       "at or below absolute zero"},
      {F::print_interval_yd_or_m, in.print_interval_yd_or_m, in.print_interval_yd_or_m > 0,
       ABOVE_0},
      {F::max_range_yd_or_m, in.max_range_yd_or_m, in.max_range_yd_or_m > 0, ABOVE_0},
      {F::max_range_yd_or_m, in.max_range_yd_or_m, in.max_range_yd_or_m <= MAX_RANGE,
       "above 100000 range units"},
      {F::range_wind_mph, in.range_wind_mph, true, ANY},
      {F::cross_wind_mph, in.cross_wind_mph, true, ANY},
      {F::match_range_yd_or_m, in.match_range_yd_or_m,
       std::fabs(in.match_range_yd_or_m) <= MAX_RANGE, "beyond 100000 range units"},
      {F::match_height_in, in.match_height_in, true, ANY},
      {F::look_angle_deg, in.look_angle_deg, std::fabs(in.look_angle_deg) <= MAX_LOOK_ANGLE_DEG,
       "beyond 89 degrees either way"},
      {F::elevation_moa, in.elevation_moa, detail::points_forward(in.elevation_moa, first_look),
       FORWARD},
      {F::cant_deg, in.cant_deg, std::fabs(in.cant_deg) <= 180, "beyond 180 degrees either way"},
      {F::latitude_deg, in.latitude_deg, !in.coriolis || std::fabs(in.latitude_deg) <= 90,
       "beyond 90 degrees either way"},
      {F::azimuth_deg, in.azimuth_deg, !in.coriolis || std::fabs(in.azimuth_deg) <= 360,
       "beyond 360 degrees either way"},
      {F::spin_twist_in, spin.twist_in, true, ANY},
      {F::spin_diameter_in, spin.diameter_in, !spins || spin.diameter_in > 0,
       "must be above 0 with a twist"},
      {F::spin_length_in, spin.length_in, !spins || spin.length_in > 0,
       "must be above 0 with a twist"},
      {F::spin_weight_gr, spin.weight_gr, !spins || spin.weight_gr > 0,
       "must be above 0 with a twist"},
  };
  // The first failing row ends the check, so the order of the rows decides which fault is reported
  // when there are several.
  for (const Rule& rule : rules) {
    if (!std::isfinite(rule.value))
      return InputFault{rule.field, rule.value, "must be a finite number"};
    if (!rule.holds) {
      std::string reason(rule.reason);
      // The look angle is named because it can be what makes a modest elevation fail. At 0 it adds
      // nothing and is left out.
      if (rule.reason == FORWARD && first_look != 0)
        reason =
            "with the look angle of " + detail::number_text(first_look) + " degrees, " + reason;
      return InputFault{rule.field, rule.value, std::move(reason)};
    }
  }
  if (auto fault = check_winds(in)) return fault;
  return check_zero(in);
}

// Checks a table by itself, with no case at hand. Only the fault matters here, so the Mach number
// is dropped.
std::optional<InputFault> check_drag_table(const DragTable& table) {
  std::optional<InputFault> fault;
  last_mach(table, fault);
  return fault;
}

std::optional<InputFault> check_inputs(const TrajectoryInputs& in, const DragTable& table) {
  // Must come first: it ensures the finite velocities and the temperatures above absolute zero
  // that check_muzzle_mach depends on.
  if (auto fault = check_inputs(in)) return fault;
  std::optional<InputFault> fault;
  const double last = last_mach(table, fault);
  // Without this return, the 0 that stands for a faulty table would be taken as its last Mach
  // number, and any velocity above 0 would seem to be beyond it.
  if (fault) return fault;
  if (auto mach = check_muzzle_mach(F::muzzle_velocity_fps, in.muzzle_velocity_fps,
                                    in.temperature_f, in.atmosphere, last))
    return mach;
  const ZeroConditions& zero = in.zero;
  // The zero's shot needs its own check only if a search will fire it and its velocity or
  // temperature is given separately. Whichever is not given is taken from the main shot, so a
  // colder zero at the same velocity can fail where the shot itself passes, since sound is slower
  // in colder air.
  if (in.match_range_yd_or_m != 0 && (zero.muzzle_velocity_fps || zero.temperature_f)) {
    return check_muzzle_mach(
        zero.muzzle_velocity_fps ? F::zero_muzzle_velocity_fps : F::zero_temperature_f,
        zero.muzzle_velocity_fps.value_or(in.muzzle_velocity_fps),
        zero.temperature_f.value_or(in.temperature_f), in.atmosphere, last);
  }
  return std::nullopt;
}

}  // namespace kv
