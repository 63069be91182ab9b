#pragma once
// The top level of Kovalt: start-up, then one case after another until the user says N.

#include <filesystem>
#include <vector>

#include "console/line_input.hpp"
#include "kovalt/drag_table.hpp"
#include "report/case_record.hpp"
#include "report/trajectory_rows.hpp"

namespace kv {

inline constexpr int TEXT_COLOR = 7;
inline constexpr int BACKGROUND_COLOR = 1;
inline constexpr int BORDER_COLOR = 8;

class CaseDriver {
 public:
  // `drag_search`: the folders a drag type's file is looked for in, in order.
  CaseDriver(Console& console, Printer& printer, std::vector<std::filesystem::path> drag_search)
      : console_(console), printer_(printer), drag_search_(std::move(drag_search)) {}
  void run();
  void start_up();
  bool run_case();
  bool ask_run_another();

  const CaseInputs& inputs() const { return inputs_; }
  const RowStore& rows() const { return rows_; }

 private:
  Console& console_;
  Printer& printer_;
  std::vector<std::filesystem::path> drag_search_;
  CaseInputs inputs_;
  DragTable table_;
  RowStore rows_;
};

}  // namespace kv
