#pragma once
// The columns of the rows, each with what it measures, and the units a run shows them in: the
// shooter's columns worked out from a table row (the height and the deflection as angles seen
// from the gun, the Mach number, the energy), and the table of every column of the machine
// formats, so that a column added there is written in every format and every unit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovalt/trajectory.hpp"
#include "kovalt/units.hpp"
#include "rangecard/quantity.hpp"

namespace kv::rangecard {

struct ShooterColumns {
  // atan(offset / range) in true minutes of angle and in milliradians; empty at range 0.
  std::optional<double> height_moa, height_mil, deflection_moa, deflection_mil;
  double height_cm = 0;
  double deflection_cm = 0;
  double velocity_mps = 0;
  double mach = 0;  // velocity over the speed of sound of the air at the row's air height
  std::optional<double> energy_ftlb;  // with a weight
  std::optional<double> energy_j;
};

// `unit` is the range unit of the row; `weight_gr` the bullet weight in grains, if known;
// `inputs` give the air for the Mach number.
ShooterColumns shooter_columns(const TrajectoryRow& row, const TrajectoryInputs& inputs,
                               std::optional<double> weight_gr);

// The lead on a crossing target at a row: the distance it moves in the time of flight, in
// inches and cm, and as seen from the gun (empty at range 0); positive to the right.
struct LeadColumns {
  double lead_in = 0;
  double lead_cm = 0;
  std::optional<double> lead_moa, lead_mil;
};

// `speed_mph` positive to the right; `unit` the range unit of the row.
LeadColumns lead_columns(const TrajectoryRow& row, RangeUnit unit, double speed_mph);

// The range of a row in inches from the gun, for the angles.
double range_inches(const TrajectoryRow& row, RangeUnit unit);

// What a column measures, and so which units show it.
enum class Measure {
  offset,    // inches across the line of sight: a length, or the angle it makes at the gun
  velocity,  // ft/s
  energy,    // ft-lb
  time,      // seconds
  plain,     // no unit (the Mach number)
};

using ColumnValue = std::optional<double>;

// A column of the rows: its name (the key without its unit) and its value in the working unit
// of its measure, from the row and what is derived from it; empty where it has none.
struct RowColumn {
  std::string_view name;
  Measure measure;
  ColumnValue (*of)(const TrajectoryRow& row, const ShooterColumns& derived);
};

// Every column after `case`, `id` and the range, in the order of the machine formats.
inline constexpr RowColumn ROW_COLUMNS[] = {
    {"height", Measure::offset,
     [](const TrajectoryRow& r, const ShooterColumns&) -> ColumnValue { return r.height_in; }},
    {"deflection", Measure::offset,
     [](const TrajectoryRow& r, const ShooterColumns&) -> ColumnValue { return r.deflection_in; }},
    {"velocity", Measure::velocity,
     [](const TrajectoryRow& r, const ShooterColumns&) -> ColumnValue { return r.velocity_fps; }},
    {"mach", Measure::plain,
     [](const TrajectoryRow&, const ShooterColumns& c) -> ColumnValue { return c.mach; }},
    {"time", Measure::time,
     [](const TrajectoryRow& r, const ShooterColumns&) -> ColumnValue { return r.time_s; }},
    {"vx", Measure::velocity,
     [](const TrajectoryRow& r, const ShooterColumns&) -> ColumnValue { return r.vx_fps; }},
    {"vy", Measure::velocity,
     [](const TrajectoryRow& r, const ShooterColumns&) -> ColumnValue { return r.vy_fps; }},
    {"vz", Measure::velocity,
     [](const TrajectoryRow& r, const ShooterColumns&) -> ColumnValue { return r.vz_fps; }},
};
// The energy, after the other columns, for a case with a bullet weight.
inline constexpr RowColumn ENERGY_COLUMN{
    "energy", Measure::energy,
    [](const TrajectoryRow&, const ShooterColumns& c) -> ColumnValue { return c.energy_ftlb; }};
// The spin drift, of a case with a twist.
inline constexpr RowColumn SPIN_DRIFT_COLUMN{
    "spin_drift", Measure::offset,
    [](const TrajectoryRow& r, const ShooterColumns&) -> ColumnValue { return r.spin_drift_in; }};

// A column as the machine formats write it: in one unit, under its key ("height_cm").
struct ShownColumn {
  const RowColumn* column = nullptr;
  ShownUnit unit = ShownUnit::in;  // of an offset, a velocity or an energy
  std::string key;
};

// The unit a column of a measure is shown in, beyond the height and the deflection (whose own
// columns row_columns() lays out): an offset in the deflection's unit.
ShownUnit unit_of(Measure measure, const OutputUnits& units);

// The columns a run writes, in order. With no unit chosen, today's: the height and the
// deflection in in, cm, MOA and mil, the velocity in ft/s and m/s, the velocity components in
// ft/s (and the energy in ft-lb and J). With a unit chosen, each quantity in its own unit, the
// height and the deflection also in MOA and mil (and as a length when their unit is an angle).
std::vector<ShownColumn> row_columns(const OutputUnits& units);
std::vector<ShownColumn> energy_columns(const OutputUnits& units);
// The spin drift in the deflection's unit.
ShownColumn spin_drift_column(const OutputUnits& units);

// The value of a column of a row of a case in its unit; empty where it does not exist (an
// angle at range 0) or lies beyond the double range (the energy of a velocity near 1e154), as
// CSV and JSON can say. `derived`: the row's shooter_columns() for the case (its range unit is
// `range_unit`).
ColumnValue column_value(const ShownColumn& column, const TrajectoryRow& row,
                         const ShooterColumns& derived, RangeUnit range_unit,
                         const OutputUnits& units);

}  // namespace kv::rangecard
