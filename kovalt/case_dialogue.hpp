#pragma once
// The questions of one trajectory case, from the range unit to the match height.

#include "console/line_input.hpp"
#include "kovalt/error.hpp"
#include "report/case_record.hpp"

namespace kv {

namespace kovalt_place {
inline constexpr Place line_check{201};  // floor(max_range / print_interval + 1.5)
}  // namespace kovalt_place

// The line count of the table: floor(max_range / print_interval + 1.5); a zero interval ends
// with error 11 (place 201).
double table_line_count(double max_range, double print_interval);

// The whole case dialogue on the screen; returns when every field is set. The drag type is
// asked before it (drag_type_question.hpp).
void ask_case_inputs(Console& console, CaseInputs& inputs);

}  // namespace kv
