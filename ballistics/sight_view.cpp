// What the shooter sees of a run: the line of sight raised by the look angle, the sight turned
// by the cant, the drift of a spinning bullet; and the muzzle velocity at a powder temperature.

#include "ballistics/sight_view.hpp"

#include <cmath>
#include <utility>

#include "ballistics/rows.hpp"
#include "ballistics/trajectory_internal.hpp"
#include "kovalt/error.hpp"
#include "kovalt/trajectory.hpp"
#include "numbers/checked.hpp"
#include "numbers/portable_math.hpp"

namespace kv {

namespace {

constexpr double MILLER_REFERENCE_VELOCITY = 2800;  // ft/s

// The jump's minutes per mph of cross wind: a stability term, a length term and a constant.
constexpr double JUMP_PER_STABILITY = 0.01;
constexpr double JUMP_PER_CALIBRE = 0.0024;
constexpr double JUMP_CONSTANT = 0.032;

// The cosine and sine of an angle in degrees, exact at every multiple of 90.
std::pair<double, double> cos_sin_degrees(double degrees) {
  const double turn = std::fmod(degrees, 360.0);
  const double quarter = turn / 90;
  if (quarter == std::floor(quarter)) {
    switch ((static_cast<int>(quarter) % 4 + 4) % 4) {
      case 0:
        return {1, 0};
      case 1:
        return {0, 1};
      case 2:
        return {-1, 0};
      default:
        return {0, -1};
    }
  }
  const double radians = turn * RADIANS_PER_DEGREE;
  return {pmath::cos(radians), pmath::sin(radians)};
}

}  // namespace

WindZone wind_from(double start_yd_or_m, double speed_mph, double from_deg, double vertical_mph) {
  const auto [cos_from, sin_from] = cos_sin_degrees(from_deg);
  // A wind from the target blows back up the range; one from the right blows to the left.
  WindZone zone;
  zone.start_yd_or_m = start_yd_or_m;
  zone.range_wind_mph = 0 - speed_mph * cos_from;
  zone.cross_wind_mph = 0 - speed_mph * sin_from;
  zone.vertical_wind_mph = vertical_mph;
  return zone;
}

double aerodynamic_jump_moa(const TrajectoryInputs& in) {
  if (!in.aerodynamic_jump || in.spin.twist_in == 0) return 0;
  const double length = checked::div(in.spin.length_in, in.spin.diameter_in, Place::spin);
  const double per_mph =
      JUMP_PER_STABILITY * stability_factor(in) - JUMP_PER_CALIBRE * length + JUMP_CONSTANT;
  // A right-hand spin turns a wind from the right (towards negative deflection) into a nose
  // pushed up: the jump is against the sign of the cross wind, and with the twist's.
  // The cross wind the bullet meets as it leaves the muzzle.
  const double jump = -per_mph * detail::wind_at_range(in, 0).cross_wind_mph;
  return checked::finite(in.spin.twist_in > 0 ? jump : -jump, Place::spin);
}

double stability_factor(const TrajectoryInputs& in) {
  const SpinInputs& spin = in.spin;
  if (spin.twist_in == 0) return 0;
  const double d = spin.diameter_in;
  const double twist = checked::div(std::fabs(spin.twist_in), d, Place::spin);  // calibres a turn
  const double length = checked::div(spin.length_in, d, Place::spin);           // calibres
  const double miller =
      checked::div(30 * spin.weight_gr,
                   twist * twist * (d * d * d) * length * (1 + length * length), Place::spin);
  const double velocity = pmath::cbrt(in.muzzle_velocity_fps / MILLER_REFERENCE_VELOCITY);
  // Thinner air spins the bullet as stably as a faster twist would: the standard density over
  // the air's, which holds for either atmosphere and for field conditions alike.
  const double air = checked::div(1, in.density_ratio, Place::spin);
  return checked::finite(miller * velocity * air, Place::spin);
}

double spin_drift(double stability_factor, double twist, double t) {
  if (twist == 0) return 0;
  const double drift = 1.25 * (stability_factor + 1.2) * pmath::pow(t, 1.83);
  return twist > 0 ? drift : -drift;
}

double velocity_at_powder_temperature(double velocity, double sensitivity, double powder,
                                      double reference) {
  return velocity + sensitivity * (powder - reference);
}

namespace detail {

WindZone wind_at_range(const TrajectoryInputs& in, double range) {
  WindZone wind{0, in.range_wind_mph, in.cross_wind_mph, in.vertical_wind_mph};
  for (int k = 0; k < in.wind_zone_count && in.wind_zones[k].start_yd_or_m <= range; ++k)
    wind = in.wind_zones[k];
  return wind;
}

SightView::SightView(const TrajectoryInputs& in)
    : in_(in), level_(is_level_shot(in)), feet_per_unit_(feet_per_unit(in.unit)) {
  if (!level_) {
    const double look = in.look_angle_deg * RADIANS_PER_DEGREE;
    cos_look_ = pmath::cos(look);
    sin_look_ = pmath::sin(look);
    // The bore sits below the sight along the sight's vertical, tilted with the line of sight:
    // uphill that puts the muzzle a little ahead of the sight.
    const double h = in.sight_height_in / 12;
    muzzle_x_ = h * pmath::cos(in.cant_deg * RADIANS_PER_DEGREE) * sin_look_ / feet_per_unit_;
  }
  stability_ = stability_factor(in);
  const double jump = aerodynamic_jump_moa(in);
  if (jump != 0) jump_inches_per_unit_ = pmath::tan(jump / MOA_PER_RADIAN) * feet_per_unit_ * 12;
}

TrajectoryRow SightView::row(const FlightState& s) const {
  TrajectoryRow row = row_of(s);
  if (!level_) {
    const double x = (s.range_yd_or_m + muzzle_x_) * feet_per_unit_;
    row.range_yd_or_m = distance(s);
    row.height_in = checked::finite((s.y_ft * cos_look_ - x * sin_look_) * 12, Place::table_row);
    row.horizontal_yd_or_m = s.range_yd_or_m + muzzle_x_;
    row.air_height_ft = s.y_ft;
  }
  if (in_.spin.twist_in != 0) {
    row.spin_drift_in =
        checked::finite(spin_drift(stability_, in_.spin.twist_in, s.t_s), Place::spin);
    row.deflection_in = checked::finite(row.deflection_in + row.spin_drift_in, Place::table_row);
  }
  if (jump_inches_per_unit_ != 0) {
    row.jump_in = checked::finite(row.range_yd_or_m * jump_inches_per_unit_, Place::table_row);
    row.height_in = checked::finite(row.height_in + row.jump_in, Place::table_row);
  }
  return row;
}

TrajectoryRow SightView::muzzle_row(const FlightState& muzzle) const {
  TrajectoryRow row = detail::muzzle_row(in_, muzzle);
  if (!level_) {
    // The bore below the sight along the sight's vertical, which the cant turns.
    const double cant = in_.cant_deg * RADIANS_PER_DEGREE;
    row.height_in = -in_.sight_height_in * pmath::cos(cant);
    row.deflection_in = 0 - in_.sight_height_in * pmath::sin(cant);  // +0 when upright, not -0
    row.air_height_ft = muzzle.y_ft;
  }
  return row;
}

}  // namespace detail

}  // namespace kv
