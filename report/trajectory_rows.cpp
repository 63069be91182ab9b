#include "report/trajectory_rows.hpp"

namespace kv {

void print_row(OutputChannel& out, const TrajectoryRow& row) {
  out.print_formatted(ROW_FORMAT, {row.range, row.height, row.deflection, row.velocity, row.time,
                                   row.vx, row.vy, row.vz});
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
