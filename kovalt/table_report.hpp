#pragma once
// The trajectory table on the screen: the header once the elevation is known, then a row for
// the muzzle and for every print interval, shown with a pause after each and kept in the
// RowStore for the printer copy.

#include "console/output/output_channel.hpp"
#include "console/platform.hpp"
#include "kovalt/trajectory.hpp"
#include "report/case_record.hpp"
#include "report/trajectory_rows.hpp"

namespace kv {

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
