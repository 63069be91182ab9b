#include "table_report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "console/memory_platform.hpp"
#include "console/prompted_input.hpp"
#include "kovalt/error.hpp"

namespace kv {
namespace {

// The muzzle row and the row at 100 yards of the drag-free case (2800 ft/s, sight height 1.5,
// elevation 0), each padded to the 80 columns of its screen row.
const std::string MUZZLE_LINE =
    "     0      -1.5         0.0    2800.0    0.000   2800.0      0.0    0.0        ";
const std::string DRAG_FREE_100_LINE =
    "   100      -3.7         0.0    2800.0    0.107   2800.0     -3.4    0.0        ";

TrajectoryRow muzzle_row() {
  TrajectoryRow row;
  row.height_in = -1.5;
  row.velocity_fps = 2800;
  row.vx_fps = 2800;
  return row;
}

// The drag-free row at 100 yards: t = 300 / 2800, vy = -g t, y = -0.125 - g t^2 / 2.
TrajectoryRow drag_free_at_100() {
  TrajectoryRow row;
  row.range_yd_or_m = 100;
  row.height_in = -0.30967 * 12;
  row.velocity_fps = 2800.002;
  row.time_s = 0.10714;
  row.vx_fps = 2800;
  row.vy_fps = -3.4472;
  return row;
}

TrajectoryRow at_range(double range) {
  TrajectoryRow row = muzzle_row();
  row.range_yd_or_m = range;
  return row;
}

class Table : public ::testing::Test {
 protected:
  // A final run with a row at every range unit to `max_range`.
  void run(int max_range) {
    report.final_run(0);
    for (int r = 0; r <= max_range; ++r)
      report.row(at_range(r));
    report.end_table();
  }
  std::vector<double> stored_ranges() const {
    std::vector<double> ranges;
    for (int k = 1; k <= store.row_count; ++k)
      ranges.push_back(store.rows[k].range_yd_or_m);
    return ranges;
  }
  MemoryScreen screen;
  OutputChannel out{screen};
  FakeClock clock;
  RowStore store;
  CaseInputs inputs;
  TableReport report{out, clock, inputs, store};
};

TEST_F(Table, DragFreeRowsReadAsTheirFixedLines) {
  report.row(muzzle_row());
  report.row(drag_free_at_100());
  TrajectoryRow third;  // deflection and all three components of the speed
  third.range_yd_or_m = 200;
  third.height_in = -15;
  third.deflection_in = 6;
  third.velocity_fps = 1300;
  third.time_s = 0.25;
  third.vx_fps = 1200;
  third.vy_fps = -300;
  third.vz_fps = 400;
  report.row(third);
  report.end_table();

  EXPECT_EQ(screen.row_text(1), MUZZLE_LINE);
  EXPECT_EQ(screen.row_text(2), DRAG_FREE_100_LINE);
  EXPECT_EQ(screen.row_text(3),
            "   200     -15.0         6.0    1300.0    0.250   1200.0   -300.0  400.0        ");
  EXPECT_EQ(out.row(), 6);  // two empty lines close the table
  EXPECT_EQ(store.row_count, 3);
  EXPECT_EQ(store.rows[3].deflection_in, 6.0);
  EXPECT_EQ(store.rows[3].velocity_fps, 1300.0);
}

TEST_F(Table, RowsBeyondTheStoreAreShownAndCountedButNotStored) {
  run(107);  // 108 rows due
  EXPECT_EQ(store.row_count, MAX_TABLE_LINES);
  EXPECT_EQ(store.rows[MAX_TABLE_LINES].range_yd_or_m, 100);
  EXPECT_EQ(store.rows_not_stored, 7);
  // The last row shown stands above the cursor row and the two empty closing lines.
  EXPECT_EQ(screen.row_text(21).substr(0, 8), "   107  ");
  EXPECT_NEAR(clock.now(), 108 * double{PAUSE_SECONDS}, 1e-9);

  run(2);  // the next case starts counting afresh
  EXPECT_EQ(store.row_count, 3);
  EXPECT_EQ(store.rows_not_stored, 0);
  EXPECT_EQ(stored_ranges(), (std::vector<double>{0, 1, 2}));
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
  TableReport watched(out, watching, inputs, store);
  watched.row(at_range(0));
  watched.row(at_range(1));
  watched.row(at_range(2));
  watched.end_table();
  const std::vector<std::pair<int, std::string>> expected = {
      {2, "     0"}, {3, "     1"}, {4, "     2"}};
  EXPECT_EQ(watching.seen_, expected);
  EXPECT_GE(watching.now(), 3 * double{PAUSE_SECONDS});
}

TEST_F(Table, HeaderWithTheFinalElevationThenMuzzleRowOnRowTwenty) {
  report.final_run(5.47);
  report.row(muzzle_row());
  EXPECT_EQ(screen.row_text(3).substr(0, 20), "ARMY STANDARD METRO ");
  EXPECT_EQ(screen.row_text(10).substr(0, 62),
            " 2800.0         0.400         1.50            5.47       1.000");
  EXPECT_EQ(screen.row_text(19).substr(0, 8), "------- ");
  EXPECT_EQ(screen.row_text(20), MUZZLE_LINE);
}

}  // namespace
}  // namespace kv
