#pragma once
// The trajectory table: a row for the muzzle and for every print interval, shown with a pause
// after each and kept in the RowStore for the printer copy.

#include <array>
#include <string_view>

#include "console/output.hpp"
#include "console/platform.hpp"
#include "trajectory/case_inputs.hpp"
#include "trajectory/integrator.hpp"

namespace kv {

inline constexpr std::string_view ROW_FORMAT =
    "###### #######.#     #####.#   #####.#  ###.###  #####.#  #####.# ####.#";

struct TrajectoryRow {
  double range = 0;
  double height = 0;
  double deflection = 0;
  double velocity = 0;
  double time = 0;
  double vx = 0;
  double vy = 0;
  double vz = 0;
};

struct RowStore {
  // Rows 1..MAX_TABLE_LINES; position 0 unused.
  std::array<TrajectoryRow, MAX_TABLE_LINES + 1> rows{};
  int row_count = 0;
  int next_row_index = 1;
  double next_print_range = 0;
  // Rows due after the store was full: shown on the screen, not stored.
  int rows_not_stored = 0;
};

// Prints one row through ROW_FORMAT (the line is not ended).
void print_row(OutputChannel& out, const TrajectoryRow& row);

// The final run's sink on the screen: shows and stores the rows.
class TableReport : public TrajectorySink {
 public:
  TableReport(OutputChannel& screen, Clock& clock, RowStore& store)
      : screen_(screen), clock_(clock), store_(store) {}
  void header(const CaseInputs& inputs) override;
  void begin_table(const FlightState& muzzle, const CaseInputs& inputs) override;
  void offer_row(const FlightState& state) override;
  void end_table() override;

 private:
  void show(const TrajectoryRow& row);
  OutputChannel& screen_;
  Clock& clock_;
  RowStore& store_;
  double print_interval_ = 0;
};

}  // namespace kv
