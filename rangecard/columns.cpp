#include "rangecard/columns.hpp"

#include <cmath>
#include <numbers>

#include "kovalt/standard_atmosphere.hpp"
#include "kovalt/units.hpp"
#include "numbers/portable_math.hpp"

namespace kv::rangecard {

namespace {

constexpr double MILS_PER_RADIAN = 1000;

}  // namespace

ShooterColumns shooter_columns(const TrajectoryRow& row, const TrajectoryInputs& inputs,
                               std::optional<double> weight_gr) {
  ShooterColumns columns;
  columns.height_cm = row.height_in * CM_PER_INCH;
  columns.deflection_cm = row.deflection_in * CM_PER_INCH;
  columns.velocity_mps = row.velocity_fps * METERS_PER_FOOT;
  if (row.range_yd_or_m != 0) {
    const double range_in = row.range_yd_or_m * feet_per_unit(inputs.unit) * 12;
    const double height = pmath::atan(row.height_in / range_in);
    const double deflection = pmath::atan(row.deflection_in / range_in);
    columns.height_moa = height * MOA_PER_RADIAN;
    columns.height_mil = height * MILS_PER_RADIAN;
    columns.deflection_moa = deflection * MOA_PER_RADIAN;
    columns.deflection_mil = deflection * MILS_PER_RADIAN;
  }
  const AirAtHeight air =
      atmosphere_at(coefficients_of(inputs.atmosphere), inputs.temperature_f, row.air_height_ft);
  columns.mach = row.velocity_fps / air.sound_speed_fps;
  if (weight_gr) {
    const double mass_slug = *weight_gr / GRAINS_PER_POUND / GRAVITY;
    columns.energy_ftlb = mass_slug * row.velocity_fps * row.velocity_fps / 2;
    columns.energy_j = *columns.energy_ftlb * JOULES_PER_FOOT_POUND;
  }
  return columns;
}

}  // namespace kv::rangecard
