#include "trajectory/trajectory_table.hpp"

#include "console/prompted_input.hpp"
#include "trajectory/report_header.hpp"

namespace kv {

void RowStore::keep(const TrajectoryRow& row) {
  // A full store keeps the first rows for the printer copy; the screen still shows them all.
  if (row_count < MAX_TABLE_LINES) {
    rows[++row_count] = row;
  } else {
    ++rows_not_stored;
  }
}

void print_row(OutputChannel& out, const TrajectoryRow& row) {
  out.print_formatted(ROW_FORMAT, {row.range, row.height, row.deflection, row.velocity, row.time,
                                   row.vx, row.vy, row.vz});
}

void TableReport::final_run(double elevation) {
  CaseInputs shown = inputs_;
  shown.elevation = elevation;
  print_report_header(screen_, shown);
  store_.clear();
}

void TableReport::row(const TrajectoryRow& row) {
  store_.keep(row);
  print_row(screen_, row);
  screen_.end_line();
  // The row must reach the terminal before the pause, not after it.
  screen_.show_cursor();
  pause_short(clock_);
}

void TableReport::end_table() {
  screen_.end_line();
  screen_.end_line();
}

}  // namespace kv
