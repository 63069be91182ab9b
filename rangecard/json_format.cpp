// The json and jsonl formats: one object per case, the same in both; json puts them in one
// array, jsonl writes one a line.
#include <cmath>

#include "rangecard/text_formats.hpp"

namespace kv::rangecard {

namespace {

// The key is written as it is, without escaping, so only plain names may be passed. Text from a
// case goes through append_json_text.
void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

// Begins with a comma, so the object must already have a member. That is why the first member of
// each object below is written with append_key and append_number instead.
void append_member(std::string& out, std::string_view key, double value) {
  out += ',';
  append_key(out, key);
  append_number(out, value);
}

// Range keys carry their unit, so the same member is step_yd in one case and step_m in another.
std::string_view unit_suffix(RangeUnit unit) {
  return unit == RangeUnit::yards ? "_yd" : "_m";
}

// A member `name_unit` of a value in the working unit of its quantity, shown in `unit`.
void append_shown(std::string& out, std::string_view name, ShownUnit unit, double value) {
  // Key and value are made from the same unit, so the name always tells what the number is in.
  append_member(out, std::string(name) + "_" + std::string(key_suffix(unit)),
                shown_value(value, unit));
}

// `case`, `id`, the drag, the units and the inputs as the case was computed.
void append_inputs(std::string& out, const CaseReport& report, const OutputUnits& units) {
  // Continues right after the opening that case_object wrote, so the number comes first with no
  // key. The functions called after this one start each member with a comma and depend on it
  // having run.
  const TrajectoryInputs& in = report.record.physics;
  out += std::to_string(report.number);
  out += ',';
  append_key(out, "id");
  append_json_text(out, report.record.projectile_id);
  out += ',';
  // The key says what kind of source the drag text names. A curve is tested before a file, so it
  // wins when both flags are set.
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
  // With a powder effect this is the velocity held by that effect and not the one in the physics.
  // append_effects then adds the muzzle velocity under a key of its own, if it is known.
  append_shown(out, "velocity", units.velocity,
               effects.powder ? effects.powder->velocity : in.muzzle_velocity_fps);
  append_member(out, "bc", in.ballistic_coefficient_lb_in2);
  // The bands are passed on as one string of text, and the key tells steps from points.
  if (report.bc_bands_key) {
    out += ',';
    append_key(out, spec_of(*report.bc_bands_key).name == "bc-steps" ? "bc_steps" : "bc_points");
    append_json_text(out, report.bc_bands_text);
  }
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
  // The twist keeps its sign, which carries the hand; 0 means that no spin was given, and the
  // group is left out.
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

// Writes one complete member with its comma, so it can stand inside the case or inside zero_day.
// Both the field's own conditions and the standard ones they are set against are given.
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

// The members of the whole shot a case has, and none of the others: the jump, the winds, the
// day of the zero, the crossing target.
void append_whole_shot(std::string& out, const CaseReport& report, const OutputUnits& units) {
  const TrajectoryInputs& in = report.record.physics;
  const WholeShot& shot = report.shot;
  if (report.jump_moa) append_member(out, "aerodynamic_jump_moa", *report.jump_moa);
  if (shot.vertical_wind) append_member(out, "vertical_wind_mph", in.vertical_wind_mph);
  // shot.winds holds the winds by speed and direction, in.wind_zones the components along, across
  // and vertical. They are paired by index, so there must be a zone for each wind, in the same
  // order. The speeds here are in mph whatever wind unit the run shows, as their keys say.
  if (!shot.winds.empty()) {
    out += ",\"wind\":[";
    for (std::size_t k = 0; k < shot.winds.size(); ++k) {
      const WindInput& wind = shot.winds[k];
      const WindZone& zone = in.wind_zones[k];
      if (k > 0) out += ',';
      out += '{';
      append_key(out, "start" + std::string(unit_suffix(in.unit)));
      append_number(out, wind.start_yd_or_m);
      append_member(out, "speed_mph", wind.speed_mph);
      append_member(out, "from_deg", wind.from_deg);
      append_member(out, "range_wind_mph", zone.range_wind_mph);
      append_member(out, "cross_wind_mph", zone.cross_wind_mph);
      append_member(out, "vertical_wind_mph", zone.vertical_wind_mph);
      out += '}';
    }
    out += ']';
  }
  if (shot.zero_day) {
    const ZeroDay& zero = *shot.zero_day;
    const ZeroConditions& worked = zero.worked;
    out += ",\"zero_day\":{";
    // The values the zero was made in, each the shot's unless given (not known when the
    // field conditions of the shot or the zero failed).
    append_key(out, "look_angle_deg");
    // Written even when no angle is known, as 0. Being there in any case, it gives the optional
    // members after it something to put their comma behind.
    append_number(out, worked.look_angle_deg.value_or(0));
    if (worked.density_ratio) append_member(out, "density_ratio", *worked.density_ratio);
    if (worked.temperature_f) append_member(out, "temperature_f", *worked.temperature_f);
    if (zero.powder_temperature_f)
      append_member(out, "powder_temperature_f", *zero.powder_temperature_f);
    if (worked.muzzle_velocity_fps)
      append_member(out, "muzzle_velocity_fps", *worked.muzzle_velocity_fps);
    // These are the conditions on the day of the zero; those of the shot itself are added by
    // case_object at the level of the case.
    if (zero.field) append_field(out, *zero.field, units);
    out += '}';
  }
  if (shot.target_speed_mph) append_member(out, "target_speed_mph", *shot.target_speed_mph);
}

// What the engine found besides the rows: the point-blank range, the danger space, the marks.
void append_findings(std::string& out, const CaseReport& report) {
  // The lengths in these members keep fixed units, inches for heights and the case's own unit for
  // ranges. The units chosen for the run are not even passed in.
  const std::string u(unit_suffix(report.record.physics.unit));
  if (report.point_blank) {
    const PointBlank& p = *report.point_blank;
    out += ",\"point_blank\":{";
    append_key(out, "vital_in");
    append_number(out, p.vital_in);
    append_member(out, "elevation_moa", p.elevation_moa);
    append_member(out, "zero" + u, p.zero_yd_or_m);
    append_member(out, "near_zero" + u, p.near_zero_yd_or_m);
    append_member(out, "near" + u, p.near_yd_or_m);
    append_member(out, "far" + u, p.far_yd_or_m);
    append_member(out, "apex" + u, p.apex_yd_or_m);
    append_member(out, "max_height_in", p.max_height_in);
    out += '}';
  }
  if (report.danger) {
    const DangerSpace& d = *report.danger;
    out += ",\"danger_space\":{";
    append_key(out, "target_height_in");
    append_number(out, d.target_height_in);
    append_member(out, "at" + u, d.at_yd_or_m);
    append_member(out, "height_at_in", d.height_at_in);
    append_member(out, "near" + u, d.near_yd_or_m);
    append_member(out, "far" + u, d.far_yd_or_m);
    // Derived here from the two ends: a space from 280 to 320 has a length of 40.
    append_member(out, "length" + u, d.far_yd_or_m - d.near_yd_or_m);
    out += '}';
  }
  // Needs both the flag of the shot and the list of the report. An empty list is still written, as
  // an empty array, so a reader can tell that no mark was found from marks that were not part of
  // the case.
  if (report.shot.marks && report.marks) {
    const TrajectoryInputs& in = report.record.physics;
    out += ",\"marks\":[";
    bool first = true;
    for (const Mark& mark : *report.marks) {
      if (!first) out += ',';
      first = false;
      out += "{\"mark\":";
      append_json_text(out, mark_name(mark.kind));
      append_member(out, std::string(range_key(in.unit)), mark.row.range_yd_or_m);
      append_member(out, "height_in", mark.row.height_in);
      append_member(out, "deflection_in", mark.row.deflection_in);
      append_member(out, "velocity_fps", mark.row.velocity_fps);
      append_member(out, "time_s", mark.row.time_s);
      append_member(out, "mach", mark.mach);
      if (report.weight_gr) {
        const ShooterColumns derived = shooter_columns(mark.row, in, report.weight_gr);
        // An energy that is missing or not finite is left out of a mark, whereas a row of the
        // table keeps the key and writes null.
        if (derived.energy_ftlb && std::isfinite(*derived.energy_ftlb))
          append_member(out, "energy_ftlb", *derived.energy_ftlb);
      }
      out += '}';
    }
    // Written only together with the marks, so its absence does not mean false.
    out += "],\"subsonic\":";
    out += report.subsonic ? "true" : "false";
  }
}

void append_error(std::string& out, const Error& error) {
  out += ',';
  append_key(out, "error");
  out += "{\"number\":";
  out += std::to_string(error.number());
  out += ",\"place\":";
  out += std::to_string(error.place_number());
  out += ",\"message\":";
  // The message is the bare detail, since the number and the place have members of their own.
  append_json_text(out, error.detail);
  out += '}';
}

// The elevation found and, when zeroing, every trial of the search.
void append_result(std::string& out, const TrajectoryResult& result, const OutputUnits& units) {
  append_member(out, "elevation_moa", result.elevation_moa);
  // A case with a given elevation made no search, so it has neither matched nor trials.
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
    // The height of a trial is in feet, so it is shown in the unit of altitudes and not in that of
    // the table's heights.
    append_member(out, "height_" + std::string(key_suffix(units.altitude)),
                  altitude_shown(trial.height_ft, units.altitude));
    out += '}';
  }
  out += ']';
}

// The columns of the rows, as the run shows them.
struct RowLayout {
  // Worked out once when the format is made and only read afterwards, so the rows need not rebuild
  // the lists and the worker threads can share it.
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
  // A column without a value is written as null and not left out, so all rows of a case have the
  // same keys.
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
  // This test and those below depend on the case and never on the row, which also keeps the keys
  // alike from row to row.
  if (report.weight_gr) {
    for (const ShownColumn& column : layout.energy)
      add(column);
  }
  if (report.effects.look_angle)
    append_member(out, horizontal_key(in.unit), row.horizontal_yd_or_m);
  if (in.spin.twist_in != 0) add(layout.spin_drift);
  // One value for the whole shot, repeated on every row so that a row can be read by itself.
  if (report.jump_moa) append_member(out, JUMP_KEY, *report.jump_moa);
  if (report.shot.target_speed_mph) {
    const LeadColumns lead = lead_columns(row, in.unit, *report.shot.target_speed_mph);
    for (const LeadColumn& column : LEAD_COLUMNS) {
      out += ',';
      append_key(out, column.key);
      const ColumnValue value = column.of(lead);
      // JSON has no infinity and no NaN, so a lead that is not finite becomes null just like a
      // missing one.
      if (value && std::isfinite(*value)) {
        append_number(out, *value);
      } else {
        out += "null";
      }
    }
  }
  out += '}';
}

// One case as a JSON object on one line: the rows of a computed case, the error of a failed
// one.
std::string case_object(const CaseReport& report, const RowLayout& layout) {
  // The order of the calls matters: append_inputs completes the member opened here, and all that
  // follows adds to it with leading commas.
  std::string out = "{\"case\":";
  append_inputs(out, report, layout.units);
  append_effects(out, report, layout.units);
  append_whole_shot(out, report, layout.units);
  if (report.field) append_field(out, *report.field, layout.units);
  // A failed case still shows its inputs, effects and conditions, which is what a reader needs to
  // find the cause. The result, the findings and the rows are left out, not written empty.
  if (report.error) {
    append_error(out, *report.error);
    out += '}';
    return out;
  }
  append_result(out, report.result, layout.units);
  append_findings(out, report);
  out += ",\"rows\":[";
  bool first = true;
  for (const TrajectoryRow& row : report.rows) {
    if (!first) out += ',';
    first = false;
    append_row(out, row, report, layout);
  }
  // Closes the array of rows and the case. Nothing can be added to the object after this.
  out += "]}";
  return out;
}

// The line end belongs to each object, so no separator is needed and the inherited ordered can
// pass the text on unchanged.
class JsonLinesFormat : public OutputFormat {
 public:
  explicit JsonLinesFormat(const OutputUnits& units) : layout_(units) {}
  std::string render(const CaseReport& report) const override {
    std::string line = case_object(report, layout_);
    line += '\n';
    return line;
  }
  // Failed cases get their line too, with an error member in place of the rows.
  bool writes_failures() const override { return true; }

