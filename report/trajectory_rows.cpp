#include "report/trajectory_rows.hpp"

namespace kv {

void print_row(OutputChannel& out, const TrajectoryRow& row) {
  out.print_formatted(ROW_FORMAT,
                      {row.range_yd_or_m, row.height_in, row.deflection_in, row.velocity_fps,
                       row.time_s, row.vx_fps, row.vy_fps, row.vz_fps});
}

void RowStore::keep(const TrajectoryRow& row) {
  // A full store keeps the first rows for the printer copy; the screen still shows them all.
  if (row_count < MAX_TABLE_LINES) {
    rows[++row_count] = row;
  } else {
    ++rows_not_stored;
  }
}

}  // namespace kv
