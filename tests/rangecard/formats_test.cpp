#include "rangecard/formats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/output/output_channel.hpp"
#include "kovalt/drag_table.hpp"
#include "rangecard/case_options.hpp"
#include "rangecard/columns.hpp"
#include "rangecard/compute.hpp"
#include "rangecard/computed_case.hpp"
#include "report/printer_copy.hpp"
#include "report/trajectory_rows.hpp"

namespace kv::rangecard {
namespace {

using testing::lines_of;

const DragTable& g1() {
  static const DragTable table = load_drag_table(KV_SOURCE_DIR "/data/KvG1.DAT");
  return table;
}

// A case from option texts, resolved as the command line resolves it.
CaseReport computed_from(std::initializer_list<std::pair<Key, const char*>> cells) {
  CaseTexts texts;
  for (const auto& [key, text] : cells)
    texts[key] = Cell{text, {}};
  auto resolved = resolve(texts);
  if (auto* error = std::get_if<UsageError>(&resolved)) {
    ADD_FAILURE() << error->option << ": " << error->reason;
    return {};
  }
  return compute_case(1, std::get<ResolvedCase>(resolved), g1(), false);
}

std::set<std::string> keys_of(const nlohmann::json& object) {
  std::set<std::string> keys;
  for (const auto& item : object.items())
    keys.insert(item.key());
  return keys;
}

CaseReport computed(const TrajectoryInputs& inputs, std::optional<double> weight = {}) {
  ResolvedCase c;
  c.record.physics = inputs;
  c.weight_gr = weight;
  return compute_case(1, c, g1(), false);
}

std::unique_ptr<OutputFormat> make(std::string_view name, FormatSettings settings = {}) {
  const FormatFactory* factory = find_format(name);
  EXPECT_NE(factory, nullptr) << name;
  return (*factory)(settings);
}

// The printer copy of the dialogue stops storing rows at 101; the text format goes on in the
// same layout. Up to the last stored row both are the same bytes.
TEST(TextFormat, GoesOnWhereThePrinterCopyStops) {
  TrajectoryInputs in = start_up_case();
  in.print_interval_yd_or_m = 5;
  in.max_range_yd_or_m = 1000;  // 201 rows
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
  CaseInputs shown = report.record;
  shown.temperature_shown = shown_temperature(shown.physics.temperature_f);
  {
    OutputChannel channel(printer);
    print_copy(channel, shown, report.result.elevation_moa, g1(), store);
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
  TrajectoryInputs yards = start_up_case();
  TrajectoryRow row;
  row.range_yd_or_m = 100;
  row.height_in = 3600 * std::tan(std::numbers::pi / 10800);
  row.deflection_in = -3600 * std::tan(2 * std::numbers::pi / 10800);
  row.velocity_fps = 2800;
  const ShooterColumns c = shooter_columns(row, yards, 150.0);
  EXPECT_NEAR(*c.height_moa, 1, 1e-12);
  EXPECT_NEAR(*c.deflection_moa, -2, 1e-9);
  EXPECT_NEAR(*c.height_mil, 1000 * std::numbers::pi / 10800, 1e-12);
  // The handloaders' rule: energy = grains x fps^2 / 450436 (2 x 32.174 x 7000).
  EXPECT_NEAR(*c.energy_ftlb, 150 * 2800.0 * 2800.0 / 450436, 0.01);
  EXPECT_NEAR(*c.energy_j / *c.energy_ftlb, 1.3558179483, 1e-9);
  EXPECT_DOUBLE_EQ(c.velocity_mps, 853.44);
  // Mach 1 is 1120.27 ft/s in the standard atmosphere at 59 F (49.19 x sqrt(518.67) ft/s).
  EXPECT_NEAR(c.mach, 2800 / (49.19 * std::sqrt(518.67)), 1e-6);

  TrajectoryInputs meters = start_up_case();
  meters.unit = RangeUnit::meters;
  TrajectoryRow metric;
  metric.range_yd_or_m = 100;
  metric.height_in = 100 * std::tan(0.001) / 0.0254;
  EXPECT_NEAR(*shooter_columns(metric, meters, {}).height_mil, 1, 1e-12);
  EXPECT_FALSE(shooter_columns(metric, meters, {}).energy_ftlb);
  metric.range_yd_or_m = 0;
  EXPECT_FALSE(shooter_columns(metric, meters, {}).height_moa);
}

// CSV and JSON rows are the engine's rows at full precision: every number reads back to the
// double the engine handed out.
TEST(MachineFormats, RowsReadBackToTheSameDoubles) {
  TrajectoryInputs in = start_up_case();
  in.cross_wind_mph = -7;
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
        {2, row.range_yd_or_m}, {3, row.height_in}, {7, row.deflection_in}, {11, row.velocity_fps},
        {14, row.time_s},       {15, row.vx_fps},   {16, row.vy_fps},       {17, row.vz_fps}};
    for (const auto& [column, value] : checks)
      EXPECT_EQ(std::strtod(cells[column].c_str(), nullptr), value) << k << ":" << column;
    EXPECT_EQ(cells[5].empty(), row.range_yd_or_m == 0);
    EXPECT_EQ(cells[10].empty(), row.range_yd_or_m == 0);
  }

