/*
 * Checks which columns a chosen set of output units gives, and that the CSV and JSON writers fill
 * them with correctly converted values. The first tests compare only column keys and their order.
 * The later ones send a case through the whole path, from option texts through resolve and
 * compute_case to a format's renderer, then parse the output and compare its numbers. The units
 * that inputs are read in and the units that results are written in are set separately, so a
 * metric test of the JSON has to set both.
 */
#include "rangecard/columns.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "kovalt/drag_table.hpp"
#include "rangecard/case_options.hpp"
#include "rangecard/compute.hpp"
#include "rangecard/formats.hpp"

namespace kv::rangecard {
namespace {

std::vector<std::string> keys(const std::vector<ShownColumn>& columns) {
  std::vector<std::string> out;
  for (const ShownColumn& column : columns)
    out.push_back(column.key);
  return out;
}

// Builds output units from option names and texts, as the options would. A name that matches no
// entry of unit_options() is passed over without an error, so a misspelt one would quietly test
// other units than intended. If output_units() returns its other alternative, std::get throws and
// the test fails.
OutputUnits units_of(std::initializer_list<std::pair<std::string_view, const char*>> given) {
  UnitTexts texts;
  for (const auto& [name, text] : given) {
    for (std::size_t k = 0; k < unit_options().size(); ++k) {
      if (unit_options()[k].name == name) texts[k] = text;
    }
  }
  return std::get<OutputUnits>(output_units(texts));
}

// Today's columns are the default, in today's order.
TEST(Columns, TodaysColumnsWithoutAUnitChosen) {
  EXPECT_EQ(keys(row_columns({})),
            (std::vector<std::string>{"height_in", "height_cm", "height_moa", "height_mil",
                                      "deflection_in", "deflection_cm", "deflection_moa",
                                      "deflection_mil", "velocity_fps", "velocity_mps", "mach",
                                      "time_s", "vx_fps", "vy_fps", "vz_fps"}));
  EXPECT_EQ(keys(energy_columns({})), (std::vector<std::string>{"energy_ftlb", "energy_j"}));
  EXPECT_EQ(spin_drift_column({}).key, "spin_drift_in");
  // Asking for imperial by name still gives the columns of both systems, the same as asking for
  // nothing.
  EXPECT_EQ(keys(row_columns(units_of({{"units", "imperial"}}))), keys(row_columns({})));
}

// With units chosen each quantity is in its own unit alone, the offsets also in MOA and mil.
TEST(Columns, OneUnitAQuantityOnceChosen) {
  const OutputUnits metric = units_of({{"units", "metric"}});
  EXPECT_EQ(keys(row_columns(metric)),
            (std::vector<std::string>{"height_cm", "height_moa", "height_mil", "deflection_cm",
                                      "deflection_moa", "deflection_mil", "velocity_mps", "mach",
                                      "time_s", "vx_mps", "vy_mps", "vz_mps"}));
  EXPECT_EQ(keys(energy_columns(metric)), (std::vector<std::string>{"energy_j"}));
  EXPECT_EQ(spin_drift_column(metric).key, "spin_drift_cm");

  const OutputUnits angles =
      units_of({{"height-unit", "clicks"}, {"deflection-unit", "mil"}, {"click", "1/4moa"}});
  // The chosen unit comes first, then MOA and mil, then the length. A unit is not repeated:
  // deflection in mil has MOA and inches after it, but no second mil column. Velocity, for which
  // nothing was chosen, is in feet per second alone.
  EXPECT_EQ(
      keys(row_columns(angles)),
      (std::vector<std::string>{"height_clicks", "height_moa", "height_mil", "height_in",
                                "deflection_mil", "deflection_moa", "deflection_in", "velocity_fps",
                                "mach", "time_s", "vx_fps", "vy_fps", "vz_fps"}));
  // Spin drift has a single column, and it takes the unit of the deflection, not that of the
  // height.
  EXPECT_EQ(spin_drift_column(angles).key, "spin_drift_mil");
}

// The table is read from disk on the first call and kept until the program ends, so the reference
// stays valid for every test.
const DragTable& g7() {
  static const DragTable table = load_drag_table(KV_SOURCE_DIR "/data/KvG7.DAT");
  return table;
}

// A failed EXPECT does not stop the function; texts that do not resolve then make std::get throw,
// which ends the test instead of computing a wrong case.
CaseReport computed(CaseTexts texts) {
  auto resolved = resolve(texts);
  EXPECT_TRUE(std::holds_alternative<ResolvedCase>(resolved));
  return compute_case(1, std::get<ResolvedCase>(resolved), g7(), false);
}

// Maps each line after the header to its cells by column name, so tests do not depend on column
// order. It splits at every comma and knows no quoting, so it suits only output whose cells hold
// no commas.
std::vector<std::map<std::string, std::string>> csv_rows(const std::string& text) {
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream in(text);
  std::vector<std::string> header;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::istringstream cells_in(line);
    for (std::string cell; std::getline(cells_in, cell, ',');)
      cells.push_back(cell);
    // getline yields nothing after a final comma: "1,2," would give two cells instead of three.
    // The empty last cell is added so that its column is present but empty rather than missing.
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    if (header.empty()) {
      header = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    // A line shorter than the header leaves its last columns out of the map, which the lookups in
    // the tests then notice.
    for (std::size_t k = 0; k < header.size() && k < cells.size(); ++k)
      row[header[k]] = cells[k];
    rows.push_back(row);
  }
  return rows;
}

// The same case in metric and imperial CSV: every metric column, read back through the
// definitions of its unit, is the imperial one to a part in 10^12.
TEST(Columns, MetricCsvReadsBackAsTheImperialOne) {
  CaseTexts texts;
  for (const auto& [key, text] : {std::pair{Key::meters, ""},
                                  {Key::velocity, "2710 fps"},
                                  {Key::bc, "0.3"},
                                  {Key::weight, "140 gr"},
                                  {Key::cross_wind, "7 mph"},
                                  {Key::sight_height, "1.8 in"},
                                  {Key::to, "900"},
                                  {Key::step, "100"},
                                  {Key::twist, "8 in"},
                                  {Key::diameter, "0.264 in"},
                                  {Key::length, "1.37in"},
                                  {Key::look_angle, "-5"}}) {
    texts[key] = Cell{text, {}};
  }
  const CaseReport report = computed(texts);
  ASSERT_FALSE(report.error);
  const auto render = [&](const OutputUnits& units) {
    FormatSettings settings;
    // Both renderings have their ranges in meters, so the range columns share a name and compare
    // with a factor of 1.
    settings.csv_unit = RangeUnit::meters;
    settings.energy_columns = settings.horizontal_column = settings.spin_drift_column = true;
    settings.units = units;
    auto csv = (*find_format("csv"))(settings);
    return csv->begin() + csv->render(report);
  };
  const auto imperial = csv_rows(render({}));
  const auto metric = csv_rows(render(units_of({{"units", "metric"}})));
  ASSERT_EQ(imperial.size(), metric.size());
  // Ranges from 0 to 900 in steps of 100 make ten rows, the one at 0 included.
  ASSERT_EQ(imperial.size(), 10u);
  // metric column, imperial column, what a metric value is in imperial units.
  const std::vector<std::tuple<std::string, std::string, double>> pairs = {
      {"range_m", "range_m", 1},
      {"height_cm", "height_in", 1 / 2.54},
      {"height_moa", "height_moa", 1},
      {"height_mil", "height_mil", 1},
      {"deflection_cm", "deflection_in", 1 / 2.54},
      {"velocity_mps", "velocity_fps", 1 / 0.3048},
      {"mach", "mach", 1},
      {"time_s", "time_s", 1},
      {"vx_mps", "vx_fps", 1 / 0.3048},
      {"vz_mps", "vz_fps", 1 / 0.3048},
      {"energy_j", "energy_ftlb", 1 / (0.3048 * 0.45359237 * 9.80665)},
      {"horizontal_m", "horizontal_m", 1},
      {"spin_drift_cm", "spin_drift_in", 1 / 2.54},
  };
  for (std::size_t k = 0; k < imperial.size(); ++k) {
    for (const auto& [metric_key, imperial_key, factor] : pairs) {
      SCOPED_TRACE(metric_key + " row " + std::to_string(k));
      ASSERT_TRUE(metric[k].contains(metric_key));
      const std::string& m = metric[k].at(metric_key);
      const std::string& i = imperial[k].at(imperial_key);
      // A value must be absent from both files or from neither. Without this check an empty cell
      // would be read as 0 and could pass for a real zero.
      ASSERT_EQ(m.empty(), i.empty());
      if (m.empty()) continue;
      // The factor is the inverse of the unit's definition: 304.8 m/s divided by 0.3048 is 1000
      // ft/s, and about 1.3558 J make one foot-pound.
      const double back = std::strtod(m.c_str(), nullptr) * factor;
      const double want = std::strtod(i.c_str(), nullptr);
      // The tolerance is relative, so it is 0 where the imperial value is 0: the metric one must
      // then be exactly 0 as well, and the comparison has to allow equality.
      EXPECT_LE(std::fabs(back - want), 1e-12 * std::fabs(want)) << back << " vs " << want;
    }
  }
}

// The JSON's inputs take their units in their names, as the rows do.
TEST(Columns, JsonInputsInTheirUnits) {
  CaseTexts texts;
  // This makes numbers without a unit metric: the velocity of 792 is in m/s and the weight of
  // 11.34 in grams.
  texts.units = UnitSystem::metric;
  for (const auto& [key, text] : {std::pair{Key::velocity, "792"},
                                  {Key::sight_height, "4"},
                                  {Key::cross_wind, "4"},
                                  {Key::weight, "11.34"},
                                  {Key::temperature, "20"},
                                  {Key::zero, "100"}}) {
    texts[key] = Cell{text, {}};
  }
  const CaseReport report = computed(texts);
  FormatSettings settings;
  settings.units = units_of({{"units", "metric"}});
  const nlohmann::json object =
      nlohmann::json::parse((*find_format("jsonl"))(settings)->render(report));
  EXPECT_EQ(object["unit"], "meters");
  // The velocity is held in ft/s, so it is converted on the way in and again on the way out; the
  // small tolerance allows for the rounding of both.
  EXPECT_NEAR(object["velocity_mps"].get<double>(), 792, 1e-12);
  EXPECT_NEAR(object["sight_height_cm"].get<double>(), 4, 1e-14);
  EXPECT_NEAR(object["cross_wind_mps"].get<double>(), 4, 1e-14);
  EXPECT_NEAR(object["weight_g"].get<double>(), 11.34, 1e-13);
  EXPECT_NEAR(object["temperature_c"].get<double>(), 20, 1e-13);
  EXPECT_EQ(object["zero_m"].get<double>(), 100);
  for (const char* imperial :
       {"velocity_fps", "sight_height_in", "cross_wind_mph", "weight_gr", "temperature_f"})
    EXPECT_FALSE(object.contains(imperial)) << imperial;
  // The object is const, so [] cannot add a missing entry as it would on a mutable one: the key
  // and the third row must exist.
  const nlohmann::json& row = object["rows"][2];
  EXPECT_TRUE(row.contains("height_cm"));
  EXPECT_TRUE(row.contains("energy_j"));
  EXPECT_FALSE(row.contains("height_in"));
  // Exact equality asks for two things: the height is converted by this one multiplication, and it
  // is written with enough digits to read back as the same double.
  EXPECT_EQ(row["height_cm"].get<double>(), report.rows[2].height_in * 2.54);
}

}  // namespace
}  // namespace kv::rangecard
