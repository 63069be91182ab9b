#pragma once
// The hard copy: the question on the screen and, on "Y", the drag table, the case and the
// stored rows on the printer channel.

#include <span>

#include "console/line_input.hpp"
#include "console/output.hpp"
#include "kovalt/drag_table.hpp"
#include "trajectory/case_inputs.hpp"
#include "trajectory/trajectory_table.hpp"

namespace kv {

// The copy itself, on an open printer channel.
void print_copy(OutputChannel& printer, const CaseInputs& inputs, const DragTable& table,
                const RowStore& store);
// The same layout for any number of rows: each row of `rows`, then the note of the rows a
// full store could not keep when `rows_not_stored` is above 0.
void print_copy(OutputChannel& printer, const CaseInputs& inputs, const DragTable& table,
                std::span<const TrajectoryRow> rows, int rows_not_stored = 0);

// Asks "DO YOU WANT HARD COPY OF THIS OUTPUT?" until the answer is Y, y, N or n; on Y or y
// opens the printer, prints the copy and closes it.
void offer_printer_copy(Console& console, Printer& printer, const CaseInputs& inputs,
                        const DragTable& table, const RowStore& store);

}  // namespace kv