  const nlohmann::json object = nlohmann::json::parse(make("jsonl")->render(report));
  EXPECT_EQ(object["case"], 1);
  EXPECT_EQ(object["elevation_moa"].get<double>(), report.result.elevation_moa);
  EXPECT_EQ(object["trials"].size(), static_cast<std::size_t>(report.result.trial_count));
  EXPECT_EQ(object["bc"].get<double>(), static_cast<double>(0.4f));
  ASSERT_EQ(object["rows"].size(), report.rows.size());
  for (std::size_t k = 0; k < report.rows.size(); ++k) {
    const nlohmann::json& row = object["rows"][k];
    EXPECT_EQ(row["range_yd"].get<double>(), report.rows[k].range_yd_or_m);
    EXPECT_EQ(row["height_in"].get<double>(), report.rows[k].height_in);
    EXPECT_EQ(row["vz_fps"].get<double>(), report.rows[k].vz_fps);
    EXPECT_EQ(row["height_moa"].is_null(), k == 0);
    EXPECT_TRUE(row["energy_j"].is_number());
  }
}

TEST(MachineFormats, TextsAreQuotedAndFailuresKept) {
  TrajectoryInputs in;
  in.max_range_yd_or_m = 50;
  CaseReport report = computed(in);
  report.record.projectile_id = "7mm \"heavy\", 175";
  const std::string csv = make("csv")->render(report);
  EXPECT_EQ(csv.substr(0, csv.find(",0,")), "1,\"7mm \"\"heavy\"\", 175\"");
  EXPECT_EQ(make("csv")->begin().substr(0, 25), "case,id,range_yd,height_i");
  EXPECT_EQ(make("csv", {.csv_unit = RangeUnit::meters})->begin().substr(0, 19),
            "case,id,range_m,hei");

  TrajectoryInputs broken = start_up_case();
  broken.ballistic_coefficient_lb_in2 = 1e-300;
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

// The Mach number is taken in the air where the bullet is, which for a look angle is not the
// height across the line of sight.
TEST(ShooterColumns, MachAtTheAirHeight) {
  TrajectoryInputs in = start_up_case();
  TrajectoryRow row;
  row.range_yd_or_m = 500;
  row.velocity_fps = 2000;
  const double sea_level = shooter_columns(row, in, {}).mach;
  EXPECT_NEAR(sea_level, 2000 / (49.19 * std::sqrt(518.67)), 1e-6);
  row.height_in = -1000 * 12;  // far below the line of sight, still in the air of the sight
  EXPECT_EQ(shooter_columns(row, in, {}).mach, sea_level);
  row.air_height_ft = 1000;  // up a hill: colder air, a slower sound, a higher Mach number
  EXPECT_GT(shooter_columns(row, in, {}).mach, sea_level);
}

// Each effect adds its own keys to the case and the rows, and nothing else; without them the
// object has exactly the keys it always had.
TEST(MachineFormats, EffectKeysExactlyWhenGiven) {
  const CaseReport plain = computed_from({{Key::weight, "168"}});
  const nlohmann::json base = nlohmann::json::parse(make("jsonl")->render(plain));
  const std::set<std::string> case_keys = keys_of(base);
  const std::set<std::string> row_keys = keys_of(base["rows"][1]);
  EXPECT_EQ(case_keys.count("look_angle_deg") + row_keys.count("horizontal_yd") +
                row_keys.count("spin_drift_in"),
            0u);

  struct Effect {
    std::initializer_list<std::pair<Key, const char*>> cells;
    std::set<std::string> case_added;
    std::set<std::string> row_added;
  };
  const Effect effects[] = {
      {{{Key::look_angle, "0"}}, {"look_angle_deg"}, {"horizontal_yd"}},
      {{{Key::look_angle, "5"}, {Key::meters, ""}}, {"look_angle_deg"}, {"horizontal_m"}},
      {{{Key::cant, "10"}}, {"cant_deg"}, {}},
      {{{Key::latitude, "45"}, {Key::azimuth, "90"}}, {"latitude_deg", "azimuth_deg"}, {}},
      {{{Key::twist, "10"}, {Key::diameter, "0.308"}, {Key::length, "1.2"}},
       {"twist_in", "diameter_in", "length_in", "stability_factor", "aerodynamic_jump_moa"},
       {"spin_drift_in", "jump_moa"}},
      {{{Key::powder_sensitivity, "1.5"}},
       {"powder_temperature_f", "velocity_temperature_f", "powder_sensitivity_fps_per_f",
        "muzzle_velocity_fps"},
       {}},
      {{{Key::wind, "0:5mph@3oclock, 300:8mph@2:30"}}, {"wind"}, {}},
      {{{Key::vertical_wind, "-3"}}, {"vertical_wind_mph"}, {}},
      {{{Key::zero_temperature, "20"}}, {"zero_day"}, {}},
      {{{Key::zero_look_angle, "0"}}, {"zero_day"}, {}},
      {{{Key::marks, ""}}, {"marks", "subsonic"}, {}},
      {{{Key::energy_floor, "2000"}}, {"marks", "subsonic"}, {}},
      {{{Key::point_blank, "8in"}}, {"point_blank"}, {}},
      {{{Key::danger_space, "1m"}, {Key::at, "300"}}, {"danger_space"}, {}},
      {{{Key::target_speed, "5mph left"}},
       {"target_speed_mph"},
       {"lead_in", "lead_cm", "lead_moa", "lead_mil"}},
  };
  for (const Effect& effect : effects) {
    std::vector<std::pair<Key, const char*>> cells(effect.cells);
    cells.emplace_back(Key::weight, "168");
    CaseTexts texts;
    for (const auto& [key, text] : cells)
      texts[key] = Cell{text, {}};
    auto resolved = resolve(texts);
    ASSERT_TRUE(std::holds_alternative<ResolvedCase>(resolved));
    const CaseReport report = compute_case(1, std::get<ResolvedCase>(resolved), g1(), false);
    ASSERT_FALSE(report.error);
    const nlohmann::json object = nlohmann::json::parse(make("jsonl")->render(report));
    std::set<std::string> want = case_keys;
    want.insert(effect.case_added.begin(), effect.case_added.end());
    if (object["unit"] == "meters") {
      for (const char* yards : {"step_yd", "to_yd", "zero_yd"})
        want.erase(yards);
      want.insert({"step_m", "to_m", "zero_m"});
    }
    EXPECT_EQ(keys_of(object), want) << *effect.case_added.begin();
    std::set<std::string> want_row = row_keys;
    if (object["unit"] == "meters") {
      want_row.erase("range_yd");
      want_row.insert("range_m");
    }
    want_row.insert(effect.row_added.begin(), effect.row_added.end());
    for (const nlohmann::json& row : object["rows"])
      EXPECT_EQ(keys_of(row), want_row) << *effect.case_added.begin();
  }
}

// The case says the velocity as given and the one fired; the spin drift is in the deflection.
TEST(MachineFormats, EffectValuesAsTheEngineHandsThemOut) {
  const CaseReport warm = computed_from({{Key::powder_sensitivity, "1.5"},
                                         {Key::powder_temperature, "99"},
                                         {Key::velocity_temperature, "59"}});
  const nlohmann::json object = nlohmann::json::parse(make("jsonl")->render(warm));
  EXPECT_EQ(object["velocity_fps"], 2800);
  EXPECT_EQ(object["muzzle_velocity_fps"], 2860);  // 2800 + 1.5 x 40
  EXPECT_EQ(object["powder_temperature_f"], 99);
  EXPECT_EQ(object["rows"][0]["velocity_fps"], 2860);

  const CaseReport spun = computed_from({{Key::twist, "-10"},
                                         {Key::diameter, "0.308"},
                                         {Key::length, "1.2"},
                                         {Key::weight, "168"},
                                         {Key::look_angle, "20"}});
  ASSERT_TRUE(spun.stability_factor);
  EXPECT_EQ(*spun.stability_factor, spun.result.stability_factor);
  const nlohmann::json spun_object = nlohmann::json::parse(make("jsonl")->render(spun));
  EXPECT_EQ(spun_object["stability_factor"].get<double>(), *spun.stability_factor);
  EXPECT_EQ(spun_object["twist_in"], -10);
  const nlohmann::json& last = spun_object["rows"].back();
  EXPECT_LT(last["spin_drift_in"].get<double>(), 0);  // a left-hand twist drifts left
  EXPECT_EQ(last["spin_drift_in"].get<double>(), spun.rows.back().spin_drift_in);
  EXPECT_EQ(last["deflection_in"].get<double>(), spun.rows.back().deflection_in);
  EXPECT_EQ(last["horizontal_yd"].get<double>(), spun.rows.back().horizontal_yd_or_m);
  // Uphill the distance over level ground is the shorter one: about cos 20 of the range.
  EXPECT_NEAR(last["horizontal_yd"].get<double>() / last["range_yd"].get<double>(),
              std::cos(20 * std::numbers::pi / 180), 1e-3);
}

// The CSV's effect columns come last, in the CSV's range unit, empty for a case without the
// effect.
TEST(MachineFormats, CsvEffectColumnsLastAndEmptyWithoutTheEffect) {
  auto csv =
      make("csv", {.energy_columns = true, .horizontal_column = true, .spin_drift_column = true});
  const std::string header = csv->begin();
  EXPECT_EQ(header.substr(header.find(",energy_j")),
            ",energy_j,horizontal_yd,spin_drift_in,jump_moa\r\n");
  const CaseReport level = computed_from({{Key::weight, "150"}});
  const std::string level_rows = csv->render(level);
  const std::string first = level_rows.substr(0, level_rows.find('\r'));
  EXPECT_EQ(first.substr(first.size() - 3), ",,,");

  const CaseReport uphill = computed_from(
      {{Key::meters, ""}, {Key::look_angle, "10"}, {Key::to, "300"}, {Key::step, "100"}});
  const std::string rows = csv->render(uphill);
  std::vector<std::string> lines = lines_of(rows);
  ASSERT_EQ(lines.size(), uphill.rows.size());
  const std::string& line = lines.back();
  const std::string cells = line.substr(0, line.size() - 1);  // the CR
  EXPECT_EQ(cells.substr(cells.size() - 2), ",,");            // no spin drift, no jump
  const std::string horizontal = cells.substr(0, cells.size() - 2);
  const double yards = std::strtod(horizontal.substr(horizontal.rfind(',') + 1).c_str(), nullptr);
  EXPECT_EQ(yards, uphill.rows.back().horizontal_yd_or_m / 0.9144);

  // Without the settings the line is what it always was.
  EXPECT_EQ(make("csv")->begin().find("horizontal"), std::string::npos);
  EXPECT_EQ(lines_of(make("csv")->render(uphill)).back().find(",,"), std::string::npos);
}

// A look angle and a cant of 0 are the level shot: the same rows to the bit, with the
// distance over level ground beside them, equal to the range.
TEST(MachineFormats, ZeroLookAngleAndCantAreTheLevelShot) {
  const CaseReport level = computed_from({{Key::cross_wind, "-7"}, {Key::to, "1000"}});
  const CaseReport zero = computed_from(
      {{Key::cross_wind, "-7"}, {Key::to, "1000"}, {Key::look_angle, "0"}, {Key::cant, "0"}});
  nlohmann::json a = nlohmann::json::parse(make("jsonl")->render(level));
  nlohmann::json b = nlohmann::json::parse(make("jsonl")->render(zero));
  ASSERT_EQ(a["rows"].size(), b["rows"].size());
  for (std::size_t k = 0; k < a["rows"].size(); ++k) {
    nlohmann::json& row = b["rows"][k];
    EXPECT_EQ(row["horizontal_yd"], row["range_yd"]);
    row.erase("horizontal_yd");
  }
  EXPECT_EQ(b["look_angle_deg"], 0);
  EXPECT_EQ(b["cant_deg"], 0);
  b.erase("look_angle_deg");
  b.erase("cant_deg");
  EXPECT_EQ(a.dump(), b.dump());
}

// What each format makes of one case, the states kept for the pictures.
std::string written(std::string_view name, const CaseReport& report, FormatSettings settings = {}) {
  auto format = make(name, settings);
  std::string out = format->begin();
  out += format->ordered(CaseReport(report), format->render(report));
  return out + format->finish();
}

// An id (or a drag file's path) with terminal escapes in it: the formats read on a terminal
// show each control character as '?' (the C1 byte too, which would be the 8-bit CSI), the
// machine formats keep it as their rules say.
TEST(Formats, ControlCharactersNeverReachATerminal) {
  ResolvedCase c;
  c.record.physics = start_up_case();
  c.record.projectile_id =
      "a\x1b]0;pwn\x07"
      "b\x9b";
  c.record.drag_type = "G1\x1b[2J";
  const CaseReport report = compute_case(1, c, g1(), true);
  ASSERT_FALSE(report.error);
  const auto controls = [](const std::string& text) {
    return std::count_if(text.begin(), text.end(), [](char ch) {
      const auto b = static_cast<unsigned char>(ch);
      return (b < 0x20 && b != '\n') || b == 0x7F;
    });
  };
  for (const auto& [name, settings] : std::vector<std::pair<std::string, FormatSettings>>{
           {"table", {}}, {"text", {}}, {"plot", {}}, {"plot", {.ascii = true}}}) {
    const std::string out = written(name, report, settings);
    EXPECT_EQ(controls(out), 0) << name << "\n" << out;
    EXPECT_NE(out.find("a?]0;pwn?b?"), std::string::npos) << name << "\n" << out;
  }
  // The printer copy keeps its CR LF, and only them.
  const std::string crlf = written("text", report, {.crlf = true});
  EXPECT_EQ(controls(crlf), std::count(crlf.begin(), crlf.end(), '\r'));
  EXPECT_NE(crlf.find("DRAG FUNCTION:  G1?[2J\r\n"), std::string::npos);

  const nlohmann::json object = nlohmann::json::parse(written("jsonl", report));
  EXPECT_EQ(object["drag"], "G1\x1b[2J");
  // The stray byte is no UTF-8: U+FFFD, as for any such byte.
  EXPECT_NE(written("jsonl", report)
                .find(R"("a\u001b]0;pwn\u0007b)"
                      "\xEF\xBF\xBD\""),
            std::string::npos);
  const std::string csv = written("csv", report);
  EXPECT_NE(csv.find("\r\n1,a\x1b]0;pwn\x07"
                     "b\x9b,0,"),
            std::string::npos)
      << csv;
}

}  // namespace
}  // namespace kv::rangecard

