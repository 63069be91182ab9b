#pragma once
// The screen header of a case: atmosphere, drag function, projectile, the two input blocks and
// the column heads of the table.

#include <string_view>

#include "console/output.hpp"
#include "trajectory/case_inputs.hpp"

namespace kv {

inline constexpr std::string_view HEADER_FORMAT_1 =
    " ####.#       ###.###        ##.##         ####.##      ##.###";
inline constexpr std::string_view HEADER_FORMAT_2 =
    " ###.#          ##.#          ##.#       #####.#        ###.##";

// "ARMY STANDARD METRO", "ICAO STANDARD ATMOSPHERE", or empty for any other answer.
std::string_view atmosphere_line(std::string_view atmosphere_answer);

// Clears the screen and prints the header.
void print_report_header(OutputChannel& screen, const CaseInputs& inputs);

}  // namespace kv
