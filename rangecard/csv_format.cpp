// The csv format: one line per row of every case, under one header line (RFC 4180, CR LF).
#include <cmath>

#include "kovalt/units.hpp"
#include "rangecard/text_formats.hpp"

namespace kv::rangecard {

namespace {

// A range in the unit of the CSV column.
double range_in(double range, RangeUnit from, RangeUnit to) {
  // Equal units hand the range back untouched, so no rounding creeps in. Otherwise 100 yards
  // become 100 * METERS_PER_YARD, 91.44 meters.
  if (from == to) return range;
  return from == RangeUnit::yards ? range * METERS_PER_YARD : range / METERS_PER_YARD;
}

// begin() names the columns and append_row() fills them, both driven by the same flags and column
// lists. A column added, moved or dropped in one must be changed the same way in the other, or
// cells land under the wrong heading.
class CsvFormat : public OutputFormat {
 public:
  explicit CsvFormat(const FormatSettings& settings)
      : unit_(settings.csv_unit),
        energy_(settings.energy_columns),
        horizontal_(settings.horizontal_column),
        spin_drift_(settings.spin_drift_column),
        lead_(settings.lead_columns),
        mark_(settings.mark_column),
        units_(settings.units),
        columns_(row_columns(settings.units)),
        energy_columns_(energy_columns(settings.units)),
        spin_drift_column_(spin_drift_column(settings.units)) {}

  std::string begin() override {
    std::string header = "case,id,";
    header += range_key(unit_);
    const auto add = [&](std::string_view key) {
      header += ',';
      header += key;
    };
    for (const ShownColumn& column : columns_)
      add(column.key);
    if (energy_) {
      for (const ShownColumn& column : energy_columns_)
        add(column.key);
    }
    if (horizontal_) add(horizontal_key(unit_));
    if (spin_drift_) {
      add(spin_drift_column_.key);
      add(JUMP_KEY);
    }
    if (lead_) {
      for (const LeadColumn& column : LEAD_COLUMNS)
        add(column.key);
    }
    if (mark_) add(MARK_KEY);
    header += "\r\n";
    return header;
  }

  std::string render(const CaseReport& report) const override {
    // Number and id are the same for every row of the case, so they are built once. The trailing
    // comma stays in, because append_row starts with the bare range.
    std::string lead = std::to_string(report.number);
    lead += ',';
    append_csv_text(lead, report.record.projectile_id);
    lead += ',';
    std::string out;
    // Marks are merged between the ordinary rows, which then end in an empty mark cell. A case
    // that wants no marks while the column is on takes the loop below, whose extra comma keeps the
    // field count equal to the header's.
    if (mark_ && report.shot.marks) {
      for (const MarkedRow& marked : rows_with_marks(report)) {
        out += lead;
        append_row(out, *marked.row, report);
        out += ',';
        if (marked.mark) out += mark_name(marked.mark->kind);
        out += "\r\n";
      }
      return out;
    }
    for (const TrajectoryRow& row : report.rows) {
      out += lead;
      append_row(out, row, report);
      if (mark_) out += ',';
      out += "\r\n";
    }
    return out;
  }

 private:
  void append_row(std::string& out, const TrajectoryRow& row, const CaseReport& report) const {
    const TrajectoryInputs& in = report.record.physics;
    // The row's range is in the case's own unit, converted here so that cases in yards and in
    // meters share one column.
    append_number(out, range_in(row.range_yd_or_m, in.unit, unit_));
    const ShooterColumns derived = shooter_columns(row, in, report.weight_gr);
    const auto add = [&](const ShownColumn& column) {
      out += ',';
      add_value(out, column, row, derived, in.unit);
    };
    for (const ShownColumn& column : columns_)
      add(column);
    if (energy_) {
      for (const ShownColumn& column : energy_columns_)
        add(column);
    }
    // Empty for a case without the effect.
    if (horizontal_) {
      out += ',';
      if (report.effects.look_angle)
        append_number(out, range_in(row.horizontal_yd_or_m, in.unit, unit_));
    }
    // Two cells that empty independently: the drift needs a twist, the jump its own value. Each
    // comma is written before its test, so a missing value still holds its place.
    if (spin_drift_) {
      out += ',';
      if (in.spin.twist_in != 0) add_value(out, spin_drift_column_, row, derived, in.unit);
      out += ',';
      if (report.jump_moa) append_number(out, *report.jump_moa);
    }
    if (lead_) {
      // The 0 only lets lead_columns run without a target speed; the test of `speed` below keeps
      // those results out of the line. Values that are not finite leave their cell empty too.
      const std::optional<double> speed = report.shot.target_speed_mph;
      const LeadColumns lead = lead_columns(row, in.unit, speed.value_or(0));
      for (const LeadColumn& column : LEAD_COLUMNS) {
        out += ',';
        const ColumnValue value = column.of(lead);
        if (speed && value && std::isfinite(*value)) append_number(out, *value);
      }
    }
  }

  void add_value(std::string& out, const ShownColumn& column, const TrajectoryRow& row,
                 const ShooterColumns& derived, RangeUnit unit) const {
    // The caller has already written the comma, so a column with no value for this row becomes an
    // empty cell.
    if (const ColumnValue value = column_value(column, row, derived, unit, units_))
      append_number(out, *value);
  }

  RangeUnit unit_;
  bool energy_;
  bool horizontal_;
  bool spin_drift_;
  bool lead_;
  bool mark_;
  OutputUnits units_;
  std::vector<ShownColumn> columns_;
  std::vector<ShownColumn> energy_columns_;
  ShownColumn spin_drift_column_;
};

}  // namespace

std::unique_ptr<OutputFormat> make_csv_format(const FormatSettings& settings) {
  return std::make_unique<CsvFormat>(settings);
}

}  // namespace kv::rangecard