namespace kv::rangecard {
namespace {

std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = line.find(',', begin);
    cells.push_back(line.substr(begin, end - begin));
    if (end == std::string::npos) return cells;
    begin = end + 1;
  }
}

CaseReport whole_shot(std::initializer_list<std::pair<Key, const char*>> cells) {
  CaseTexts texts;
  for (const auto& [key, text] : cells)
    texts[key] = Cell{text, {}};
  auto resolved = resolve(texts);
  if (auto* error = std::get_if<UsageError>(&resolved)) {
    ADD_FAILURE() << error->option << ": " << error->reason;
    return {};
  }
  static const DragTable g1_table = load_drag_table(KV_SOURCE_DIR "/data/KvG1.DAT");
  return compute_case(1, std::get<ResolvedCase>(resolved), g1_table, false);
}

// With --marks the CSV has a last column, mark: each mark a row of its own among the table's,
// in the order of range, with every column of its state; the table's rows have it empty.
TEST(WholeShotFormats, CsvMarksAreRowsOfTheirOwnInTheOrderOfRange) {
  const CaseReport marked = whole_shot({{Key::marks, ""}, {Key::to, "1500"}, {Key::step, "100"}});
  ASSERT_TRUE(marked.marks);
  auto csv = make("csv", {.mark_column = true});
  const std::string header = csv->begin();
  EXPECT_EQ(header.substr(header.rfind(',')), ",mark\r\n");
  const std::vector<std::string> lines = lines_of(csv->render(marked));
  ASSERT_EQ(lines.size(), marked.rows.size() + marked.marks->size());
  double before = -1;
  std::size_t named = 0;
  for (const std::string& line : lines) {
    const std::vector<std::string> cells = cells_of(line.substr(0, line.size() - 1));
    const double range = std::strtod(cells[2].c_str(), nullptr);
    EXPECT_GE(range, before);
    before = range;
    const std::string& mark = cells.back();
    if (mark.empty()) continue;
    const Mark& m = (*marked.marks)[named++];
    EXPECT_EQ(mark, mark_name(m.kind));
    EXPECT_EQ(range, m.row.range_yd_or_m);
    EXPECT_EQ(std::strtod(cells[3].c_str(), nullptr), m.row.height_in);
  }
  EXPECT_EQ(named, marked.marks->size());
  for (const char* kind : {"zero_up", "apex", "zero_down", "mach_1_2", "mach_1"})
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                              return l.substr(l.rfind(',') + 1) == std::string(kind) + "\r";
                            }),
              1)
        << kind;
  // A case without marks under the same header: every mark cell empty, the rest its lines.
  const CaseReport plain = whole_shot({{Key::to, "1500"}, {Key::step, "100"}});
  const std::vector<std::string> plain_lines = lines_of(csv->render(plain));
  const std::vector<std::string> before_marks = lines_of(make("csv")->render(plain));
  ASSERT_EQ(plain_lines.size(), before_marks.size());
  for (std::size_t k = 0; k < plain_lines.size(); ++k)
    EXPECT_EQ(plain_lines[k], before_marks[k].substr(0, before_marks[k].size() - 1) + ",\r");
}

