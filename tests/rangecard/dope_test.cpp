#include "rangecard/dope.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "kovalt/drag_table.hpp"
#include "rangecard/case_options.hpp"
#include "rangecard/compute.hpp"
#include "rangecard/computed_case.hpp"
#include "rangecard/formats.hpp"

namespace kv::rangecard {
namespace {

using testing::lines_of;

const DragTable& g1() {
  static const DragTable table = load_drag_table(KV_SOURCE_DIR "/data/KvG1.DAT");
  return table;
}

CaseReport computed(const TrajectoryInputs& in, std::optional<double> weight = {}) {
  ResolvedCase c;
  c.record.physics = in;
  c.weight_gr = weight;
  return compute_case(1, c, g1(), false);
}

OutputUnits with_click(const char* click, ShownUnit height = ShownUnit::in) {
  OutputUnits units;
  units.click = std::get<Click>(parse_click(click));
  units.height = height;
  units.chosen = true;
  return units;
}

// The come-up is minus the height as the gun sees it: atan(height / range) in true minutes
// (1/60 degree) and in milliradians, worked out here from the rows alone.
TEST(Dope, ComeUpsAreMinusTheHeightInMoaAndMil) {
  const CaseReport report = computed(start_up_case());
  const DopeTable dope = dope_table(report, {});
  ASSERT_EQ(dope.come_up_units, (std::vector<ShownUnit>{ShownUnit::moa, ShownUnit::mil}));
  ASSERT_EQ(dope.rows.size(), report.rows.size());
  for (std::size_t k = 0; k < report.rows.size(); ++k) {
    const TrajectoryRow& row = report.rows[k];
    SCOPED_TRACE(row.range_yd_or_m);
    if (row.range_yd_or_m == 0) {
      EXPECT_FALSE(dope.rows[k].come_up[0]);
      continue;
    }
    const double angle = std::atan(row.height_in / (row.range_yd_or_m * 36));
    EXPECT_NEAR(*dope.rows[k].come_up[0], -angle * 60 * 180 / std::numbers::pi, 1e-12);
    EXPECT_NEAR(*dope.rows[k].come_up[1], -angle * 1000, 1e-12);
  }
  // By hand at 500 yards: 48.58 in low at 18000 in is atan(48.58 / 18000) = 2.699 mil, 9.28 MOA
  // to dial up.
  EXPECT_NEAR(report.rows.back().height_in, -48.58, 0.005);
  EXPECT_NEAR(*dope.rows.back().come_up[0], 9.278, 0.001);
  EXPECT_NEAR(*dope.rows.back().come_up[1], 2.699, 0.001);
  // At the zero there is nothing to dial.
  EXPECT_NEAR(*dope.rows[4].come_up[0], 0, 1e-4);
  EXPECT_EQ(dope.rows[4].marks, (std::vector<std::string_view>{"zero"}));
}

// Clicks are the come-up in the click's unit over the click, to the nearest whole click.
TEST(Dope, ClicksToTheNearestClick) {
  TrajectoryInputs in = start_up_case();
  in.max_range_yd_or_m = 1000;
  const CaseReport report = computed(in);
  for (const char* click : {"1/4moa", "1/8moa", "0.1mil"}) {
    SCOPED_TRACE(click);
    const OutputUnits units = with_click(click);
    const DopeTable dope = dope_table(report, units);
    ASSERT_EQ(dope.come_up_units.size(), 1u);
    EXPECT_EQ(dope.come_up_units[0], units.click->unit);
    for (const DopeRow& d : dope.rows) {
      if (!d.come_up[0]) continue;
      const double in_clicks = *d.come_up[0] / units.click->size;
      ASSERT_TRUE(d.clicks);
      EXPECT_LE(std::fabs(*d.clicks - in_clicks), 0.5 + 1e-9) << d.row->range_yd_or_m;
    }
  }
  // By hand: 9.278 MOA at 500 yards is 37.1 quarter minutes, 37 clicks; 2.699 mil is 27 tenths.
  EXPECT_EQ(*dope_table(report, with_click("1/4moa")).rows[10].clicks, 37);
  EXPECT_EQ(*dope_table(report, with_click("0.1mil")).rows[10].clicks, 27);
  // Before the zero the bullet is high: the clicks are down, below 0.
  EXPECT_LT(*dope_table(report, with_click("1/8moa")).rows[2].clicks, 0);
  // Heights in mil: the come-ups in mil alone, whatever the click.
  EXPECT_EQ(dope_table(report, with_click("1/4moa", ShownUnit::mil)).come_up_units,
            std::vector<ShownUnit>{ShownUnit::mil});
}

// The hold is against the drift (a cross wind blowing right is held left, minus); the hold for
// one unit of wind matches a run of its own with that much more wind.
TEST(Dope, WindHoldsAgainstTheDrift) {
  const CaseReport report = computed(start_up_case());
  const DopeTable dope = dope_table(report, {});
  TrajectoryInputs more = start_up_case();
  more.match_range_yd_or_m = 0;
  more.elevation_moa = report.result.elevation_moa;
  more.cross_wind_mph = 11;
  const CaseReport eleven = computed(more);
  ASSERT_EQ(eleven.rows.size(), report.rows.size());
  for (std::size_t k = 1; k < report.rows.size(); ++k) {
    const double range_in = report.rows[k].range_yd_or_m * 36;
    const double drift =
        std::atan(report.rows[k].deflection_in / range_in) * 10800 / std::numbers::pi;
    const double drift_11 =
        std::atan(eleven.rows[k].deflection_in / range_in) * 10800 / std::numbers::pi;
    EXPECT_NEAR(*dope.rows[k].hold, -drift, 1e-12);
    EXPECT_LT(*dope.rows[k].hold, 0);
    EXPECT_NEAR(*dope.rows[k].hold_per_wind, drift_11 - drift, 1e-9);
    // The drift grows nearly in proportion to the wind: ten times the hold per mph is about the
    // hold of 10 mph.
    EXPECT_NEAR(10 * *dope.rows[k].hold_per_wind / -*dope.rows[k].hold, 1, 0.01);
  }
  // One m/s is 2.2369 mph: a hold per m/s about that many times the hold per mph.
  OutputUnits metric;
  metric.wind = ShownUnit::wind_mps;
  const DopeTable per_mps = dope_table(report, metric);
  EXPECT_NEAR(*per_mps.rows[10].hold_per_wind / *dope.rows[10].hold_per_wind, 1 / 0.44704, 0.01);
}

TEST(Dope, MarksTheZeroAndTheSpeedOfSound) {
  TrajectoryInputs in = start_up_case();
  in.max_range_yd_or_m = 1500;
  const CaseReport report = computed(in);
  const DopeTable dope = dope_table(report, {});
  int transonic = -1, subsonic = -1;
  for (std::size_t k = 0; k < dope.rows.size(); ++k) {
    for (const std::string_view mark : dope.rows[k].marks) {
      if (mark == "transonic") transonic = static_cast<int>(k);
      if (mark == "subsonic") subsonic = static_cast<int>(k);
    }
  }
  ASSERT_GT(transonic, 0);
  ASSERT_GT(subsonic, transonic);
  EXPECT_GE(dope.rows[transonic - 1].mach, 1.2);
  EXPECT_LT(dope.rows[transonic].mach, 1.2);
  EXPECT_GE(dope.rows[subsonic - 1].mach, 1);
  EXPECT_LT(dope.rows[subsonic].mach, 1);
}

// The dope table for a terminal: ASCII in 80 columns, the load and conditions on top, a row a
// line with its come-ups, clicks, holds, velocity, energy, time and marks.
TEST(DopeFormat, ShootersTableInEightyColumns) {
  const CaseReport report = computed(start_up_case(), 168.0);
  FormatSettings settings;
  settings.units = with_click("1/4moa", ShownUnit::moa);
  const std::string text = (*find_format("dope"))(settings)->render(report);
  const std::vector<std::string> lines = lines_of(text);
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 80u) << line;
    for (const char c : line)
      EXPECT_TRUE(c >= 32 && c < 127) << line;
  }
  ASSERT_GE(lines.size(), 17u);
  EXPECT_EQ(lines[0], "NONE - G1, 2800 ft/s, BC 0.4, 168 gr");
  EXPECT_EQ(lines[1], "zeroed at 200 yards; cross wind 10 mph; sight 1.5 in;");
  EXPECT_EQ(lines[2], "Army Standard Metro, density ratio 1, 59 deg F");
  std::istringstream last(lines.back());
  std::vector<std::string> cells;
  for (std::string cell; last >> cell;)
    cells.push_back(cell);
  // range, come-up MOA, clicks, hold and side, per mph, velocity, energy, time
  EXPECT_EQ(cells, (std::vector<std::string>{"500", "9.28", "37", "4.64", "L", "0.46", "1776",
                                             "1176", "0.674"}));
  std::istringstream zero(lines[lines.size() - 7]);
  cells.clear();
  for (std::string cell; zero >> cell;)
    cells.push_back(cell);
  EXPECT_EQ(cells.front(), "200");
  EXPECT_EQ(cells.back(), "zero");
}

}  // namespace
}  // namespace kv::rangecard
