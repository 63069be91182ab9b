#pragma once
// The hard copy of a case: the drag table, the case and the rows, as the printer gets them.

#include <span>

#include "console/output/output_channel.hpp"
#include "kovalt/drag_table.hpp"
#include "report/case_record.hpp"
#include "report/trajectory_rows.hpp"

namespace kv {

// The copy of a case whose final run started at `elevation` (minutes), on an open printer
// channel: each row of `rows`, then the note of the rows a full store could not keep when
// `rows_not_stored` is above 0.
void print_copy(OutputChannel& printer, const CaseInputs& inputs, double elevation,
                const DragTable& table, std::span<const TrajectoryRow> rows,
                int rows_not_stored = 0);
// The same with the rows of a store.
void print_copy(OutputChannel& printer, const CaseInputs& inputs, double elevation,
                const DragTable& table, const RowStore& store);

}  // namespace kv
