#pragma once
// The top level of Kovalt: start-up, then one case after another until the user says N.

#include <filesystem>

#include "console/line_input.hpp"
#include "trajectory/case_inputs.hpp"
#include "trajectory/drag_table.hpp"
#include "trajectory/trajectory_table.hpp"

namespace kv {

inline constexpr int TEXT_COLOR = 7;
inline constexpr int BACKGROUND_COLOR = 1;
inline constexpr int BORDER_COLOR = 8;

class CaseDriver {
 public:
  CaseDriver(Console& console, Printer& printer, std::filesystem::path shipped_tables)
      : console_(console), printer_(printer), shipped_tables_(std::move(shipped_tables)) {}
  void run();
  void start_up();
  bool run_case();
  bool ask_run_another();

  const CaseInputs& inputs() const { return inputs_; }
  const RowStore& rows() const { return rows_; }

 private:
  Console& console_;
  Printer& printer_;
  std::filesystem::path shipped_tables_;
  CaseInputs inputs_;
  DragTable table_;
  RowStore rows_;
};

}  // namespace kv
