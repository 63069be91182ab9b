/*
 * Checks how flight states turn into table rows: which states earn a row, how their units convert,
 * what the muzzle row takes from the inputs, and how overflow ends. The selection cases step a run
 * one range unit at a time and compare only the ranges of the rows that come back. The other tests
 * build a state by hand and compare exactly, with no tolerance.
 */
#include "ballistics/rows.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kovalt/error.hpp"

namespace kv::detail {
namespace {

FlightState at_range(double range) {
  FlightState s;
  s.range_yd_or_m = range;
  s.vx_fps = 2800;
  return s;
}

// The ranges of the rows a run to `max_range` gives, the muzzle row first.
std::vector<double> row_ranges(double interval, int max_range) {
  // One selection lasts the whole run and sees the ranges in rising order, since whether a range
  // is due depends on the rows before it.
  RowSelection selection(interval);
  std::vector<double> ranges{0};
  for (int r = 1; r <= max_range; ++r)
    if (const auto row = selection.offer(at_range(r))) ranges.push_back(row->range_yd_or_m);
  return ranges;
}

TEST(RowSelection, RowsComeAtTheFirstWholeRangeAtOrBeyondEachDueRange) {
  std::vector<double> every_unit_to_50;
  for (int r = 0; r <= 50; ++r)
    every_unit_to_50.push_back(r);
  struct Case {
    double interval;
    int max_range;
    std::vector<double> ranges;
  };
  // Due ranges stay multiples of the interval: at 2.5 the row for 2.5 comes at 3, yet the next is
  // at 5, not 6 as counting on from 3 would give. At 0.5 two due ranges share each unit but give
  // one row.
  const Case cases[] = {
      {50, 520, {0, 50, 100, 150, 200, 250, 300, 350, 400, 450, 500}},
      {2.5, 16, {0, 3, 5, 8, 10, 13, 15}},
      {0.5, 50, every_unit_to_50},
      {600, 500, {0}},
      {-1, 4, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(row_ranges(c.interval, c.max_range), c.ranges) << "interval " << c.interval;
}

TEST(RowOf, HeightsAndDeflectionsInInchesAndTheSpeedOverTheGround) {
  FlightState s;
  s.range_yd_or_m = 200;
  s.y_ft = -1.25;
  s.z_ft = 0.5;
  s.t_s = 0.25;
  s.vx_fps = 1200;
  s.vy_fps = -300;
  s.vz_fps = 400;
  const TrajectoryRow row = row_of(s);
  EXPECT_EQ(row.range_yd_or_m, 200);
  EXPECT_EQ(row.height_in, -15.0);
  EXPECT_EQ(row.deflection_in, 6.0);
  // The square root of 1200^2 + 300^2 + 400^2 = 1690000, so all three components count.
  EXPECT_EQ(row.velocity_fps, 1300.0);
  EXPECT_EQ(row.time_s, 0.25);
  EXPECT_EQ(row.vy_fps, -300);
}

TEST(MuzzleRow, ShowsTheEnteredVelocityAndSightHeight) {
  TrajectoryInputs in = start_up_case();
  in.muzzle_velocity_fps = 3000;
  in.sight_height_in = 2.25;
  FlightState muzzle;
  muzzle.vx_fps = 2990;  // the state's components are taken as they are
  muzzle.vy_fps = 52.4;
  // The components alone would give about 2990.5 ft/s, so a velocity of 3000 can only come from
  // the inputs.
  const TrajectoryRow row = muzzle_row(in, muzzle);
  EXPECT_EQ(row.range_yd_or_m, 0);
  EXPECT_EQ(row.height_in, -2.25);
  EXPECT_EQ(row.deflection_in, 0);
  EXPECT_EQ(row.velocity_fps, 3000);
  EXPECT_EQ(row.time_s, 0);
  EXPECT_EQ(row.vx_fps, 2990);
  EXPECT_EQ(row.vy_fps, 52.4);
}

TEST(RowOf, ValueBeyondTheDoubleRangeEndsWithOverflow) {
  FlightState high = at_range(1), wide = at_range(1), fast = at_range(1);
  // Each value is finite itself and overflows only in the conversion: 1e308 ft times 12, or 1e200
  // squared.
  high.y_ft = 1e308;
  wide.z_ft = -1e308;
  fast.vx_fps = 1e200;
  for (const FlightState& state : {high, wide, fast}) {
    try {
      row_of(state);
      ADD_FAILURE() << "no error for y " << state.y_ft << " z " << state.z_ft << " vx "
                    << state.vx_fps;
    } catch (const Error& stop) {
      EXPECT_EQ(stop.code, ErrorCode::overflow);
      EXPECT_EQ(stop.place, Place::table_row);
    }
  }
}

}  // namespace
}  // namespace kv::detail
