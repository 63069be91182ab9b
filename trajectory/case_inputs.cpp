/*
 * Asks the questions of one trajectory case on the console, stores the answers in a CaseInputs and
 * copies the physical ones into a TrajectoryInputs. The small helpers each print a question, read
 * into the field they are given and end the line. The order matters: the unit and its label are
 * derived from the first answers, because later questions print the label. Print interval and
 * maximum range are asked as a pair, again and again while the table would be too long and the
 * user wants to change them.
 */
#include "trajectory/case_inputs.hpp"

#include <cmath>
#include <string_view>

#include "console/prompted_input.hpp"
#include "kovalt/checked.hpp"

namespace kv {

namespace {

// The question on the open line, then the text answer into `value`, then the line end.
void ask_text_line(Console& console, std::string_view question, std::string& value) {
  // The answer is typed on the same line as the question, so the line may end only after the read.
  console.screen.print_text(question);
  ask_text(console, value);
  console.screen.end_line();
}

void ask_number_line(Console& console, std::string_view question, double& value) {
  console.screen.print_text(question);
  ask_number(console, value);
  console.screen.end_line();
}

// A question whose text carries the unit label between two pieces.
void ask_range_line(Console& console, std::string_view question, const std::string& unit_label,
                    double& value) {
  // The question must bring its own trailing blank: "ENTER RANGE PRINT INTERVAL " and "(YARDS)"
  // become "ENTER RANGE PRINT INTERVAL (YARDS):".
  console.screen.print_text(question);
  console.screen.print_text(unit_label);
  console.screen.print_text(":");
  ask_number(console, value);
  console.screen.end_line();
}

void print_line(OutputChannel& screen, std::string_view text) {
  screen.print_text(text);
  screen.end_line();
}

// The line check: true when the user wants to enter the two range values again. The answer is
// read without a default and without discarding keys typed ahead.
bool wants_larger_step(Console& console, const CaseInputs& inputs) {
  // A count of exactly 101 passes without a question: range 5000 at interval 50 gives 101, while
  // 5050 gives 102 and asks.
  if (table_line_count(inputs.max_range, inputs.print_interval) <= MAX_TABLE_LINES) return false;
  OutputChannel& screen = console.screen;
  print_line(screen, "THIS PRINT INTERVAL GIVES OVER 100 LINES OF OUTPUT!");
  screen.print_text("INCREASE PRINT STEP? (ENTER Y FOR YES, N FOR NO:)");
  InputLine line = read_line(console);
  const std::string answer = next_text(line);
  screen.end_line();
  // Anything but a single Y or y, an empty answer included, keeps the values, so a table above the
  // limit is still possible.
  return answer == "Y" || answer == "y";
}

}  // namespace

// Unit and label are set from the same flag, so the label printed in questions always matches the
// unit given to the physics. The typed answers are left as they are.
void derive_units_and_atmosphere(CaseInputs& inputs) {
  // Only an exact one-letter Y chooses yards; every other answer means meters.
  const bool yards = inputs.units_answer == "Y" || inputs.units_answer == "y";
  inputs.unit = yards ? RangeUnit::yards : RangeUnit::meters;
  inputs.unit_label = yards ? "(YARDS)" : "(METERS)";
  const bool icao = inputs.atmosphere_answer == "I" || inputs.atmosphere_answer == "i";
  inputs.atmosphere = icao ? StandardAtmosphere::icao : StandardAtmosphere::army_standard_metro;
}

// Copies field by field, without the labels, the typed letters and the drag type. A physical field
// added to CaseInputs has to be copied here as well, or the physics will not see it.
TrajectoryInputs trajectory_inputs(const CaseInputs& inputs) {
  TrajectoryInputs physics;
  physics.unit = inputs.unit;
  physics.atmosphere = inputs.atmosphere;
  physics.muzzle_velocity = inputs.muzzle_velocity;
  physics.ballistic_coefficient = inputs.ballistic_coefficient;
  physics.sight_height = inputs.sight_height;
  physics.elevation = inputs.elevation;
  physics.density_ratio = inputs.density_ratio;
  physics.temperature = inputs.temperature;
  physics.print_interval = inputs.print_interval;
  physics.max_range = inputs.max_range;
  physics.range_wind = inputs.range_wind;
  physics.cross_wind = inputs.cross_wind;
  physics.match_range = inputs.match_range;
  physics.match_height = inputs.match_height;
  return physics;
}

// Floor rather than truncation decides negative values: 59.37 becomes 593.7, 593, then 59.3, but
// -0.25 becomes -2.5, -3, then -0.3. The product is checked because multiplying by ten can
// overflow.
double shown_temperature(double temperature) {
  return std::floor(checked::finite(temperature * 10, Place::report_temperature)) / 10;
}

// Adding 1.5 rounds the number of intervals to the nearest whole number and adds one row for range
// zero: 500 / 50 gives 11.5, so 11, and 530 / 50 gives 12.1, so 12. The result stays a double, so
// a huge ratio needs no conversion to int.
double table_line_count(double max_range, double print_interval) {
  return std::floor(checked::div(max_range, print_interval, Place::line_check) + 1.5);
}

void ask_case_inputs(Console& console, CaseInputs& inputs) {
  OutputChannel& screen = console.screen;
  screen.end_line();
  ask_text_line(
      console, "RANGE IN YARDS OR METERS? (ENTER Y FOR YARDS, M FOR METERS):", inputs.units_answer);
  print_line(screen, "  (STANDARD = 59 DEG F., 29.528 INCH Hg, 78% HUMIDITY)");
  print_line(screen, "  (ICAO     = 59 DEG F., 29.921 INCH Hg,  0% HUMIDITY)");
  ask_text_line(console, "ARMY STANDARD METRO OR ICAO? (ENTER S FOR STANDARD, I FOR ICAO):",
                inputs.atmosphere_answer);
  // Must follow both answers and precede the range questions, which would otherwise print the
  // label of the previous case.
  derive_units_and_atmosphere(inputs);

  ask_text_line(console, "ENTER PROJECTILE IDENTIFICATION:", inputs.projectile_id);
  ask_number_line(console, "ENTER MUZZLE VELOCITY (FEET/SECOND):", inputs.muzzle_velocity);
  screen.print_text("ENTER BALLISTIC COEFFICIENT (LB/IN^2):");
  ask_number_fixed(console, inputs.ballistic_coefficient);
  screen.end_line();
  ask_number_line(console,
                  "ENTER HEIGHT OF SIGHT LINE ABOVE BORE LINE (INCHES):", inputs.sight_height);
  // The elevation of the previous case (typed or matched) is never offered.
  screen.print_text("ENTER GUN ELEVATION ANGLE (MINUTES):");
  // The search for a match in compute_trajectory overwrites this field, so it is cleared before it
  // is passed on.
  inputs.elevation = 0;
  ask_number(console, inputs.elevation);
  screen.end_line();
  ask_number_line(console,
                  "ENTER RATIO OF AIR DENSITY TO SEA LEVEL STANDARD:", inputs.density_ratio);
  screen.print_text("ENTER AIR TEMPERATURE (DEGREES, FAHRENHEIT):");
  ask_number(console, inputs.temperature);
  // Only the shown copy is cut to a tenth; the physics gets the temperature as entered.
  inputs.temperature_shown = shown_temperature(inputs.temperature);
  screen.end_line();

  do {
    // Both values are asked again on a repeat, since the line count depends on their ratio.
    ask_range_line(console, "ENTER RANGE PRINT INTERVAL ", inputs.unit_label,
                   inputs.print_interval);
    ask_range_line(console, "ENTER RANGE TO TERMINATE TRAJECTORY ", inputs.unit_label,
                   inputs.max_range);
  } while (wants_larger_step(console, inputs));

  ask_number_line(console, "ENTER RANGE WIND SPEED (MILES/HOUR):", inputs.range_wind);
  ask_number_line(console, "ENTER CROSS WIND SPEED (MILES/HOUR):", inputs.cross_wind);
  print_line(screen, "  THE FOLLOWING TWO INPUTS SPECIFY THE COORDINATES");
  print_line(screen, "  OF A POINT THROUGH WHICH THE TRAJECTORY MUST PASS");
  print_line(screen, "  IF THIS OPTION IS NOT DESIRED, INPUT ZERO FOR BOTH");
  print_line(screen, "  THE MATCH RANGE AND THE MATCH HEIGHT.");
  screen.end_line();
  // In compute_trajectory a non-zero match range alone turns the search on; with range zero the
  // height has no effect on the runs.
  ask_range_line(console, "ENTER THE TRAJECTORY MATCH RANGE, RMATCH ", inputs.unit_label,
                 inputs.match_range);
  ask_number_line(console,
                  "ENTER THE TRAJECTORY MATCH HEIGHT, HMATCH (INCHES):", inputs.match_height);
  screen.end_line();
}

}  // namespace kv
