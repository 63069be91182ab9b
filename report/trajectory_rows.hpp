#pragma once
// The rows of the trajectory table: their layout, and the store that keeps them for the printer
// copy.

#include <array>
#include <string_view>

#include "console/output/output_channel.hpp"
#include "kovalt/trajectory.hpp"
#include "report/case_record.hpp"

namespace kv {

inline constexpr std::string_view ROW_FORMAT =
    "###### #######.#     #####.#   #####.#  ###.###  #####.#  #####.# ####.#";

// Prints one row through ROW_FORMAT (the line is not ended).
void print_row(OutputChannel& out, const TrajectoryRow& row);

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

}  // namespace kv
