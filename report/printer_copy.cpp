/*
 * Writes one case to a printer channel from top to bottom, from the drag table to the trajectory
 * rows. The overload that takes a store only turns it into a span and a count; the other does all
 * the printing. The heads of an input block go through print_in_zones and its values through
 * print_zoned, which step through the same print zones, so they line up. Both leave the line open,
 * so print_copy has to end each line itself.
 */
#include "report/printer_copy.hpp"

#include <cmath>
#include <initializer_list>
#include <string>
#include <string_view>

#include "kovalt/error.hpp"
#include "numbers/checked.hpp"
#include "report/report_header.hpp"
#include "report/report_places.hpp"

namespace kv {

namespace {

void end_lines(OutputChannel& out, int count) {
  for (int i = 0; i < count; ++i)
    out.end_line();
}

// Free-form numbers in consecutive print zones; the line is left open.
void print_zoned(OutputChannel& out, std::initializer_list<double> values) {
  bool first = true;
  for (double value : values) {
    if (!first) out.next_zone();
    out.print_number(value, DOUBLE_DIGITS);
    first = false;
  }
}

// The elevation to thousandths of a minute, halves going up.
double printed_elevation(double elevation) {
  // Adding 0.5 before the floor rounds to the nearest thousandth: 12.3456 becomes 12346.1, then
  // 12346, then 12.346. Below zero a half also goes up, so -2.5 thousandths become -2.
  return std::floor(checked::finite(elevation * 1000 + 0.5, report_place::printer_elevation)) /
         1000;
}

}  // namespace

void print_copy(OutputChannel& printer, const CaseInputs& inputs, double elevation,
                const DragTable& table, const RowStore& store) {
  // The store fills its rows from position 1, so the span starts one past the front: 3 rows are
  // positions 1 to 3. The span only points into the store and copies nothing.
  print_copy(printer, inputs, elevation, table,
             std::span<const TrajectoryRow>(store.rows.data() + 1,
                                            static_cast<std::size_t>(store.row_count)),
             store.rows_not_stored);
}

void print_copy(OutputChannel& printer, const CaseInputs& inputs, double elevation,
                const DragTable& table, std::span<const TrajectoryRow> rows, int rows_not_stored) {
  const TrajectoryInputs& in = inputs.physics;
  printer.end_line();
  printer.print_text("DRAG FUNCTION:  ");
  printer.print_text(inputs.drag_type);
  end_lines(printer, 2);

  print_in_zones(printer, {"MACH NO.", "  CD"});
  printer.end_line();
  for (const DragPair& pair : table.pairs()) {
    print_zoned(printer, {pair.mach, pair.cd});
    printer.end_line();
  }
  printer.end_line();

  // The typed answer chooses this line, not the physics: an answer such as X prints no atmosphere,
  // and only the blank line below remains.
  const std::string_view atmosphere = atmosphere_line(inputs.atmosphere_answer);
  if (!atmosphere.empty()) {
    printer.print_text(atmosphere);
    printer.end_line();
  }
  printer.end_line();

  printer.print_text("PROJECTILE IDENTIFICATION:  ");
  printer.print_text(inputs.projectile_id);
  end_lines(printer, 2);

  print_in_zones(printer, {"MUZ VEL", "   C", "   H0", "  ELEV", "DENSITY"});
  printer.end_line();
  print_in_zones(printer, {"(FT/SEC)", "(LB/IN2)", "(INCHES)", "(MINUTES)", " RATIO"});
  end_lines(printer, 2);
  // Free-form printing sets no number of decimals, so the elevation is rounded beforehand; the
  // other values go out as the record holds them.
  print_zoned(printer, {in.muzzle_velocity_fps, in.ballistic_coefficient_lb_in2, in.sight_height_in,
                        printed_elevation(elevation), in.density_ratio});
  end_lines(printer, 3);

  print_in_zones(printer, {" TEMP", "RANGEWIND", "CROSSWIND", "RMATCH", "HMATCH"});
  printer.end_line();
  print_in_zones(printer, {"(DEG,F)", "  (MPH)", "  (MPH)", inputs.unit_label, "(INCHES)"});
  end_lines(printer, 2);
  print_zoned(printer, {inputs.temperature_shown, in.range_wind_mph, in.cross_wind_mph,
                        in.match_range_yd_or_m, in.match_height_in});
  end_lines(printer, 3);

  // The column heads on paper; most stand one column left of their place on the screen.
  print_placed(printer, {{1, "RANGE"},
                         {11, "HEIGHT"},
                         {23, "DEFL."},
                         {33, "VEL"},
                         {41, "TIME"},
                         {51, "VX"},
                         {60, "VY"},
                         {68, "VZ"}});
  printer.end_line();
  // The longer label, (METERS), takes 8 columns and so ends before the text at column 12.
  print_placed(printer, {{0, inputs.unit_label},
                         {12, "(IN)"},
                         {24, "(IN)"},
                         {32, "(FPS)"},
                         {40, "(SEC)"},
                         {50, "(FPS)"},
                         {59, "(FPS)"},
                         {67, "(FPS)"}});
  end_lines(printer, 2);

  for (const TrajectoryRow& row : rows) {
    print_row(printer, row);
    printer.end_line();
  }
  if (rows_not_stored > 0) {
    // The screen showed these rows, but the store had no room left for them.
    printer.print_text("(");
    printer.print_number(rows_not_stored, DOUBLE_DIGITS);
    printer.print_text("LATER ROWS NOT STORED)");
    printer.end_line();
  }
  end_lines(printer, 3);
}

}  // namespace kv