// The lead is the distance the target moves in the time of flight: 5 mph is 22/3 ft/s, 88 in/s.
TEST(WholeShotFormats, TheLeadIsTheSpeedTimesTheTimeOfFlight) {
  for (const char* speed : {"5mph", "5 mph left"}) {
    SCOPED_TRACE(speed);
    const double sign = std::string(speed).find("left") == std::string::npos ? 1 : -1;
    const CaseReport report = whole_shot({{Key::target_speed, speed}, {Key::step, "100"}});
    const nlohmann::json object = nlohmann::json::parse(make("jsonl")->render(report));
    EXPECT_EQ(object["target_speed_mph"], sign * 5);
    ASSERT_EQ(object["rows"].size(), report.rows.size());
    for (std::size_t k = 0; k < report.rows.size(); ++k) {
      const nlohmann::json& row = object["rows"][k];
      const double lead = sign * 88 * report.rows[k].time_s;
      EXPECT_NEAR(row["lead_in"].get<double>(), lead, 1e-12);
      EXPECT_NEAR(row["lead_cm"].get<double>(), lead * 2.54, 1e-12);
      if (k == 0) {
        EXPECT_TRUE(row["lead_moa"].is_null());
        continue;
      }
      const double angle = std::atan(lead / (report.rows[k].range_yd_or_m * 36));
      EXPECT_NEAR(row["lead_moa"].get<double>(), angle * 10800 / std::numbers::pi, 1e-12);
      EXPECT_NEAR(row["lead_mil"].get<double>(), angle * 1000, 1e-12);
    }
    // The same in the CSV's lead columns, and in the table's block under the trajectory.
    const std::vector<std::string> lines =
        lines_of(make("csv", {.lead_columns = true})->render(report));
    const std::vector<std::string> last = cells_of(lines.back().substr(0, lines.back().size() - 1));
    EXPECT_EQ(std::strtod(last[last.size() - 4].c_str(), nullptr),
              object["rows"].back()["lead_in"].get<double>());
    const std::string table = make("table")->render(report);
    EXPECT_NE(table.find(sign > 0 ? "LEAD ON A TARGET CROSSING TO THE RIGHT AT 5.0 MPH"
                                  : "LEAD ON A TARGET CROSSING TO THE LEFT AT 5.0 MPH"),
              std::string::npos);
  }
}

