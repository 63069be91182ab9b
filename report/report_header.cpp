/*
 * Lays out the screen header of a case and supplies the layout helpers that the printer copy
 * shares. Text is placed in one of two ways: print_in_zones steps from print zone to print zone,
 * and print_placed tabs to given columns. Both leave the line open, and the local line versions
 * add the line end. print_report_header clears the screen before it writes anything and stops
 * after the rule under the column heads, so rows printed next stand right below it.
 */
#include "report/report_header.hpp"

#include <initializer_list>

namespace kv {

namespace {

void print_zoned_line(OutputChannel& out, std::initializer_list<std::string_view> texts) {
  print_in_zones(out, texts);
  out.end_line();
}

void print_placed_line(OutputChannel& out, std::initializer_list<PlacedText> texts) {
  print_placed(out, texts);
  out.end_line();
}

}  // namespace

void print_in_zones(OutputChannel& out, std::initializer_list<std::string_view> texts) {
  bool first = true;
  for (std::string_view text : texts) {
    if (!first) out.next_zone();
    out.print_text(text);
    first = false;
  }
}

void print_placed(OutputChannel& out, std::initializer_list<PlacedText> texts) {
  for (const PlacedText& placed : texts) {
    if (placed.column > 0) out.tab_to(placed.column);
    out.print_text(placed.text);
  }
}

// The answer has to be the single letter alone; "S " with a blank already gives the empty text.
// Callers test for empty before printing, or the header would gain a blank line.
std::string_view atmosphere_line(std::string_view atmosphere_answer) {
  if (atmosphere_answer == "S" || atmosphere_answer == "s") return "ARMY STANDARD METRO";
  if (atmosphere_answer == "I" || atmosphere_answer == "i") return "ICAO STANDARD ATMOSPHERE";
  return {};
}

// The unit label and the shown temperature must be up to date in the record before the call, since
// nothing here derives them.
void print_report_header(OutputChannel& screen, const CaseInputs& inputs, double elevation) {
  const TrajectoryInputs& in = inputs.physics;
  screen.clear_screen();
  screen.end_line();
  screen.end_line();

  const std::string_view atmosphere = atmosphere_line(inputs.atmosphere_answer);
  if (!atmosphere.empty()) {
    screen.print_text(atmosphere);
    screen.end_line();
  }
  // Label and value are two pieces, so a long value moves to a line of its own.
  screen.print_text("DRAG FUNCTION:  ");
  screen.print_text(inputs.drag_type);
  screen.end_line();
  screen.print_text("PROJECTILE IDENTIFICATION:  ");
  screen.print_text(inputs.projectile_id);
  screen.end_line();
  screen.end_line();

  print_zoned_line(screen, {"MUZ VEL", "  BC", "   H0", "  ELEV", "DENSITY"});
  print_zoned_line(screen, {"(FT/SEC)", "(LB/IN2)", "(INCHES)", "(MINUTES)", " RATIO"});
  print_zoned_line(screen, {"--------", "--------", "--------", "---------", "-------"});
  // The values fill the fields of the format from left to right, so their order must follow the
  // heads above. The elevation goes in unrounded, because its field, ####.##, sets the decimals.
  screen.print_formatted(HEADER_FORMAT_1, {in.muzzle_velocity_fps, in.ballistic_coefficient_lb_in2,
                                           in.sight_height_in, elevation, in.density_ratio});
  screen.end_line();
  screen.end_line();

  print_zoned_line(screen, {" TEMP", "RANGEWIND", "CROSSWIND", "RMATCH", "HMATCH"});
  print_zoned_line(screen, {"(DEG,F)", "  (MPH)", "  (MPH)", inputs.unit_label, "(INCHES)"});
  print_zoned_line(screen, {"-------", "--------", "--------", "-------", "--------"});
  screen.print_formatted(HEADER_FORMAT_2,
                         {inputs.temperature_shown, in.range_wind_mph, in.cross_wind_mph,
                          in.match_range_yd_or_m, in.match_height_in});
  screen.end_line();
  screen.end_line();

  // These columns belong to the fields of ROW_FORMAT, through which print_row writes the table. A
  // field moved there needs its head, unit and rule moved here, and its heads on the printer copy
  // too.
  print_placed_line(screen, {{2, "RANGE"},
                             {11, "HEIGHT"},
                             {24, "DEFL."},
                             {34, "VEL"},
                             {42, "TIME"},
                             {52, "VX"},
                             {61, "VY"},
                             {69, "VZ"}});
  print_placed_line(screen, {{0, inputs.unit_label},
                             {12, "(IN)"},
                             {24, "(IN)"},
                             {33, "(FPS)"},
                             {42, "(SEC)"},
                             {51, "(FPS)"},
                             {60, "(FPS)"},
                             {68, "(FPS)"}});
  print_placed_line(screen, {{0, "-------"},
                             {11, "-------"},
                             {23, "-------"},
                             {32, "-------"},
                             {41, "-------"},
                             {50, "-------"},
                             {59, "-------"},
                             {67, "-------"}});
}

}  // namespace kv
