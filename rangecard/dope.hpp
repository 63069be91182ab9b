#pragma once
// The shooter's dope: for each row the come-up to dial (minus the height, as an angle, and in
// the scope's clicks), the wind hold for the case's wind and for one unit of cross wind, and the
// marks of the rows. The dope table format and the dope card print it.

#include <optional>
#include <string_view>
#include <vector>

#include "rangecard/case_report.hpp"
#include "rangecard/quantity.hpp"

namespace kv::rangecard {

struct DopeRow {
  const TrajectoryRow* row = nullptr;
  // In each unit of DopeTable::come_up_units: up positive, the angle of minus the height.
  std::vector<std::optional<double>> come_up;
  // The come-up in whole clicks: in the click's unit over the click, rounded to the nearest
  // (half away from zero). With a click only.
  std::optional<long> clicks;
  // The hold against the deflection (the wind's, the spin drift's and the earth's), right
  // positive, in DopeTable::hold_unit.
  std::optional<double> hold;
  // The hold for one unit of cross wind blowing to the right (from the left): its size.
  std::optional<double> hold_per_wind;
  double mach = 0;
  std::optional<double> energy_ftlb;
  std::vector<std::string_view> marks;  // "zero", "transonic", "subsonic"
};

struct DopeTable {
  std::vector<ShownUnit> come_up_units;  // MOA and mil, or the one angle chosen
  ShownUnit hold_unit = ShownUnit::moa;
  std::vector<DopeRow> rows;
};

// The dope of a computed case. The hold per unit of wind comes from one more run at the
// elevation found with the cross wind one unit (of units.wind) stronger; it is empty when that
// run fails or the case has no drag table at hand.
DopeTable dope_table(const CaseReport& report, const OutputUnits& units);

}  // namespace kv::rangecard
