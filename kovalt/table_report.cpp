#include "table_report.hpp"

#include "console/prompted_input.hpp"
#include "report/report_header.hpp"

namespace kv {

void TableReport::final_run(double elevation) {
  print_report_header(screen_, inputs_, elevation);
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
