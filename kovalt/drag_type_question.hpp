#pragma once
// The first question of a case: the drag type, whose table is then read.

#include <filesystem>
#include <string_view>
#include <vector>

#include "console/line_input.hpp"
#include "kovalt/drag_table.hpp"
#include "report/case_record.hpp"

namespace kv {

inline constexpr std::string_view DRAG_TYPE_LIST = "  (G1, G2, G5, G6, G7, G8, GI, GS, GL, RA4)";

// Prints the list and the question, asks drag_type, and reads the table of the type answered,
// looked for in the folders of `search` in turn.
DragTable select_drag_table(Console& console, CaseInputs& inputs,
                            const std::vector<std::filesystem::path>& search);

}  // namespace kv
