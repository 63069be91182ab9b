/*
 * Turns one computed trajectory row into the keys and numbers that a run writes. Layout and values
 * are kept apart: the column lists depend only on the chosen units, while the derived angles, Mach
 * number and energy are worked out from the row, and column_value() joins a listed column to a
 * row. Height and deflection are recognised by their address as the first two entries of
 * ROW_COLUMNS, so those entries must keep their places and the columns must be passed by reference
 * or pointer, not copied.
 */
#include "rangecard/columns.hpp"

#include <cmath>
#include <numbers>

#include "kovalt/standard_atmosphere.hpp"
#include "kovalt/units.hpp"
#include "numbers/portable_math.hpp"

namespace kv::rangecard {

namespace {

// Time gets a fixed "_s" and a plain column keeps its bare name, so `unit` has no effect on either
// key. The result points at `column`, which must outlive it.
ShownColumn shown(const RowColumn& column, ShownUnit unit) {
  std::string key(column.name);
  if (column.measure == Measure::time) key += "_s";
  if (column.measure != Measure::plain && column.measure != Measure::time)
    key += "_" + std::string(key_suffix(unit));
  return {&column, unit, std::move(key)};
}

// An offset in its unit, then in MOA and mil beside a length, or as a length beside an angle.
void add_offset(std::vector<ShownColumn>& out, const RowColumn& column, ShownUnit unit,
                const OutputUnits& units) {
  out.push_back(shown(column, unit));
  // Skipping the angle that is already the main unit keeps a key from appearing twice: mil gives
  // mil, MOA and then a length, while cm gives cm, MOA and mil.
  for (const ShownUnit angle : {ShownUnit::moa, ShownUnit::mil}) {
    if (angle != unit) out.push_back(shown(column, angle));
  }
  if (is_angle(unit)) out.push_back(shown(column, units.length));
}

}  // namespace

ShownUnit unit_of(Measure measure, const OutputUnits& units) {
  switch (measure) {
    case Measure::offset:
      return units.deflection;
    case Measure::velocity:
      return units.velocity;
    case Measure::energy:
      return units.energy;
    case Measure::time:
    case Measure::plain:
      break;
  }
  // Time and plain columns get the length unit only as a filler, since neither shown() nor
  // column_value() uses it for them.
  return units.length;
}

double range_inches(const TrajectoryRow& row, RangeUnit unit) {
  // 100 yd is 100 * 3 * 12 = 3600 in.
  return row.range_yd_or_m * feet_per_unit(unit) * INCHES_PER_FOOT;
}

ShooterColumns shooter_columns(const TrajectoryRow& row, const TrajectoryInputs& inputs,
                               std::optional<double> weight_gr) {
  ShooterColumns columns;
  columns.height_cm = row.height_in * CM_PER_INCH;
  columns.deflection_cm = row.deflection_in * CM_PER_INCH;
  columns.velocity_mps = row.velocity_fps * METERS_PER_FOOT;
  // Range 0 would divide by zero, so the angles stay empty there. For 36 in at 100 yd the ratio is
  // 0.01, which gives about 10 mil or 34.4 MOA.
  if (row.range_yd_or_m != 0) {
    const double range_in = range_inches(row, inputs.unit);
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
    // Grains become pounds and then slugs, so that ft/s squared gives ft-lb: 175 gr is 0.025 lb,
    // and at 2600 ft/s carries about 2626 ft-lb.
    const double mass_slug = *weight_gr / GRAINS_PER_POUND / GRAVITY;
    columns.energy_ftlb = mass_slug * row.velocity_fps * row.velocity_fps / 2;
    columns.energy_j = *columns.energy_ftlb * JOULES_PER_FOOT_POUND;
  }
  return columns;
}

LeadColumns lead_columns(const TrajectoryRow& row, RangeUnit unit, double speed_mph) {
  LeadColumns lead;
  const double speed_fps = speed_mph * 22 / 15;  // as the winds are converted
  // 10 mph is 14.67 ft/s, so 0.5 s of flight gives a lead of 88 in. The sign of the speed carries
  // through to the angles.
  lead.lead_in = speed_fps * row.time_s * 12;
  lead.lead_cm = lead.lead_in * CM_PER_INCH;
  if (row.range_yd_or_m != 0) {
    const double angle = pmath::atan(lead.lead_in / (row.range_yd_or_m * feet_per_unit(unit) * 12));
    lead.lead_moa = angle * MOA_PER_RADIAN;
    lead.lead_mil = angle * MILS_PER_RADIAN;
  }
  return lead;
}

std::vector<ShownColumn> row_columns(const OutputUnits& units) {
  std::vector<ShownColumn> out;
  const RowColumn& height = ROW_COLUMNS[0];
  const RowColumn& deflection = ROW_COLUMNS[1];
  if (units.legacy()) {
    for (const RowColumn* column : {&height, &deflection}) {
      for (const ShownUnit unit : {ShownUnit::in, ShownUnit::cm, ShownUnit::moa, ShownUnit::mil})
        out.push_back(shown(*column, unit));
    }
  } else {
    add_offset(out, height, units.height, units);
    add_offset(out, deflection, units.deflection, units);
  }
  for (const RowColumn& column : ROW_COLUMNS) {
    // Both were laid out above in their own units. The loop variable must stay a reference, as a
    // copy would never match these addresses.
    if (&column == &height || &column == &deflection) continue;
    out.push_back(shown(column, unit_of(column.measure, units)));
    // Today's columns give the velocity (not its components) in m/s beside it.
    if (units.legacy() && column.name == "velocity") out.push_back(shown(column, ShownUnit::mps));
  }
  return out;
}

std::vector<ShownColumn> energy_columns(const OutputUnits& units) {
  if (units.legacy())
    return {shown(ENERGY_COLUMN, ShownUnit::ftlb), shown(ENERGY_COLUMN, ShownUnit::joule)};
  return {shown(ENERGY_COLUMN, units.energy)};
}

ShownColumn spin_drift_column(const OutputUnits& units) {
  return shown(SPIN_DRIFT_COLUMN, unit_of(Measure::offset, units));
}

namespace {

// A height or deflection column in MOA or mil: its value from the derived columns (empty at
// range 0, as offset_shown() gives it). Nothing for another column.
std::optional<ColumnValue> derived_angle(const ShownColumn& column, const ShooterColumns& d) {
  const bool moa = column.unit == ShownUnit::moa;
  if (!moa && column.unit != ShownUnit::mil) return std::nullopt;
  // An inner empty value is the answer itself (range 0), while an outer nullopt sends the caller
  // on to offset_shown(), as for a spin drift in MOA.
  if (column.column == &ROW_COLUMNS[0]) return moa ? d.height_moa : d.height_mil;
  if (column.column == &ROW_COLUMNS[1]) return moa ? d.deflection_moa : d.deflection_mil;
  return std::nullopt;
}

}  // namespace

ColumnValue column_value(const ShownColumn& column, const TrajectoryRow& row,
                         const ShooterColumns& derived, RangeUnit range_unit,
                         const OutputUnits& units) {
  ColumnValue value = column.column->of(row, derived);
  if (value) {
    switch (column.column->measure) {
      case Measure::offset:
        // The height's and the deflection's MOA and mil are the derived columns' (the same
        // arc tangent, worked out once a row).
        if (const std::optional<ColumnValue> angle = derived_angle(column, derived)) {
          value = *angle;
        } else {
          value = offset_shown(*value, range_inches(row, range_unit), column.unit, units.click);
        }
        break;
      case Measure::velocity:
      case Measure::energy:
        value = shown_value(*value, column.unit);
        break;
      case Measure::time:
      case Measure::plain:
        break;
    }
  }
  // Tested after the conversion, because a finite working value can still overflow in its shown
  // unit.
  if (value && !std::isfinite(*value)) value.reset();
  return value;
}

}  // namespace kv::rangecard
