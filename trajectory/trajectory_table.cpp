#include "trajectory/trajectory_table.hpp"

#include "kovalt/checked.hpp"
#include "console/prompted_input.hpp"
#include "trajectory/report_header.hpp"

namespace kv {

namespace {

// The row of a state after a step: heights and deflections in inches, the speed over ground.
TrajectoryRow row_from_state(const FlightState& s) {
  TrajectoryRow row;
  row.range = s.range;
  row.height = checked::finite(s.y * 12, Place::table_row);
  row.deflection = checked::finite(s.z * 12, Place::table_row);
  row.velocity = checked::sqrt(s.vx * s.vx + s.vy * s.vy + s.vz * s.vz, Place::table_row);
  row.time = s.t;
  row.vx = s.vx;
  row.vy = s.vy;
  row.vz = s.vz;
  return row;
}

}  // namespace

void print_row(OutputChannel& out, const TrajectoryRow& row) {
  out.print_formatted(ROW_FORMAT, {row.range, row.height, row.deflection, row.velocity, row.time,
                                   row.vx, row.vy, row.vz});
}

void TableReport::header(const CaseInputs& inputs) {
  print_report_header(screen_, inputs);
}

void TableReport::begin_table(const FlightState& muzzle, const CaseInputs& inputs) {
  print_interval_ = inputs.print_interval;
  store_.next_print_range = inputs.print_interval;
  store_.rows_not_stored = 0;
  TrajectoryRow& first = store_.rows[1];
  first = TrajectoryRow{};
  first.height = -inputs.sight_height;
  first.velocity = inputs.muzzle_velocity;
  first.vx = muzzle.vx;
  first.vy = muzzle.vy;
  first.vz = muzzle.vz;
  show(first);
  store_.next_row_index = 2;
}

void TableReport::offer_row(const FlightState& state) {
  if (!(store_.next_print_range <= state.range)) return;
  const TrajectoryRow row = row_from_state(state);
  // A full store keeps the first rows for the printer copy; the screen still shows them all.
  if (store_.next_row_index <= MAX_TABLE_LINES) {
    store_.rows[store_.next_row_index] = row;
    ++store_.next_row_index;
  } else {
    ++store_.rows_not_stored;
  }
  show(row);
  store_.next_print_range += print_interval_;
}

void TableReport::end_table() {
  store_.row_count = store_.next_row_index - 1;
  screen_.end_line();
  screen_.end_line();
}

void TableReport::show(const TrajectoryRow& row) {
  print_row(screen_, row);
  screen_.end_line();
  // The row must reach the terminal before the pause, not after it.
  screen_.show_cursor();
  pause_short(clock_);
}

}  // namespace kv
