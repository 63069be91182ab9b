// The engine for JavaScript: a few C functions that take a request as JSON text and return
// the answer as JSON text, so the JavaScript side only converts and reports. Every value goes
// through rangecard's case layer: the same option table, the same check, the same formats.
// Nothing here knows the browser; the functions build and run natively as well.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "kovalt/error.hpp"
#include "kovalt/standard_drag_tables.hpp"
#include "rangecard/case_options.hpp"
#include "rangecard/columns.hpp"
#include "rangecard/compute.hpp"
#include "rangecard/field.hpp"
#include "rangecard/formats.hpp"
#include "rangecard/messages.hpp"
#include "rangecard/pictures.hpp"
#include "rangecard/row_values.hpp"

namespace kv::web {

namespace {

using nlohmann::json;
using namespace kv::rangecard;

// A request that is not what the JavaScript side sends: a fault of that side, not of a value.
struct BadRequest {
  std::string why;
};

json usage_json(const UsageError& error) {
  return {{"option", error.option},
          {"value", error.value},
          {"reason", error.reason},
          {"message", usage_message(error, "")}};
}

json error_json(const Error& error) {
  return {{"number", error.number()},
          {"place", error.place_number()},
          {"message", "error " + std::to_string(error.number()) + " at " +
                          std::to_string(error.place_number()) + ": " + error.detail},
          {"detail", error.detail}};
}

// The texts of one case: an object of option names (rangecard's, without dashes) and texts.
std::variant<CaseTexts, UsageError> texts_of(const json& options) {
  if (!options.is_object()) throw BadRequest{"a case is not an object"};
  CaseTexts texts;
  for (const auto& [name, value] : options.items()) {
    if (!value.is_string()) throw BadRequest{"the value of " + name + " is not a text"};
    const std::optional<Key> key = key_named(name);
    if (!key) return UsageError{name, value.get<std::string>(), "unknown key \"" + name + "\"", {}};
    texts[*key] = Cell{value.get<std::string>(), {}};
  }
  return texts;
}

FormatSettings settings_of(const json& request) {
  FormatSettings settings;
  if (const auto size = request.find("size"); size != request.end() && !size->is_null()) {
    const std::optional<ChartSize> parsed = parse_chart_size(size->get<std::string>());
    if (!parsed) {
      throw UsageError{"size",
                       size->get<std::string>(),
                       "not WIDTHxHEIGHT in whole pixels from " +
                           std::to_string(MIN_CHART_SIZE.width) + "x" +
                           std::to_string(MIN_CHART_SIZE.height) + " to " +
                           std::to_string(MAX_CHART_SIDE) + "x" + std::to_string(MAX_CHART_SIDE),
                       {}};
    }
    settings.chart_size = *parsed;
  }
  return settings;
}

// One case as the runner takes it: computed, rendered (a report the format cannot show fails
// as a computation), and rendered again as a failure where the format writes failures.
struct Rendered {
  CaseReport report;
  std::string text;
};

Rendered render(CaseReport&& report, const OutputFormat& format) {
  Rendered out{std::move(report), {}};
  if (!out.report.error) {
    try {
      out.text = format.render(out.report);
    } catch (const Error& error) {
      out.report.error = error;
      out.report.rows.clear();
      out.report.states.clear();
    }
  }
  if (out.report.error && format.writes_failures()) out.text = format.render(out.report);
  return out;
}

// {"cases": [{name: text}...], "format": "json"|"svg"|"html", "size": "WxH", "first": N}:
// each case computed as case N, N+1, ...; for json each case's own document, as rangecard
// writes it for that case alone, for the pictures one document of every case.
json run(const json& request) {
  const std::string format_name = request.value("format", "json");
  const FormatFactory* factory = find_format(format_name);
  if (factory == nullptr ||
      (format_name != "json" && format_name != "svg" && format_name != "html"))
    throw BadRequest{"format " + format_name + ": json, svg or html"};
  const auto cases = request.find("cases");
  if (cases == request.end() || !cases->is_array()) throw BadRequest{"no cases"};
  const int first = request.value("first", 1);
  FormatSettings settings;
  try {
    settings = settings_of(request);
  } catch (const UsageError& error) {
    return {{"usage", usage_json(error)}};
  }

  DragLibrary library(DragLibrary::BuiltIn{});
  const bool whole_run = format_name != "json";
  std::unique_ptr<OutputFormat> picture = whole_run ? (*factory)(settings) : nullptr;
  std::string output = whole_run ? picture->begin() : std::string();
  json answers = json::array();
  int number = first;
  for (const json& options : *cases) {
    json answer = json::object();
    auto texts = texts_of(options);
    if (auto* error = std::get_if<UsageError>(&texts)) {
      answer["usage"] = usage_json(*error);
      answers.push_back(std::move(answer));
      ++number;
      continue;
    }
    std::unique_ptr<OutputFormat> own = whole_run ? nullptr : (*factory)(settings);
    OutputFormat& format = whole_run ? *picture : *own;
    auto computed =
        compute_texts(number, std::get<CaseTexts>(texts), library, format.wants_states());
    if (auto* error = std::get_if<UsageError>(&computed)) {
      answer["usage"] = usage_json(*error);
      answers.push_back(std::move(answer));
      ++number;
      continue;
    }
    Rendered rendered = render(std::move(std::get<CaseReport>(computed)), format);
    const CaseReport& report = rendered.report;
    if (report.stability_factor && *report.stability_factor < 1)
      answer["warning"] = unstable_message(report, 0, "");
    if (report.error) answer["error"] = error_json(*report.error);
    if (whole_run) {
      output += format.ordered(std::move(rendered.report), std::move(rendered.text));
    } else {
      std::string document = format.begin();
      document += format.ordered(std::move(rendered.report), std::move(rendered.text));
      document += format.finish();
      answer["json"] = std::move(document);
    }
    answers.push_back(std::move(answer));
    ++number;
  }
  json response = {{"cases", std::move(answers)}};
  if (whole_run) response["output"] = output + picture->finish();
  return response;
}

// The rows as numbers, for a caller that wants no text: the columns of rangecard's JSON rows,
// in their order, and for each row its values (NaN where JSON has null). A test holds them to
// the JSON rows, so a column added there is missed here loudly.
struct RowTable {
  std::vector<std::string> columns;
  std::vector<double> values;
};

RowTable row_table(const CaseReport& report) {
  const RowValues layout = RowValues::of(report);
  RowTable table;
  table.columns = layout.names();
  table.values.resize(report.rows.size() * layout.width());
  double* out = table.values.data();
  for (const TrajectoryRow& row : report.rows)
    out = layout.fill(out, report, row);
  return table;
}

// {"options": {name: text}, "number": N}: one case computed, its results and the address of
// its rows as doubles (for kv_free), with no text made of them. A failure is answered as
// kv_run answers it, with the case's JSON.
json compute(const json& request) {
  const auto options = request.find("options");
  if (options == request.end()) throw BadRequest{"no options"};
  const int number = request.value("number", 1);
  auto texts = texts_of(*options);
  if (auto* error = std::get_if<UsageError>(&texts)) return {{"usage", usage_json(*error)}};
  DragLibrary library(DragLibrary::BuiltIn{});
  auto computed = compute_texts(number, std::get<CaseTexts>(texts), library, false);
  if (auto* error = std::get_if<UsageError>(&computed)) return {{"usage", usage_json(*error)}};
  const CaseReport& report = std::get<CaseReport>(computed);
  if (report.error) return run({{"cases", {*options}}, {"first", number}});
  const RowTable rows = row_table(report);
  double* buffer = static_cast<double*>(
      std::malloc(std::max<std::size_t>(1, rows.values.size()) * sizeof(double)));
  if (buffer == nullptr) throw std::bad_alloc();
  std::copy(rows.values.begin(), rows.values.end(), buffer);
  json trials = json::array();
  for (const MatchTrial& trial : report.result.recorded_trials())
    trials.push_back({{"elevation_moa", trial.elevation_moa}, {"height_ft", trial.height_ft}});
  const TrajectoryInputs& in = report.record.physics;
  json answer = {{"elevation_moa", report.result.elevation_moa},
                 {"trials", std::move(trials)},
                 {"density_ratio", in.density_ratio},
                 {"unit", in.unit == RangeUnit::yards ? "yards" : "meters"},
                 {"id", report.record.projectile_id},
                 {"drag", report.record.drag_type},
                 {"zero", in.match_range_yd_or_m},
                 {"columns", rows.columns},
                 {"rows", report.rows.size()},
                 {"buffer", reinterpret_cast<std::uintptr_t>(buffer)}};
  if (report.result.zeroing) answer["matched"] = report.result.matched;
  if (report.stability_factor) answer["stability_factor"] = *report.stability_factor;
  if (report.stability_factor && *report.stability_factor < 1)
    answer["warning"] = unstable_message(report, 0, "");
  return answer;
}

// {name: text} of field conditions: the density ratio as `atmosphere` works it out, and the
// conditions with every derived value filled in.
json air_density(const json& request) {
  auto texts = texts_of(request);
  if (auto* error = std::get_if<UsageError>(&texts)) return {{"usage", usage_json(*error)}};
  CaseTexts& case_texts = std::get<CaseTexts>(texts);
  for (std::size_t k = 0; k < KEY_COUNT; ++k) {
    const auto key = static_cast<Key>(k);
    if (!case_texts.cells[k] || (key >= Key::altitude && key <= Key::standard_humidity)) continue;
    return {{"usage", usage_json(UsageError{std::string(spec_of(key).name),
                                            case_texts.cells[k]->text,
                                            "not a field condition",
                                            {}})}};
  }
  // Field conditions all left at their defaults are field conditions still.
  if (!case_texts[Key::altitude]) case_texts[Key::altitude] = Cell{"0", {}};
  auto resolved = resolve(case_texts);
  if (auto* error = std::get_if<UsageError>(&resolved)) return {{"usage", usage_json(*error)}};
  ResolvedCase& conditions = std::get<ResolvedCase>(resolved);
  try {
    const float ratio = field_density_ratio(
        *conditions.field, conditions.field_temperature_given, conditions.sea_level_pressure_given,
        conditions.station_pressure_given, conditions.humidity_given);
    const EnvironmentalConditions& f = conditions.field->field;
    const StandardConditions& s = conditions.field->standard;
    return {{"ratio", static_cast<double>(ratio)},
            {"altitude_ft", f.altitude_ft},
            {"field_temperature_f", f.field_temperature_f},
            {"sea_level_pressure_inhg", f.sea_level_pressure_inhg},
            {"station_pressure_inhg", f.absolute_pressure_inhg},
            {"humidity_pct", f.field_humidity_pct},
            {"standard_temperature_f", s.standard_temperature_f},
            {"standard_pressure_inhg", s.standard_pressure_inhg},
            {"standard_humidity_pct", s.standard_humidity_pct}};
  } catch (const Error& error) {
    return {{"error", error_json(error)}};
  }
}

// The part of the form an option belongs to, as rangecard's help groups it.
std::string_view group_name(Key key) {
  if (is_drag_curve_key(key)) return "drag";
  if (is_zero_day_key(key)) return "zero";
  if (is_whole_shot_key(key)) return "shot";
  if (is_effect_key(key)) return "effect";
  if (is_field_key(key)) return "field";
  return "case";
}

json option_table() {
  json drag_types = json::array();
  for (const DragFunction function : STANDARD_DRAG_FUNCTIONS)
    drag_types.push_back(drag_function_name(function));
  json out = json::array();
  for (const KeySpec& entry : key_specs()) {
    out.push_back({{"name", entry.name},
                   {"flag", entry.flag},
                   {"value", entry.value_name},
                   {"help", entry.help},
                   {"field", is_field_key(entry.key)},
                   {"effect", is_effect_key(entry.key)},
                   {"group", group_name(entry.key)}});
  }
  return {{"options", std::move(out)}, {"drag_types", std::move(drag_types)}};
}

// The answer as a C string the caller frees with kv_free. Numbers are written as the shortest
// text that reads back to the same double, so JavaScript gets the very bits.
char* answer(const json& value) {
  const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

template <typename Handler>
char* handle(const char* request, Handler handler) {
  try {
    return answer(handler(json::parse(request)));
  } catch (const json::exception& error) {
    return answer({{"bad_request", error.what()}});
  } catch (const BadRequest& error) {
    return answer({{"bad_request", error.why}});
  } catch (const std::exception& error) {
    return answer({{"bad_request", error.what()}});
  }
}

}  // namespace

}  // namespace kv::web

// The C interface. Each returns a string allocated with malloc, for kv_free.
extern "C" {

char* kv_options() {
  return kv::web::answer(kv::web::option_table());
}

char* kv_run(const char* request) {
  return kv::web::handle(request, kv::web::run);
}

char* kv_compute(const char* request) {
  return kv::web::handle(request, kv::web::compute);
}

char* kv_air_density(const char* request) {
  return kv::web::handle(request, kv::web::air_density);
}

void kv_free(char* text) {
  std::free(text);
}
}
