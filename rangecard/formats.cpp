#include "rangecard/formats.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "console/output/byte_sink.hpp"
#include "console/output/output_channel.hpp"
#include "console/output/transcript_screen.hpp"
#include "kovalt/units.hpp"
#include "rangecard/columns.hpp"
#include "rangecard/picture_formats.hpp"
#include "report/printer_copy.hpp"
#include "report/report_header.hpp"
#include "report/trajectory_rows.hpp"

namespace kv::rangecard {

namespace {

// The printer as the bytes it is sent.
class StringPrinter : public Printer {
 public:
  void open() override {}
  void send(char byte) override { bytes_ += byte; }
  void close() override {}
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// The printer ends every line with CR LF; a plain line feed is the Unix line end.
std::string without_carriage_returns(std::string&& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return out;
}

// The record as the dialogue's reports show it: with the temperature as shown, which only they
// need (and which fails for a temperature they cannot show).
CaseInputs shown_record(const CaseReport& report) {
  CaseInputs shown = report.record;
  shown.temperature_shown = shown_temperature(shown.physics.temperature_f);
  return shown;
}

class TableFormat : public OutputFormat {
 public:
  std::string render(const CaseReport& report) const override {
    StringSink text;
    TranscriptScreen screen(text);
    OutputChannel out(screen);
    print_report_header(out, shown_record(report), report.result.elevation_moa);
    for (const TrajectoryRow& row : report.rows) {
      print_row(out, row);
      out.end_line();
    }
    screen.finish();
    return text.take();
  }
  std::string ordered(CaseReport&&, std::string&& rendered) override {
    if (rendered.empty()) return {};
    // An empty line between two cases.
    if (!first_) rendered.insert(rendered.begin(), '\n');
    first_ = false;
    return std::move(rendered);
  }

 private:
  bool first_ = true;
};

class TextFormat : public OutputFormat {
 public:
  explicit TextFormat(bool crlf) : crlf_(crlf) {}
  std::string render(const CaseReport& report) const override {
    StringPrinter printer;
    {
      OutputChannel out(printer);
      print_copy(out, shown_record(report), report.result.elevation_moa, *report.table,
                 report.rows);
    }
    if (crlf_) return std::move(printer.bytes());
    return without_carriage_returns(std::move(printer.bytes()));
  }

 private:
  bool crlf_;
};

std::string_view range_key(RangeUnit unit) {
  return unit == RangeUnit::yards ? "range_yd" : "range_m";
}

// The row columns after `case` and `id`, the range column apart.
constexpr std::array<std::string_view, 16> ROW_KEYS{
    "height_in",     "height_cm",     "height_moa",     "height_mil",
    "deflection_in", "deflection_cm", "deflection_moa", "deflection_mil",
    "velocity_fps",  "velocity_mps",  "mach",           "time_s",
    "vx_fps",        "vy_fps",        "vz_fps",         ""};
constexpr std::size_t ROW_KEY_COUNT = 15;
constexpr std::array<std::string_view, 2> ENERGY_KEYS{"energy_ftlb", "energy_j"};

// The values of a row after its range, in the order of ROW_KEYS then ENERGY_KEYS; empty where
// a value does not exist.
std::array<std::optional<double>, ROW_KEY_COUNT + 2> row_values(const TrajectoryRow& row,
                                                                const CaseReport& report) {
  const ShooterColumns c = shooter_columns(row, report.record.physics, report.weight_gr);
  std::array<std::optional<double>, ROW_KEY_COUNT + 2> values{
      row.height_in,   c.height_cm,      c.height_moa,     c.height_mil,     row.deflection_in,
      c.deflection_cm, c.deflection_moa, c.deflection_mil, row.velocity_fps, c.velocity_mps,
      c.mach,          row.time_s,       row.vx_fps,       row.vy_fps,       row.vz_fps,
      c.energy_ftlb,   c.energy_j};
  // A derived value beyond the double range (the energy of a velocity near 1e154) has no
  // number to show: empty, as CSV and JSON can say.
  for (std::optional<double>& value : values) {
    if (value && !std::isfinite(*value)) value.reset();
  }
  return values;
}

// A range in the unit of the CSV column.
double range_in(double range, RangeUnit from, RangeUnit to) {
  if (from == to) return range;
  return from == RangeUnit::yards ? range * METERS_PER_YARD : range / METERS_PER_YARD;
}

std::string horizontal_key(RangeUnit unit) {
  return unit == RangeUnit::yards ? "horizontal_yd" : "horizontal_m";
}
constexpr std::string_view SPIN_DRIFT_KEY = "spin_drift_in";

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
    for (std::size_t k = 0; k < ROW_KEY_COUNT; ++k) {
      header += ',';
      header += ROW_KEYS[k];
    }
    if (energy_) {
      for (std::string_view key : ENERGY_KEYS) {
        header += ',';
        header += key;
      }
    }
    if (horizontal_) header += "," + horizontal_key(unit_);
    if (spin_drift_) {
      header += ',';
      header += SPIN_DRIFT_KEY;
    }
    header += "\r\n";
    return header;
  }
  std::string render(const CaseReport& report) const override {
    std::string out;
    std::string lead = std::to_string(report.number);
    lead += ',';
    append_csv_text(lead, report.record.projectile_id);
    lead += ',';
    const std::size_t count = energy_ ? ROW_KEY_COUNT + 2 : ROW_KEY_COUNT;
    const bool level_distance = report.effects.look_angle;
    const bool spin = report.record.physics.spin.twist_in != 0;
    for (const TrajectoryRow& row : report.rows) {
      out += lead;
      append_number(out, range_in(row.range_yd_or_m, report.record.physics.unit, unit_));
      const auto values = row_values(row, report);
      for (std::size_t k = 0; k < count; ++k) {
        out += ',';
        if (values[k]) append_number(out, *values[k]);
      }
      // Empty for a case without the effect.
      if (horizontal_) {
        out += ',';
        if (level_distance)
          append_number(out, range_in(row.horizontal_yd_or_m, report.record.physics.unit, unit_));
      }
      if (spin_drift_) {
        out += ',';
        if (spin) append_number(out, row.spin_drift_in);
      }
      out += "\r\n";
    }
    return out;
  }

