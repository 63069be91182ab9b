// The csv format: one line per row of every case, under one header line (RFC 4180, CR LF).
#include "kovalt/units.hpp"
#include "rangecard/text_formats.hpp"

namespace kv::rangecard {

namespace {

// A range in the unit of the CSV column.
double range_in(double range, RangeUnit from, RangeUnit to) {
  if (from == to) return range;
  return from == RangeUnit::yards ? range * METERS_PER_YARD : range / METERS_PER_YARD;
}

class CsvFormat : public OutputFormat {
 public:
  explicit CsvFormat(const FormatSettings& settings)
      : unit_(settings.csv_unit),
        energy_(settings.energy_columns),
        horizontal_(settings.horizontal_column),
        spin_drift_(settings.spin_drift_column) {}

  std::string begin() override {
    std::string header = "case,id,";
    header += range_key(unit_);
    const auto add = [&](std::string_view key) {
      header += ',';
      header += key;
    };
    for (const RowColumn& column : ROW_COLUMNS)
      add(column.key);
    if (energy_) {
      for (const RowColumn& column : ENERGY_COLUMNS)
        add(column.key);
    }
    if (horizontal_) add(horizontal_key(unit_));
    if (spin_drift_) add(SPIN_DRIFT_KEY);
    header += "\r\n";
    return header;
  }

  std::string render(const CaseReport& report) const override {
    std::string lead = std::to_string(report.number);
    lead += ',';
    append_csv_text(lead, report.record.projectile_id);
    lead += ',';
    std::string out;
    for (const TrajectoryRow& row : report.rows) {
      out += lead;
      append_row(out, row, report);
      out += "\r\n";
    }
    return out;
  }

 private:
  void append_row(std::string& out, const TrajectoryRow& row, const CaseReport& report) const {
    const TrajectoryInputs& in = report.record.physics;
    append_number(out, range_in(row.range_yd_or_m, in.unit, unit_));
    const ShooterColumns derived = shooter_columns(row, in, report.weight_gr);
    const auto add = [&](const RowColumn& column) {
      out += ',';
      if (const ColumnValue value = column_value(column, row, derived)) append_number(out, *value);
    };
    for (const RowColumn& column : ROW_COLUMNS)
      add(column);
    if (energy_) {
      for (const RowColumn& column : ENERGY_COLUMNS)
        add(column);
    }
    // Empty for a case without the effect.
    if (horizontal_) {
      out += ',';
      if (report.effects.look_angle)
        append_number(out, range_in(row.horizontal_yd_or_m, in.unit, unit_));
    }
    if (spin_drift_) {
      out += ',';
      if (in.spin.twist_in != 0) append_number(out, row.spin_drift_in);
    }
  }

  RangeUnit unit_;
  bool energy_;
  bool horizontal_;
  bool spin_drift_;
};

}  // namespace

std::unique_ptr<OutputFormat> make_csv_format(const FormatSettings& settings) {
  return std::make_unique<CsvFormat>(settings);
}

}  // namespace kv::rangecard
