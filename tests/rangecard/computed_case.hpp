#pragma once
// Cases computed with the engine and the shipped drag tables, as rangecard hands them to the
// pictures: every row and every state of the final run.
#include <sstream>
#include <string>
#include <vector>

#include "kovalt/drag_table.hpp"
#include "kovalt/trajectory.hpp"
#include "rangecard/case_report.hpp"

namespace kv::rangecard::testing {

// The lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

inline CaseReport computed_case(const TrajectoryInputs& inputs, std::string id = "NONE",
                                std::string drag = "G1", int number = 1) {
  struct Collector : TrajectoryObserver {
    CaseReport* report;
    void row(const TrajectoryRow& r) override { report->rows.push_back(r); }
    void state(const FlightState& s) override { report->states.push_back(s); }
  };
  CaseReport report;
  report.number = number;
  report.record.projectile_id = std::move(id);
  report.record.drag_type = std::move(drag);
  report.record.physics = inputs;
  derive_answers(report.record);
  const DragTable table = load_drag_table(
      find_drag_file(report.record.drag_type,
                     drag_search_path(nullptr, std::string(KV_BINARY_DIR) + "/share/kovalt")));
  Collector collector;
  collector.report = &report;
  report.result = compute_trajectory(inputs, table, collector);
  return report;
}

}  // namespace kv::rangecard::testing