// The table's marked rows: the row as the table prints it (72 columns), the mark's name in
// the columns the screen has left, a legend under them; a case without marks is the table it
// always was.
TEST(WholeShotFormats, TheTableMarksItsRowsWithinTheScreen) {
  const CaseReport marked = whole_shot({{Key::marks, ""}, {Key::to, "1500"}, {Key::step, "100"}});
  const std::vector<std::string> lines = lines_of(make("table")->render(marked));
  std::size_t labelled = 0;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 80u) << line;
    for (const char* label : {" NEAR 0", " APEX", " FAR 0", " M 1.2", " M 1", " M 0.9"}) {
      const std::string tail(label);
      if (line.size() == 72 + tail.size() && line.substr(72) == tail) ++labelled;
    }
  }
  EXPECT_EQ(labelled, marked.marks->size());
  const std::string text = make("table")->render(marked);
  EXPECT_NE(text.find("MARKED ROWS: NEAR 0, FAR 0 THE PATH CROSSES THE LINE OF SIGHT"),
            std::string::npos);
  EXPECT_NE(text.find("THE BULLET GOES SUBSONIC."), std::string::npos);
  const CaseReport plain = whole_shot({{Key::to, "1500"}, {Key::step, "100"}});
  CaseReport unasked = marked;
  unasked.shot.marks = false;  // found (as for a picture) but not asked for
  EXPECT_EQ(make("table")->render(unasked), make("table")->render(plain));
  EXPECT_EQ(make("csv")->render(unasked), make("csv")->render(plain));
  EXPECT_EQ(make("jsonl")->render(unasked), make("jsonl")->render(plain));
}

