#pragma once
// The question-and-answer dialogue of the air density program.

#include <array>
#include <string_view>

#include "console/line_input.hpp"

namespace kv {

inline constexpr std::string_view RATIO_FORMAT = "#.#####";

// Shown in every pass for the user's information; nothing selects or reads them.
inline constexpr std::array<std::string_view, 3> STANDARD_LINES = {
    "  BALLISTIC STANDARD = 29.528 INCH Hg, 59 DEG F., 78 % HUMIDITY",
    "  ICAO STANDARD      = 29.921 INCH Hg, 59 DEG F.,  0 % HUMIDITY",
    "  INGALLS STANDARD   = 30.000 INCH Hg, 60 DEG F., 67 % HUMIDITY",
};

// Runs passes of standard and field questions, each ending with the density ratio, until the
// answer to "DO AGAIN (y/N)" is anything but "Y" or "y". The standard values carry over from
// pass to pass; the field values get fresh defaults. Arithmetic faults end it by Error.
void run_air_density(Console& console);

}  // namespace kv
