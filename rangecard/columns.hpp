#pragma once
// The shooter's columns worked out from a table row: the height and the deflection as angles
// seen from the gun, metric units, and the energy.

#include <optional>

#include "kovalt/trajectory.hpp"
#include "kovalt/units.hpp"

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

}  // namespace kv::rangecard