// The point-blank range and the danger space as plain lines after the table and the printer
// copy, and as members of the JSON, with the values the engine found.
TEST(WholeShotFormats, PointBlankAndDangerSpaceAsPlainLinesAndInJson) {
  const CaseReport report =
      whole_shot({{Key::point_blank, "8in"}, {Key::danger_space, "1.5m"}, {Key::at, "300"}});
  ASSERT_TRUE(report.point_blank);
  ASSERT_TRUE(report.danger);
  const std::vector<std::string> expected = finding_lines(report);
  ASSERT_EQ(expected.size(), 5u);
  EXPECT_EQ(expected[0], "POINT-BLANK RANGE FOR A VITAL ZONE 8.00 IN HIGH:");
  EXPECT_EQ(expected[3], "DANGER SPACE OF A TARGET 59.06 IN HIGH AT 300.0 YARDS:");
  for (const char* format : {"table", "text"}) {
    const std::vector<std::string> lines = lines_of(make(format)->render(report));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()), expected) << format;
  }
  const nlohmann::json object = nlohmann::json::parse(make("jsonl")->render(report));
  EXPECT_EQ(object["point_blank"]["vital_in"], 8);
  EXPECT_EQ(object["point_blank"]["far_yd"].get<double>(), report.point_blank->far_yd_or_m);
  EXPECT_EQ(object["point_blank"]["elevation_moa"].get<double>(),
            report.point_blank->elevation_moa);
  EXPECT_EQ(object["danger_space"]["near_yd"].get<double>(), report.danger->near_yd_or_m);
  EXPECT_EQ(object["danger_space"]["at_yd"], 300);
  // Without them: none of the lines.
  const CaseReport plain = whole_shot({});
  EXPECT_TRUE(finding_lines(plain).empty());
}

}  // namespace
}  // namespace kv::rangecard
