/*
 * Turns a computed case into what the shooter dials and holds, row by row. dope_table picks the
 * angle units, has deflections_with_wind fly the case again with one more unit of cross wind, then
 * walks the report's rows and pairs them with that run by index. Come-ups and holds are offsets
 * with the sign turned, since a correction opposes the error. The rows built here point into the
 * report, which must outlive the table.
 */
#include "rangecard/dope.hpp"

#include <cmath>

#include "kovalt/error.hpp"
#include "kovalt/units.hpp"
#include "rangecard/columns.hpp"

namespace kv::rangecard {

namespace {

constexpr double TRANSONIC_MACH = 1.2;

// The deflection of each row of a run at the case's elevation with more cross wind.
std::vector<double> deflections_with_wind(const CaseReport& report, double more_wind_mph) {
  struct Rows : TrajectoryObserver {
    std::vector<double> deflection;
    void row(const TrajectoryRow& r) override { deflection.push_back(r.deflection_in); }
  } rows;
  TrajectoryInputs in = report.record.physics;
  // The match is cleared and the elevation already found put in, so that the second run differs
  // from the first by the wind alone.
  in.match_range_yd_or_m = 0;
  in.match_height_in = 0;
  in.elevation_moa = report.result.elevation_moa;
  in.cross_wind_mph += more_wind_mph;
  try {
    compute_trajectory(in, *report.table, rows);
  } catch (const Error&) {
    // Rows gathered before the failure are dropped; the empty result fails the caller's size check
    // and leaves hold_per_wind unset.
    return {};
  }
  return std::move(rows.deflection);
}

// One unit of the wind unit, in mph.
double one_wind_unit_mph(ShownUnit unit) {
  // shown_value gives units per mph, so the reciprocal is mph per unit: where 1 mph shows as
  // 1.609, one unit is 0.621 mph.
  return 1 / shown_value(1, unit);
}

}  // namespace

DopeTable dope_table(const CaseReport& report, const OutputUnits& units) {
  DopeTable table;
  if (units.height == ShownUnit::moa || units.height == ShownUnit::mil) {
    table.come_up_units = {units.height};
  } else if (units.click) {
    table.come_up_units = {units.click->unit};
  } else {
    table.come_up_units = {ShownUnit::moa, ShownUnit::mil};
  }
  table.hold_unit = units.deflection == ShownUnit::moa || units.deflection == ShownUnit::mil
                        ? units.deflection
                        : units.angle();
  const TrajectoryInputs& in = report.record.physics;
  std::vector<double> more;
  if (report.table != nullptr && !report.rows.empty())
    more = deflections_with_wind(report, one_wind_unit_mph(units.wind));
  // Rows are matched by position, so a run of another length is not used.
  const bool has_more = more.size() == report.rows.size();

  bool transonic = false, subsonic = false;
  for (std::size_t k = 0; k < report.rows.size(); ++k) {
    const TrajectoryRow& row = report.rows[k];
    DopeRow dope;
    dope.row = &row;
    const double range_in = range_inches(row, in.unit);
    for (const ShownUnit unit : table.come_up_units) {
      const std::optional<double> height = offset_shown(row.height_in, range_in, unit, units.click);
      // A missing angle still takes its place, keeping come_up in step with come_up_units.
      dope.come_up.push_back(height ? std::optional<double>(-*height) : std::nullopt);
    }
    if (units.click) {
      // std::lround has no defined result for infinity or NaN, hence the finite test. A height of
      // -10.5 clicks gives 11.
      if (const auto clicks = offset_shown(row.height_in, range_in, ShownUnit::click, units.click);
          clicks && std::isfinite(*clicks))
        dope.clicks = std::lround(-*clicks);
    }
    if (const auto deflection = offset_shown(row.deflection_in, range_in, table.hold_unit, {}))
      dope.hold = -*deflection;
    if (has_more) {
      const auto with = offset_shown(more[k], range_in, table.hold_unit, {});
      const auto without = offset_shown(row.deflection_in, range_in, table.hold_unit, {});
      if (with && without) dope.hold_per_wind = std::fabs(*with - *without);
    }
    const ShooterColumns derived = shooter_columns(row, in, report.weight_gr);
    dope.mach = derived.mach;
    dope.energy_ftlb = derived.energy_ftlb;
    // The comparison is exact: a match range of 250 with rows at 200 and 300 marks neither.
    if (report.result.zeroing && row.range_yd_or_m == in.match_range_yd_or_m)
      dope.marks.push_back("zero");
    // Where the bullet slows through the speeds at which its drag climbs steeply, and past the
    // speed of sound: the first row of each, when the muzzle is faster.
    if (k > 0 && !transonic && dope.mach < TRANSONIC_MACH &&
        table.rows.front().mach >= TRANSONIC_MACH) {
      dope.marks.push_back("transonic");
      transonic = true;
    }
    // k > 0 is tested first because front() needs a row already stored. With rows at Mach 2.1,
    // 1.25 and 0.98, the last one gets both marks.
    if (k > 0 && !subsonic && dope.mach < 1 && table.rows.front().mach >= 1) {
      dope.marks.push_back("subsonic");
      subsonic = true;
    }
    table.rows.push_back(std::move(dope));
  }
  return table;
}

}  // namespace kv::rangecard
