#pragma once
// The screen header of a case: atmosphere, drag function, projectile, the two input blocks and
// the column heads of the table.

#include <initializer_list>
#include <string_view>

#include "console/output/output_channel.hpp"
#include "report/case_record.hpp"

namespace kv {

inline constexpr std::string_view HEADER_FORMAT_1 =
    " ####.#       ###.###        ##.##         ####.##      ##.###";
inline constexpr std::string_view HEADER_FORMAT_2 =
    " ###.#          ##.#          ##.#       #####.#        ###.##";

// Texts at consecutive print zones (columns 1, 15, 29, 43, 57); the line is left open. The
// screen header and the printer copy lay out their input blocks with it.
void print_in_zones(OutputChannel& out, std::initializer_list<std::string_view> texts);

struct PlacedText {
  int column;  // 0: where the line stands, with no move
  std::string_view text;
};

// Each text after a tab_to its column; the line is left open.
void print_placed(OutputChannel& out, std::initializer_list<PlacedText> texts);

// "ARMY STANDARD METRO", "ICAO STANDARD ATMOSPHERE", or empty for any other answer.
std::string_view atmosphere_line(std::string_view atmosphere_answer);

// Clears the screen and prints the header, with `elevation` (minutes) for the final run's.
void print_report_header(OutputChannel& screen, const CaseInputs& inputs, double elevation);

}  // namespace kv
