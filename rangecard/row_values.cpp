/*
 * Turns trajectory rows into plain doubles under a set of columns settled beforehand. add() looks
 * at each report and switches optional groups of columns on; names(), width() and fill() then test
 * the same flags in the same order, which is what keeps a cell under its name. A group changed in
 * one of the three must change in the other two.
 */
#include "rangecard/row_values.hpp"

#include <cmath>
#include <limits>

#include "kovalt/units.hpp"
#include "rangecard/formats.hpp"

namespace kv::rangecard {

namespace {
constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
}  // namespace

// units stays first: members are initialized in order, and the ones below are built from it.
struct RowValues::Columns {
  OutputUnits units{};
  std::vector<ShownColumn> rows = row_columns(units);
  std::vector<ShownColumn> energy = energy_columns(units);
  ShownColumn spin_drift = spin_drift_column(units);
};

// Made once: a face asks for them with every case.
const RowValues::Columns& RowValues::columns() {
  static const Columns made;
  return made;
}

RowValues::RowValues(RangeUnit unit) : unit_(unit), columns_(columns()) {}

RowValues RowValues::of(const CaseReport& report) {
  RowValues values(report.record.physics.unit);
  values.add(report);
  return values;
}

RowValues RowValues::of_all(const std::vector<const CaseReport*>& reports, RangeUnit unit) {
  RowValues values(unit);
  for (const CaseReport* report : reports)
    values.add(*report);
  return values;
}

// Flags only go from off to on, so the order of the reports does not matter and the table gets the
// union of their columns.
void RowValues::add(const CaseReport& report) {
  energy_ = energy_ || report.weight_gr.has_value();
  horizontal_ = horizontal_ || report.effects.look_angle;
  spin_drift_ = spin_drift_ || report.record.physics.spin.twist_in != 0;
  lead_ = lead_ || report.shot.target_speed_mph.has_value();
}

std::vector<std::string> RowValues::names() const {
  std::vector<std::string> out{std::string(range_key(unit_))};
  for (const ShownColumn& column : columns_.rows)
    out.push_back(column.key);
  if (energy_) {
    for (const ShownColumn& column : columns_.energy)
      out.push_back(column.key);
  }
  if (horizontal_) out.emplace_back(horizontal_key(unit_));
  if (spin_drift_) {
    out.push_back(columns_.spin_drift.key);
    out.emplace_back(JUMP_KEY);
  }
  if (lead_) {
    for (const LeadColumn& column : LEAD_COLUMNS)
      out.emplace_back(column.key);
  }
  return out;
}

// The 1 is the range column, the 2 spin drift and jump.
std::size_t RowValues::width() const {
  return 1 + columns_.rows.size() + (energy_ ? columns_.energy.size() : 0) + (horizontal_ ? 1 : 0) +
         (spin_drift_ ? 2 : 0) + (lead_ ? std::size(LEAD_COLUMNS) : 0);
}

// Writes width() doubles with no bounds check, so `out` needs room for that many.
double* RowValues::fill(double* out, const CaseReport& report, const TrajectoryRow& row) const {
  const TrajectoryInputs& in = report.record.physics;
  const ShooterColumns derived = shooter_columns(row, in, report.weight_gr);
  const auto value = [&](const ShownColumn& column) {
    return column_value(column, row, derived, in.unit, columns_.units).value_or(NONE);
  };
  *out++ = range_in(row.range_yd_or_m, in.unit);
  for (const ShownColumn& column : columns_.rows)
    *out++ = value(column);
  if (energy_) {
    // The flag speaks for the whole table, the weight for this case: without one its cells are
    // still written, as NaN, to keep later columns in place.
    for (const ShownColumn& column : columns_.energy)
      *out++ = report.weight_gr ? value(column) : NONE;
  }
  if (horizontal_)
    *out++ = report.effects.look_angle ? range_in(row.horizontal_yd_or_m, in.unit) : NONE;
  if (spin_drift_) {
    *out++ = in.spin.twist_in != 0 ? value(columns_.spin_drift) : NONE;
    *out++ = report.jump_moa.value_or(NONE);
  }
  if (lead_) {
    const std::optional<double> speed = report.shot.target_speed_mph;
    // The 0 is only a placeholder: without a speed, the test below makes each lead cell NaN.
    const LeadColumns lead = lead_columns(row, in.unit, speed.value_or(0));
    for (const LeadColumn& column : LEAD_COLUMNS) {
      const ColumnValue v = column.of(lead);
      *out++ = speed && v && std::isfinite(*v) ? *v : NONE;
    }
  }
  return out;
}

// A range of a case in the unit of the table, as the CSV converts it.
double RowValues::range_in(double range, RangeUnit from) const {
  // An equal unit skips the arithmetic and its rounding; 100 m in a table in yards becomes about
  // 109.36.
  if (from == unit_) return range;
  return from == RangeUnit::yards ? range * METERS_PER_YARD : range / METERS_PER_YARD;
}

}  // namespace kv::rangecard