 private:
  RangeUnit unit_;
  bool energy_;
  bool horizontal_;
  bool spin_drift_;
};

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

// One case as a JSON object on one line.
std::string case_object(const CaseReport& report) {
  const TrajectoryInputs& in = report.record.physics;
  std::string out = "{\"case\":";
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
  append_member(out, "velocity_fps",
                effects.powder ? effects.powder->velocity : in.muzzle_velocity_fps);
  append_member(out, "bc", in.ballistic_coefficient_lb_in2);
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
  if (report.field) {
    const StandardConditions& s = report.field->standard;
    const EnvironmentalConditions& f = report.field->field;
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
  if (report.error) {
    out += ',';
    append_key(out, "error");
    out += "{\"number\":";
    out += std::to_string(report.error->number());
    out += ",\"place\":";
    out += std::to_string(report.error->place_number());
    out += ",\"message\":";
    append_json_text(out, report.error->detail);
    out += "}}";
    return out;
  }
  const TrajectoryResult& result = report.result;
  append_member(out, "elevation_moa", result.elevation_moa);
  if (result.zeroing) {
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
  out += ",\"rows\":[";
  const std::string_view range = range_key(in.unit);
  const std::size_t count = report.weight_gr ? ROW_KEY_COUNT + 2 : ROW_KEY_COUNT;
  const std::string horizontal = horizontal_key(in.unit);
  bool first_row = true;
  for (const TrajectoryRow& row : report.rows) {
    if (!first_row) out += ',';
    first_row = false;
    out += '{';
    append_key(out, range);
    append_number(out, row.range_yd_or_m);
    const auto values = row_values(row, report);
    for (std::size_t k = 0; k < count; ++k) {
      out += ',';
      append_key(out, k < ROW_KEY_COUNT ? ROW_KEYS[k] : ENERGY_KEYS[k - ROW_KEY_COUNT]);
      if (values[k]) {
        append_number(out, *values[k]);
      } else {
        out += "null";
      }
    }
    if (report.effects.look_angle) append_member(out, horizontal, row.horizontal_yd_or_m);
    if (in.spin.twist_in != 0) append_member(out, SPIN_DRIFT_KEY, row.spin_drift_in);
    out += '}';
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

const std::vector<std::pair<std::string_view, FormatFactory>>& formats() {
  static const std::vector<std::pair<std::string_view, FormatFactory>> all{
      {"table", [](const FormatSettings&) { return std::make_unique<TableFormat>(); }},
      {"text", [](const FormatSettings& s) { return std::make_unique<TextFormat>(s.crlf); }},
      {"csv", [](const FormatSettings& s) { return std::make_unique<CsvFormat>(s); }},
      {"json", [](const FormatSettings&) { return std::make_unique<JsonFormat>(); }},
      {"jsonl", [](const FormatSettings&) { return std::make_unique<JsonLinesFormat>(); }},
      {"svg", make_svg_format},
      {"html", make_html_format},
      {"plot", make_plot_format},
  };
  return all;
}

const FormatFactory* find_format(std::string_view name) {
  for (const auto& [format_name, factory] : formats()) {
    if (format_name == name) return &factory;
  }
  return nullptr;
}

void append_number(std::string& out, double value) {
  std::array<char, 32> buffer;
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  (void)ec;  // 32 characters hold every double
  out.append(buffer.data(), end);
}

void append_csv_text(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_json_text(std::string& out, std::string_view text) {
  // Bytes that are not UTF-8 become U+FFFD rather than breaking the document.
  out += nlohmann::json(std::string(text))
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kv::rangecard
