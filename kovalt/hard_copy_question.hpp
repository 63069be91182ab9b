#pragma once
// The question after the table: a hard copy of the case on the printer, or none.

#include "console/line_input.hpp"
#include "console/output/devices.hpp"
#include "kovalt/drag_table.hpp"
#include "report/case_record.hpp"
#include "report/trajectory_rows.hpp"

namespace kv {

// Asks "DO YOU WANT HARD COPY OF THIS OUTPUT?" until the answer is Y, y, N or n; on Y or y
// opens the printer, prints the copy of the case whose final run started at `elevation` and
// closes it.
void offer_printer_copy(Console& console, Printer& printer, const CaseInputs& inputs,
                        double elevation, const DragTable& table, const RowStore& store);

}  // namespace kv
