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

// `case`, `id`, the drag, the units and the inputs as the case was computed.
void append_inputs(std::string& out, const CaseReport& report) {
  const TrajectoryInputs& in = report.record.physics;
  out += std::to_string(report.number);
  out += ',';
  append_key(out, "id");
  append_json_text(out, report.record.projectile_id);
  out += ',';
  append_key(out, report.drag_is_curve ? "drag_curve" : report.drag_is_file ? "drag_file" : "drag");
  append_json_text(out, report.record.drag_type);
  out += ',';
  append_key(out, "unit");
  out += in.unit == RangeUnit::yards ? "\"yards\"" : "\"meters\"";
  out += ',';
  append_key(out, "atmosphere");
  out += in.atmosphere == StandardAtmosphere::icao ? "\"icao\"" : "\"standard\"";
  const std::string u(unit_suffix(in.unit));
  const FieldEffects& effects = report.effects;
  append_member(out, "velocity_fps",
                effects.powder ? effects.powder->velocity : in.muzzle_velocity_fps);
  append_member(out, "bc", in.ballistic_coefficient_lb_in2);
  if (report.bc_bands_key) {
    out += ',';
    append_key(out, spec_of(*report.bc_bands_key).name == "bc-steps" ? "bc_steps" : "bc_points");
    append_json_text(out, report.bc_bands_text);
  }
  append_member(out, "sight_height_in", in.sight_height_in);
  append_member(out, "density_ratio", in.density_ratio);
  append_member(out, "temperature_f", in.temperature_f);
  append_member(out, "step" + u, in.print_interval_yd_or_m);
  append_member(out, "to" + u, in.max_range_yd_or_m);
  append_member(out, "range_wind_mph", in.range_wind_mph);
  append_member(out, "cross_wind_mph", in.cross_wind_mph);
  append_member(out, "zero" + u, in.match_range_yd_or_m);
  append_member(out, "zero_height_in", in.match_height_in);
  if (report.weight_gr) append_member(out, "weight_gr", *report.weight_gr);
}

// The members of the effects a case has, and none of the others.
void append_effects(std::string& out, const CaseReport& report) {
  const TrajectoryInputs& in = report.record.physics;
  const FieldEffects& effects = report.effects;
  if (effects.look_angle) append_member(out, "look_angle_deg", in.look_angle_deg);
  if (effects.cant) append_member(out, "cant_deg", in.cant_deg);
  if (in.coriolis) {
    append_member(out, "latitude_deg", in.latitude_deg);
    append_member(out, "azimuth_deg", in.azimuth_deg);
  }
  if (in.spin.twist_in != 0) {
    append_member(out, "twist_in", in.spin.twist_in);
    append_member(out, "diameter_in", in.spin.diameter_in);
    append_member(out, "length_in", in.spin.length_in);
    if (report.stability_factor) append_member(out, "stability_factor", *report.stability_factor);
  }
  if (effects.powder) {
    const PowderTemperature& powder = *effects.powder;
    // The air temperature and so the velocity are not known when the field conditions failed.
    if (powder.temperature) append_member(out, "powder_temperature_f", *powder.temperature);
    append_member(out, "velocity_temperature_f", powder.reference);
    append_member(out, "powder_sensitivity_fps_per_f", powder.sensitivity);
    if (powder.muzzle_velocity) append_member(out, "muzzle_velocity_fps", *powder.muzzle_velocity);
  }
}

void append_field(std::string& out, const FieldConditions& conditions) {
  const StandardConditions& s = conditions.standard;
  const EnvironmentalConditions& f = conditions.field;
  out += ',';
  append_key(out, "field");
  out += '{';
  append_key(out, "altitude_ft");
  append_number(out, f.altitude_ft);
  append_member(out, "field_temperature_f", f.field_temperature_f);
  append_member(out, "sea_level_pressure_inhg", f.sea_level_pressure_inhg);
  append_member(out, "station_pressure_inhg", f.absolute_pressure_inhg);
  append_member(out, "humidity_pct", f.field_humidity_pct);
  append_member(out, "standard_temperature_f", s.standard_temperature_f);
  append_member(out, "standard_pressure_inhg", s.standard_pressure_inhg);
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
void append_result(std::string& out, const TrajectoryResult& result) {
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
    append_member(out, "height_ft", trial.height_ft);
    out += '}';
  }
  out += ']';
}

void append_row(std::string& out, const TrajectoryRow& row, const CaseReport& report) {
  const TrajectoryInputs& in = report.record.physics;
  out += '{';
  append_key(out, range_key(in.unit));
  append_number(out, row.range_yd_or_m);
  const ShooterColumns derived = shooter_columns(row, in, report.weight_gr);
  const auto add = [&](const RowColumn& column) {
    out += ',';
    append_key(out, column.key);
    if (const ColumnValue value = column_value(column, row, derived)) {
      append_number(out, *value);
    } else {
      out += "null";
    }
  };
  for (const RowColumn& column : ROW_COLUMNS)
    add(column);
  if (report.weight_gr) {
    for (const RowColumn& column : ENERGY_COLUMNS)
      add(column);
  }
  if (report.effects.look_angle)
    append_member(out, horizontal_key(in.unit), row.horizontal_yd_or_m);
  if (in.spin.twist_in != 0) append_member(out, SPIN_DRIFT_KEY, row.spin_drift_in);
  out += '}';
}

// One case as a JSON object on one line: the rows of a computed case, the error of a failed
// one.
std::string case_object(const CaseReport& report) {
  std::string out = "{\"case\":";
  append_inputs(out, report);
  append_effects(out, report);
  if (report.field) append_field(out, *report.field);
  if (report.error) {
    append_error(out, *report.error);
    out += '}';
    return out;
  }
  append_result(out, report.result);
  out += ",\"rows\":[";
  bool first = true;
  for (const TrajectoryRow& row : report.rows) {
    if (!first) out += ',';
    first = false;
    append_row(out, row, report);
  }
  out += "]}";
  return out;
}

class JsonLinesFormat : public OutputFormat {
 public:
  std::string render(const CaseReport& report) const override {
    std::string line = case_object(report);
    line += '\n';
    return line;
  }
  bool writes_failures() const override { return true; }
};

class JsonFormat : public OutputFormat {
 public:
  std::string begin() override { return "["; }
  std::string render(const CaseReport& report) const override { return case_object(report); }
  std::string ordered(CaseReport&&, std::string&& rendered) override {
    if (rendered.empty()) return {};
    rendered.insert(0, first_ ? "\n" : ",\n");
    first_ = false;
    return std::move(rendered);
  }
  std::string finish() override { return first_ ? "]\n" : "\n]\n"; }
  bool writes_failures() const override { return true; }

 private:
  bool first_ = true;
};

}  // namespace

std::unique_ptr<OutputFormat> make_json_format(const FormatSettings&) {
  return std::make_unique<JsonFormat>();
}
std::unique_ptr<OutputFormat> make_jsonl_format(const FormatSettings&) {
  return std::make_unique<JsonLinesFormat>();
}

}  // namespace kv::rangecard
