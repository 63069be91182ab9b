#include "trajectory/trajectory_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kovalt/error.hpp"
#include "console/memory_platform.hpp"
#include "console/prompted_input.hpp"

namespace kv {
namespace {

// The muzzle row and the row at 100 yards of the drag-free case (2800 ft/s, sight height 1.5,
// elevation 0), each padded to the 80 columns of its screen row.
const std::string MUZZLE_LINE =
    "     0      -1.5         0.0    2800.0    0.000   2800.0      0.0    0.0        ";
const std::string DRAG_FREE_100_LINE =
    "   100      -3.7         0.0    2800.0    0.107   2800.0     -3.4    0.0        ";

FlightState muzzle_state() {
  FlightState s;
  s.vx = 2800;
  return s;
}

// The drag-free state at 100 yards: t = 300 / 2800, vy = -g t, y = -0.125 - g t^2 / 2.
FlightState drag_free_at_100() {
  FlightState s;
  s.range = 100;
  s.y = -0.30967;
  s.t = 0.10714;
  s.vx = 2800;
  s.vy = -3.4472;
  return s;
}

FlightState at_range(double range) {
  FlightState s = muzzle_state();
  s.range = range;
  return s;
}

class Table : public ::testing::Test {
 protected:
  // The integrator's final run: the muzzle, then one state per whole range unit.
  void run(double print_interval, int max_range) {
    inputs.print_interval = print_interval;
    report.begin_table(muzzle_state(), inputs);
    for (int r = 1; r <= max_range; ++r)
      report.offer_row(at_range(r));
    report.end_table();
  }
  std::vector<double> stored_ranges() const {
    std::vector<double> ranges;
    for (int k = 1; k <= store.row_count; ++k)
      ranges.push_back(store.rows[k].range);
    return ranges;
  }
  MemoryScreen screen;
  OutputChannel out{screen};
  FakeClock clock;
  RowStore store;
  TableReport report{out, clock, store};
  CaseInputs inputs;
};

TEST_F(Table, DragFreeRowsReadAsTheirFixedLines) {
  inputs.print_interval = 100;
  report.begin_table(muzzle_state(), inputs);
  report.offer_row(drag_free_at_100());
  FlightState third;  // deflection and all three components of the speed
  third.range = 200;
  third.y = -1.25;
  third.z = 0.5;
  third.t = 0.25;
  third.vx = 1200;
  third.vy = -300;
  third.vz = 400;
  report.offer_row(third);
  report.end_table();

  EXPECT_EQ(screen.row_text(1), MUZZLE_LINE);
  EXPECT_EQ(screen.row_text(2), DRAG_FREE_100_LINE);
  EXPECT_EQ(screen.row_text(3),
            "   200     -15.0         6.0    1300.0    0.250   1200.0   -300.0  400.0        ");
  EXPECT_EQ(out.row(), 6);  // two empty lines close the table
  EXPECT_EQ(store.row_count, 3);
  EXPECT_EQ(store.rows[3].deflection, 6.0);
  EXPECT_EQ(store.rows[3].velocity, 1300.0);
}

TEST_F(Table, MuzzleRowShowsTheEnteredVelocityAndSightHeight) {
  inputs.muzzle_velocity = 3000;
  inputs.sight_height = 2.25;
  FlightState muzzle;
  muzzle.vx = 2990;  // the state's components are taken as they are
  muzzle.vy = 52.4;
  inputs.print_interval = 50;
  report.begin_table(muzzle, inputs);
  EXPECT_EQ(screen.row_text(1).substr(0, 72),
            "     0      -2.3         0.0    3000.0    0.000   2990.0     52.4    0.0");
}

TEST_F(Table, RowsComeAtTheFirstWholeRangeAtOrBeyondEachDueRange) {
  std::vector<double> every_unit_to_50;
  for (int r = 0; r <= 50; ++r)
    every_unit_to_50.push_back(r);
  struct Case {
    double interval;
    int max_range;
    std::vector<double> ranges;
  };
  const Case cases[] = {
      {50, 520, {0, 50, 100, 150, 200, 250, 300, 350, 400, 450, 500}},
      {2.5, 16, {0, 3, 5, 8, 10, 13, 15}},
      {0.5, 50, every_unit_to_50},
      {600, 500, {0}},
      {-1, 4, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    MemoryScreen fresh_screen;
    OutputChannel channel(fresh_screen);
    FakeClock fresh_clock;
    TableReport fresh(channel, fresh_clock, store);
    inputs.print_interval = c.interval;
    fresh.begin_table(muzzle_state(), inputs);
    for (int r = 1; r <= c.max_range; ++r)
      fresh.offer_row(at_range(r));
    fresh.end_table();
    EXPECT_EQ(stored_ranges(), c.ranges) << "interval " << c.interval;
    // One pause per row shown.
    EXPECT_NEAR(fresh_clock.now(), c.ranges.size() * double{PAUSE_SECONDS}, 1e-9)
        << "interval " << c.interval;
  }
}

TEST_F(Table, RowsBeyondTheStoreAreShownAndCountedButNotStored) {
  run(1, 107);  // 108 rows due
  EXPECT_EQ(store.row_count, MAX_TABLE_LINES);
  EXPECT_EQ(store.rows[MAX_TABLE_LINES].range, 100);
  EXPECT_EQ(store.rows_not_stored, 7);
  // The last row shown stands above the cursor row and the two empty closing lines.
  EXPECT_EQ(screen.row_text(21).substr(0, 8), "   107  ");
  EXPECT_NEAR(clock.now(), 108 * double{PAUSE_SECONDS}, 1e-9);

  run(50, 100);  // the next case starts counting afresh
  EXPECT_EQ(store.row_count, 3);
  EXPECT_EQ(store.rows_not_stored, 0);
  EXPECT_EQ(stored_ranges(), (std::vector<double>{0, 50, 100}));
}

// Notes, at every wait, which screen row the cursor is shown on and what the row above holds.
class WatchingClock : public Clock {
 public:
  explicit WatchingClock(const MemoryScreen& screen) : screen_(screen) {}
  double now() override { return now_; }
  void sleep_for(double seconds) override {
    const int row = screen_.cursor_row();
    if (seen_.empty() || seen_.back().first != row)
      seen_.emplace_back(row, screen_.row_text(row - 1).substr(0, 6));
    now_ += seconds;
  }
  std::vector<std::pair<int, std::string>> seen_;

 private:
  const MemoryScreen& screen_;
  double now_ = 0;
};

TEST_F(Table, EachRowIsOnTheScreenBeforeItsPause) {
  WatchingClock watching(screen);
  TableReport watched(out, watching, store);
  inputs.print_interval = 1;
  watched.begin_table(muzzle_state(), inputs);
  watched.offer_row(at_range(1));
  watched.offer_row(at_range(2));
  watched.end_table();
  const std::vector<std::pair<int, std::string>> expected = {
      {2, "     0"}, {3, "     1"}, {4, "     2"}};
  EXPECT_EQ(watching.seen_, expected);
  EXPECT_GE(watching.now(), 3 * double{PAUSE_SECONDS});
}

TEST_F(Table, HeaderThenMuzzleRowOnRowTwenty) {
  report.header(inputs);
  report.begin_table(muzzle_state(), inputs);
  EXPECT_EQ(screen.row_text(3).substr(0, 20), "ARMY STANDARD METRO ");
  EXPECT_EQ(screen.row_text(19).substr(0, 8), "------- ");
  EXPECT_EQ(screen.row_text(20), MUZZLE_LINE);
}

TEST_F(Table, RowValueBeyondTheDoubleRangeEndsWithOverflow) {
  FlightState high = at_range(1), wide = at_range(1), fast = at_range(1);
  high.y = 1e308;
  wide.z = -1e308;
  fast.vx = 1e200;
  inputs.print_interval = 1;
  for (const FlightState& state : {high, wide, fast}) {
    report.begin_table(muzzle_state(), inputs);
    try {
      report.offer_row(state);
      ADD_FAILURE() << "no error for y " << state.y << " z " << state.z << " vx " << state.vx;
    } catch (const Error& stop) {
      EXPECT_EQ(stop.code, ERR_OVERFLOW);
      EXPECT_EQ(stop.place, Place::table_row);
    }
  }
}

}  // namespace
}  // namespace kv
