#pragma once
// The trajectory table on the screen: the header once the elevation is known, then a row for
// the muzzle and for every print interval, shown with a pause after each and kept in the
// RowStore for the printer copy.

#include <array>
#include <string_view>

#include "console/output.hpp"
#include "console/platform.hpp"
#include "kovalt/trajectory.hpp"
#include "trajectory/case_inputs.hpp"

namespace kv {

inline constexpr std::string_view ROW_FORMAT =
    "###### #######.#     #####.#   #####.#  ###.###  #####.#  #####.# ####.#";

struct RowStore {
  // Rows 1..MAX_TABLE_LINES; position 0 unused.
  std::array<TrajectoryRow, MAX_TABLE_LINES + 1> rows{};
  int row_count = 0;
  // Rows due after the store was full: shown on the screen, not stored.
  int rows_not_stored = 0;

  void clear() {
    row_count = 0;
    rows_not_stored = 0;
  }
  // Keeps the row while there is room; counts it otherwise.
  void keep(const TrajectoryRow& row);
};

// Prints one row through ROW_FORMAT (the line is not ended).
void print_row(OutputChannel& out, const TrajectoryRow& row);

// What the final run shows on the screen: the header with the elevation of the final run, then
// each row, stored as well.
class TableReport : public TrajectoryObserver {
 public:
  TableReport(OutputChannel& screen, Clock& clock, const CaseInputs& inputs, RowStore& store)
      : screen_(screen), clock_(clock), inputs_(inputs), store_(store) {}
  void final_run(double elevation) override;
  void row(const TrajectoryRow& row) override;
  // The two empty lines under the table.
  void end_table();

 private:
  OutputChannel& screen_;
  Clock& clock_;
  const CaseInputs& inputs_;
  RowStore& store_;
};

}  // namespace kv