 private:
  RowLayout layout_;
};

// Splits the work by what can be known when: render makes the object without knowing its place in
// the array, as it runs on the worker threads, and ordered, called in input order, puts the
// separator in front. Only begin, ordered and finish deal with the array, and first_ is not
// touched by render.
class JsonFormat : public OutputFormat {
 public:
  explicit JsonFormat(const OutputUnits& units) : layout_(units) {}
  std::string begin() override { return "["; }
  std::string render(const CaseReport& report) const override {
    return case_object(report, layout_);
  }
  std::string ordered(CaseReport&&, std::string&& rendered) override {
    // Leaves before first_ changes, so a case with no text adds no stray comma and does not count
    // as the first.
    if (rendered.empty()) return {};
    // The separator goes in front of an object and not behind it, because it is not known here
    // whether another case follows. Two cases come out as the bracket, a new line, the first
    // object, a comma and a new line, the second object.
    rendered.insert(0, first_ ? "\n" : ",\n");
    first_ = false;
    return std::move(rendered);
  }
  // With no case written the bracket closes at once and the output is an empty array on one line.
  // Otherwise it gets a line of its own.
  std::string finish() override { return first_ ? "]\n" : "\n]\n"; }
  bool writes_failures() const override { return true; }

 private:
  RowLayout layout_;
  bool first_ = true;
};

}  // namespace

// Of the settings only the units matter to the two JSON formats. The columns follow from each
// case, so the column switches for the CSV have no effect here.
std::unique_ptr<OutputFormat> make_json_format(const FormatSettings& settings) {
  return std::make_unique<JsonFormat>(settings.units);
}
std::unique_ptr<OutputFormat> make_jsonl_format(const FormatSettings& settings) {
  return std::make_unique<JsonLinesFormat>(settings.units);
}

}  // namespace kv::rangecard
