#include "rangecard/formats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "console/output.hpp"
#include "kovalt/drag_table.hpp"
#include "rangecard/columns.hpp"
#include "rangecard/compute.hpp"
#include "trajectory/printer_copy.hpp"
#include "trajectory/trajectory_table.hpp"

namespace kv::rangecard {
namespace {

const DragTable& g1() {
  static const DragTable table = load_drag_table(KV_SOURCE_DIR "/data/KvG1.DAT");
  return table;
}

CaseReport computed(const TrajectoryInputs& inputs, std::optional<double> weight = {}) {
  ResolvedCase c;
  c.inputs = inputs;
  c.weight_gr = weight;
  return compute_case(1, c, g1(), false);
}

std::unique_ptr<OutputFormat> make(std::string_view name, FormatSettings settings = {}) {
  const FormatFactory* factory = find_format(name);
  EXPECT_NE(factory, nullptr) << name;
  return (*factory)(settings);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The printer copy of the dialogue stops storing rows at 101; the text format goes on in the
// same layout. Up to the last stored row both are the same bytes.
TEST(TextFormat, GoesOnWhereThePrinterCopyStops) {
  TrajectoryInputs in;
  in.print_interval = 5;
  in.max_range = 1000;  // 201 rows
  const CaseReport report = computed(in);
  ASSERT_EQ(report.rows.size(), 201u);
  const std::string text = make("text", {.crlf = true})->render(report);

  class Bytes : public Printer {
   public:
    void open() override {}
    void send(char byte) override { bytes += byte; }
    void close() override {}
    std::string bytes;
  } printer;
  RowStore store;
  for (const TrajectoryRow& row : report.rows)
    store.keep(row);
  CaseInputs shown = dialogue_inputs(report);
  {
    OutputChannel channel(printer);
    print_copy(channel, shown, g1(), store);
  }
  const std::size_t note = printer.bytes.find("LATER ROWS NOT STORED");
  ASSERT_NE(note, std::string::npos) << "the dialogue's copy did not stop";
  const std::string stored_part = printer.bytes.substr(0, printer.bytes.rfind('\n', note) + 1);
  EXPECT_EQ(text.substr(0, stored_part.size()), stored_part);
  EXPECT_EQ(text.find("LATER ROWS"), std::string::npos);
  // Every row follows in the row layout, and the copy ends with its three empty lines.
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_GE(lines.size(), 204u);
  EXPECT_EQ(lines[lines.size() - 4].substr(0, 6), "  1000");
  EXPECT_EQ(text.substr(text.size() - 6), "\r\n\r\n\r\n");
  // Without --crlf the same lines end with a line feed alone.
  const std::string plain = make("text")->render(report);
  EXPECT_EQ(plain.find('\r'), std::string::npos);
  EXPECT_EQ(lines_of(plain).size(), lines.size());
}

// Angles seen from the gun, against their definitions: a minute of angle at 100 yards is
// 3600 tan(1/60 degree) inches, a milliradian at 100 meters 100 tan(0.001) meters.
TEST(ShooterColumns, AnglesAndEnergyFromTheirDefinitions) {
  TrajectoryInputs yards;
  TrajectoryRow row;
  row.range = 100;
  row.height = 3600 * std::tan(std::numbers::pi / 10800);
  row.deflection = -3600 * std::tan(2 * std::numbers::pi / 10800);
  row.velocity = 2800;
  const ShooterColumns c = shooter_columns(row, yards, 150.0);
  EXPECT_NEAR(*c.height_moa, 1, 1e-12);
  EXPECT_NEAR(*c.deflection_moa, -2, 1e-9);
  EXPECT_NEAR(*c.height_mil, 1000 * std::numbers::pi / 10800, 1e-12);
  // The handloaders' rule: energy = grains x fps^2 / 450436 (2 x 32.174 x 7000).
  EXPECT_NEAR(*c.energy_ftlb, 150 * 2800.0 * 2800.0 / 450436, 0.01);
  EXPECT_NEAR(*c.energy_j / *c.energy_ftlb, 1.3558179483, 1e-9);
  EXPECT_DOUBLE_EQ(c.velocity_mps, 853.44);
  // Mach 1 is 1116.4 ft/s in the standard atmosphere at 59 F (49.19 x sqrt(518.67) ft/s).
  EXPECT_NEAR(c.mach, 2800 / (49.19 * std::sqrt(518.67)), 1e-6);

  TrajectoryInputs meters;
  meters.unit = RangeUnit::meters;
  TrajectoryRow metric;
  metric.range = 100;
  metric.height = 100 * std::tan(0.001) / 0.0254;
  EXPECT_NEAR(*shooter_columns(metric, meters, {}).height_mil, 1, 1e-12);
  EXPECT_FALSE(shooter_columns(metric, meters, {}).energy_ftlb);
  metric.range = 0;
  EXPECT_FALSE(shooter_columns(metric, meters, {}).height_moa);
}

// CSV and JSON rows are the engine's rows at full precision: every number reads back to the
// double the engine handed out.
TEST(MachineFormats, RowsReadBackToTheSameDoubles) {
  TrajectoryInputs in;
  in.cross_wind = -7;
  const CaseReport report = computed(in, 168.0);
  ASSERT_EQ(report.rows.size(), 11u);

  const std::string csv = make("csv", {.energy_columns = true})->render(report);
  const std::vector<std::string> lines = lines_of(csv);
  ASSERT_EQ(lines.size(), report.rows.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::vector<std::string> cells;
    std::string line = lines[k];
    ASSERT_EQ(line.back(), '\r');  // RFC 4180 line end
    line.pop_back();
    std::istringstream in_line(line);
    for (std::string cell; std::getline(in_line, cell, ',');)
      cells.push_back(cell);
    if (line.back() == ',') cells.emplace_back();
    ASSERT_EQ(cells.size(), 20u) << line;
    const TrajectoryRow& row = report.rows[k];
    EXPECT_EQ(cells[0], "1");
    EXPECT_EQ(cells[1], "NONE");
    const std::vector<std::pair<int, double>> checks{
        {2, row.range}, {3, row.height}, {7, row.deflection}, {11, row.velocity},
        {14, row.time}, {15, row.vx},    {16, row.vy},        {17, row.vz}};
    for (const auto& [column, value] : checks)
      EXPECT_EQ(std::strtod(cells[column].c_str(), nullptr), value) << k << ":" << column;
    EXPECT_EQ(cells[5].empty(), row.range == 0);
    EXPECT_EQ(cells[10].empty(), row.range == 0);
  }

  const nlohmann::json object = nlohmann::json::parse(make("jsonl")->render(report));
  EXPECT_EQ(object["case"], 1);
  EXPECT_EQ(object["elevation_moa"].get<double>(), report.result.elevation);
  EXPECT_EQ(object["trials"].size(), static_cast<std::size_t>(report.result.trial_count));
  EXPECT_EQ(object["bc"].get<double>(), static_cast<double>(0.4f));
  ASSERT_EQ(object["rows"].size(), report.rows.size());
  for (std::size_t k = 0; k < report.rows.size(); ++k) {
    const nlohmann::json& row = object["rows"][k];
    EXPECT_EQ(row["range_yd"].get<double>(), report.rows[k].range);
    EXPECT_EQ(row["height_in"].get<double>(), report.rows[k].height);
    EXPECT_EQ(row["vz_fps"].get<double>(), report.rows[k].vz);
    EXPECT_EQ(row["height_moa"].is_null(), k == 0);
    EXPECT_TRUE(row["energy_j"].is_number());
  }
}

TEST(MachineFormats, TextsAreQuotedAndFailuresKept) {
  TrajectoryInputs in;
  in.max_range = 50;
  in.match_range = 0;
  CaseReport report = computed(in);
  report.id = "7mm \"heavy\", 175";
  const std::string csv = make("csv")->render(report);
  EXPECT_EQ(csv.substr(0, csv.find(",0,")), "1,\"7mm \"\"heavy\"\", 175\"");
  EXPECT_EQ(make("csv")->begin().substr(0, 25), "case,id,range_yd,height_i");
  EXPECT_EQ(make("csv", {.csv_unit = RangeUnit::meters})->begin().substr(0, 19),
            "case,id,range_m,hei");

  TrajectoryInputs broken;
  broken.ballistic_coefficient = 1e-300;
  const CaseReport failed = computed(broken);
  ASSERT_TRUE(failed.error);
  const nlohmann::json object = nlohmann::json::parse(make("jsonl")->render(failed));
  EXPECT_EQ(object["error"]["number"], failed.error->code);
  EXPECT_EQ(object["error"]["place"], static_cast<int>(failed.error->place));
  EXPECT_FALSE(object.contains("rows"));

  // A JSON array of what `ordered` hands back is one valid document.
  auto json = make("json");
  std::string document = json->begin();
  for (int k = 0; k < 3; ++k) {
    CaseReport copy = report;
    document += json->ordered(std::move(copy), json->render(report));
  }
  document += json->finish();
  EXPECT_EQ(nlohmann::json::parse(document).size(), 3u);
  // An energy beyond the double range is empty (null), never "inf".
  const CaseReport heavy = computed(in, 1e308);
  const nlohmann::json heavy_object = nlohmann::json::parse(make("jsonl")->render(heavy));
  EXPECT_TRUE(heavy_object["rows"][1]["energy_ftlb"].is_null());
  EXPECT_EQ(make("csv", {.energy_columns = true})->render(heavy).find("inf"), std::string::npos);

  auto empty = make("json");
  EXPECT_EQ(nlohmann::json::parse(empty->begin() + empty->finish()).size(), 0u);
}

}  // namespace
}  // namespace kv::rangecard
