// The json and jsonl formats: one object per case, the same in both; json puts them in one
// array, jsonl writes one a line.
#include "rangecard/text_formats.hpp"

namespace kv::rangecard {

namespace {

void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

void append_member(std::string& out, std::string_view key, double value) {
  out += ',';
  append_key(out, key);
  append_number(out, value);
}

std::string_view unit_suffix(RangeUnit unit) {
  return unit == RangeUnit::yards ? "_yd" : "_m";
}

// A member `name_unit` of a value in the working unit of its quantity, shown in `unit`.
void append_shown(std::string& out, std::string_view name, ShownUnit unit, double value) {
  append_member(out, std::string(name) + "_" + std::string(key_suffix(unit)),
                shown_value(value, unit));
}

// `case`, `id`, the drag, the units and the inputs as the case was computed.
void append_inputs(std::string& out, const CaseReport& report, const OutputUnits& units) {
  const TrajectoryInputs& in = report.record.physics;
  out += std::to_string(report.number);
  out += ',';
  append_key(out, "id");
  append_json_text(out, report.record.projectile_id);
  out += ',';
  append_key(out, report.drag_is_file ? "drag_file" : "drag");
  append_json_text(out, report.record.drag_type);
  out += ',';
  append_key(out, "unit");
  out += in.unit == RangeUnit::yards ? "\"yards\"" : "\"meters\"";
  out += ',';
  append_key(out, "atmosphere");
  out += in.atmosphere == StandardAtmosphere::icao ? "\"icao\"" : "\"standard\"";
  const std::string u(unit_suffix(in.unit));
  const FieldEffects& effects = report.effects;
  append_shown(out, "velocity", units.velocity,
               effects.powder ? effects.powder->velocity : in.muzzle_velocity_fps);
  append_member(out, "bc", in.ballistic_coefficient_lb_in2);
  append_shown(out, "sight_height", units.length, in.sight_height_in);
  append_member(out, "density_ratio", in.density_ratio);
  append_shown(out, "temperature", units.temperature, in.temperature_f);
  append_member(out, "step" + u, in.print_interval_yd_or_m);
  append_member(out, "to" + u, in.max_range_yd_or_m);
  append_shown(out, "range_wind", units.wind, in.range_wind_mph);
  append_shown(out, "cross_wind", units.wind, in.cross_wind_mph);
  append_member(out, "zero" + u, in.match_range_yd_or_m);
  append_shown(out, "zero_height", units.length, in.match_height_in);
  if (report.weight_gr) append_shown(out, "weight", units.weight, *report.weight_gr);
}

// The members of the effects a case has, and none of the others.
void append_effects(std::string& out, const CaseReport& report, const OutputUnits& units) {
  const TrajectoryInputs& in = report.record.physics;
  const FieldEffects& effects = report.effects;
  if (effects.look_angle) append_member(out, "look_angle_deg", in.look_angle_deg);
  if (effects.cant) append_member(out, "cant_deg", in.cant_deg);
  if (in.coriolis) {
    append_member(out, "latitude_deg", in.latitude_deg);
    append_member(out, "azimuth_deg", in.azimuth_deg);
  }
  if (in.spin.twist_in != 0) {
    append_shown(out, "twist", units.length, in.spin.twist_in);
    append_shown(out, "diameter", units.length, in.spin.diameter_in);
    append_shown(out, "length", units.length, in.spin.length_in);
    if (report.stability_factor) append_member(out, "stability_factor", *report.stability_factor);
  }
  if (effects.powder) {
    const PowderTemperature& powder = *effects.powder;
    // The air temperature and so the velocity are not known when the field conditions failed.
    if (powder.temperature)
      append_shown(out, "powder_temperature", units.temperature, *powder.temperature);
    append_shown(out, "velocity_temperature", units.temperature, powder.reference);
    // Per degree Celsius the change is 1.8 times that per degree Fahrenheit.
    const double per_degree = units.temperature == ShownUnit::deg_c
                                  ? powder.sensitivity * FAHRENHEIT_PER_CELSIUS
                                  : powder.sensitivity;
    append_member(out,
                  "powder_sensitivity_" + std::string(key_suffix(units.velocity)) + "_per_" +
                      std::string(key_suffix(units.temperature)),
                  shown_value(per_degree, units.velocity));
    if (powder.muzzle_velocity)
      append_shown(out, "muzzle_velocity", units.velocity, *powder.muzzle_velocity);
  }
}

void append_field(std::string& out, const FieldConditions& conditions, const OutputUnits& units) {
  const StandardConditions& s = conditions.standard;
  const EnvironmentalConditions& f = conditions.field;
  out += ',';
  append_key(out, "field");
  out += '{';
  append_key(out, "altitude_" + std::string(key_suffix(units.altitude)));
  append_number(out, altitude_shown(f.altitude_ft, units.altitude));
  append_shown(out, "field_temperature", units.temperature, f.field_temperature_f);
  append_shown(out, "sea_level_pressure", units.pressure, f.sea_level_pressure_inhg);
  append_shown(out, "station_pressure", units.pressure, f.absolute_pressure_inhg);
  append_member(out, "humidity_pct", f.field_humidity_pct);
  append_shown(out, "standard_temperature", units.temperature, s.standard_temperature_f);
  append_shown(out, "standard_pressure", units.pressure, s.standard_pressure_inhg);
  append_member(out, "standard_humidity_pct", s.standard_humidity_pct);
  out += '}';
}

void append_error(std::string& out, const Error& error) {
  out += ',';
  append_key(out, "error");
  out += "{\"number\":";
  out += std::to_string(error.number());
  out += ",\"place\":";
  out += std::to_string(error.place_number());
  out += ",\"message\":";
  append_json_text(out, error.detail);
  out += '}';
}

// The elevation found and, when zeroing, every trial of the search.
void append_result(std::string& out, const TrajectoryResult& result, const OutputUnits& units) {
  append_member(out, "elevation_moa", result.elevation_moa);
  if (!result.zeroing) return;
  out += ",\"matched\":";
  out += result.matched ? "true" : "false";
  out += ",\"trials\":[";
  bool first = true;
  for (const MatchTrial& trial : result.recorded_trials()) {
    if (!first) out += ',';
    first = false;
    out += '{';
    append_key(out, "elevation_moa");
    append_number(out, trial.elevation_moa);
    append_member(out, "height_" + std::string(key_suffix(units.altitude)),
                  altitude_shown(trial.height_ft, units.altitude));
    out += '}';
  }
  out += ']';
}

// The columns of the rows, as the run shows them.
struct RowLayout {
  explicit RowLayout(const OutputUnits& units_)
      : units(units_),
        columns(row_columns(units_)),
        energy(energy_columns(units_)),
        spin_drift(spin_drift_column(units_)) {}
  OutputUnits units;
  std::vector<ShownColumn> columns;
  std::vector<ShownColumn> energy;
  ShownColumn spin_drift;
};

void append_row(std::string& out, const TrajectoryRow& row, const CaseReport& report,
                const RowLayout& layout) {
  const TrajectoryInputs& in = report.record.physics;
  out += '{';
  append_key(out, range_key(in.unit));
  append_number(out, row.range_yd_or_m);
  const ShooterColumns derived = shooter_columns(row, in, report.weight_gr);
  const auto add = [&](const ShownColumn& column) {
    out += ',';
    append_key(out, column.key);
    if (const ColumnValue value = column_value(column, row, derived, in.unit, layout.units)) {
      append_number(out, *value);
    } else {
      out += "null";
    }
  };
  for (const ShownColumn& column : layout.columns)
    add(column);
  if (report.weight_gr) {
    for (const ShownColumn& column : layout.energy)
      add(column);
  }
  if (report.effects.look_angle)
    append_member(out, horizontal_key(in.unit), row.horizontal_yd_or_m);
  if (in.spin.twist_in != 0) add(layout.spin_drift);
  out += '}';
}

// One case as a JSON object on one line: the rows of a computed case, the error of a failed
// one.
std::string case_object(const CaseReport& report, const RowLayout& layout) {
  std::string out = "{\"case\":";
  append_inputs(out, report, layout.units);
  append_effects(out, report, layout.units);
  if (report.field) append_field(out, *report.field, layout.units);
  if (report.error) {
    append_error(out, *report.error);
    out += '}';
    return out;
  }
  append_result(out, report.result, layout.units);
  out += ",\"rows\":[";
  bool first = true;
  for (const TrajectoryRow& row : report.rows) {
    if (!first) out += ',';
    first = false;
    append_row(out, row, report, layout);
  }
  out += "]}";
  return out;
}

class JsonLinesFormat : public OutputFormat {
 public:
  explicit JsonLinesFormat(const OutputUnits& units) : layout_(units) {}
  std::string render(const CaseReport& report) const override {
    std::string line = case_object(report, layout_);
    line += '\n';
    return line;
  }
  bool writes_failures() const override { return true; }

 private:
  RowLayout layout_;
};

class JsonFormat : public OutputFormat {
 public:
  explicit JsonFormat(const OutputUnits& units) : layout_(units) {}
  std::string begin() override { return "["; }
  std::string render(const CaseReport& report) const override {
    return case_object(report, layout_);
  }
  std::string ordered(CaseReport&&, std::string&& rendered) override {
    if (rendered.empty()) return {};
    rendered.insert(0, first_ ? "\n" : ",\n");
    first_ = false;
    return std::move(rendered);
  }
  std::string finish() override { return first_ ? "]\n" : "\n]\n"; }
  bool writes_failures() const override { return true; }

 private:
  RowLayout layout_;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<OutputFormat> make_json_format(const FormatSettings& settings) {
  return std::make_unique<JsonFormat>(settings.units);
}
std::unique_ptr<OutputFormat> make_jsonl_format(const FormatSettings& settings) {
  return std::make_unique<JsonLinesFormat>(settings.units);
}

}  // namespace kv::rangecard
