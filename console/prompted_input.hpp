#pragma once
// The questions with a default in brackets: ENTER alone keeps the variable, any other answer
// replaces it. The caller has printed the question and left the line open.

#include <string>

#include "console/line_input.hpp"

namespace kv {

inline constexpr float PAUSE_SECONDS = 0.2f;

// 64-bit: the default in free form with 15 digits. A typed number beyond the double range
// ends the program with error 6.
void ask_number(Console& console, double& value);
// 32-bit: 7 digits; the answer is rounded to single (beyond its range: error 6).
void ask_number(Console& console, float& value);
// The default through "###.###".
void ask_number_fixed(Console& console, double& value);
void ask_text(Console& console, std::string& value);
// Returns no earlier than PAUSE_SECONDS after it was called.
void pause_short(Clock& clock);

}  // namespace kv
