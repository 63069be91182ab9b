/*
 * Asks the user for one case, question by question, and writes each answer straight into the
 * CaseInputs it was given. Small helpers keep a question, its answer and the line end together.
 * The units and atmosphere come first, because the range questions print a unit label, and the two
 * range values are asked again for as long as the table would be long and the user wants a larger
 * step. Nothing is computed here beyond the line count and the values derived from the answers.
 */
#include "case_dialogue.hpp"

#include <cmath>
#include <string_view>

#include "console/prompted_input.hpp"
#include "numbers/checked.hpp"

namespace kv {

namespace {

// The question on the open line, then the text answer into `value`, then the line end.
void ask_text_line(Console& console, std::string_view question, std::string& value) {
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
  // The question ends in a blank and has no colon, since the label and the colon are added here.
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
  // A count equal to MAX_TABLE_LINES still passes without a question.
  if (table_line_count(inputs.physics.max_range_yd_or_m, inputs.physics.print_interval_yd_or_m) <=
      MAX_TABLE_LINES)
    return false;
  OutputChannel& screen = console.screen;
  print_line(screen, "THIS PRINT INTERVAL GIVES OVER 100 LINES OF OUTPUT!");
  screen.print_text("INCREASE PRINT STEP? (ENTER Y FOR YES, N FOR NO:)");
  InputLine line = read_line(console);
  const std::string answer = next_text(line);
  screen.end_line();
  // Only Y or y asks for the ranges again; with any other answer the long table is accepted as it
  // stands.
  return answer == "Y" || answer == "y";
}

}  // namespace

double table_line_count(double max_range, double print_interval) {
  // The ratio rounded to the nearest whole number, plus one for the muzzle row: 500 at every 50
  // gives floor(10 + 1.5) = 11.
  return std::floor(checked::div(max_range, print_interval, kovalt_place::line_check) + 1.5);
}

// Fields are filled as the questions go, so an exception partway leaves the earlier answers in
// `inputs`.
void ask_case_inputs(Console& console, CaseInputs& inputs) {
  OutputChannel& screen = console.screen;
  screen.end_line();
  ask_text_line(
      console, "RANGE IN YARDS OR METERS? (ENTER Y FOR YARDS, M FOR METERS):", inputs.units_answer);
  print_line(screen, "  (STANDARD = 59 DEG F., 29.528 INCH Hg, 78% HUMIDITY)");
  print_line(screen, "  (ICAO     = 59 DEG F., 29.921 INCH Hg,  0% HUMIDITY)");
  ask_text_line(console, "ARMY STANDARD METRO OR ICAO? (ENTER S FOR STANDARD, I FOR ICAO):",
                inputs.atmosphere_answer);
  // Needs both answers above, and has to run before the range questions, which print
  // inputs.unit_label.
  derive_units_and_atmosphere(inputs);

  ask_text_line(console, "ENTER PROJECTILE IDENTIFICATION:", inputs.projectile_id);
  ask_number_line(console,
                  "ENTER MUZZLE VELOCITY (FEET/SECOND):", inputs.physics.muzzle_velocity_fps);
  screen.print_text("ENTER BALLISTIC COEFFICIENT (LB/IN^2):");
  ask_number_fixed(console, inputs.physics.ballistic_coefficient_lb_in2);
  screen.end_line();
  ask_number_line(console, "ENTER HEIGHT OF SIGHT LINE ABOVE BORE LINE (INCHES):",
                  inputs.physics.sight_height_in);
  // The elevation of the previous case (typed or matched) is never offered.
  screen.print_text("ENTER GUN ELEVATION ANGLE (MINUTES):");
  // The reset must precede the call, which gets the field by reference; the other fields enter
  // their questions with the value they hold.
  inputs.physics.elevation_moa = 0;
  ask_number(console, inputs.physics.elevation_moa);
  screen.end_line();
  ask_number_line(
      console, "ENTER RATIO OF AIR DENSITY TO SEA LEVEL STANDARD:", inputs.physics.density_ratio);
  screen.print_text("ENTER AIR TEMPERATURE (DEGREES, FAHRENHEIT):");
  ask_number(console, inputs.physics.temperature_f);
  // Worked out again after every answer, so that it belongs to the temperature just entered.
  inputs.temperature_shown = shown_temperature(inputs.physics.temperature_f);
  screen.end_line();

  do {
    ask_range_line(console, "ENTER RANGE PRINT INTERVAL ", inputs.unit_label,
                   inputs.physics.print_interval_yd_or_m);
    ask_range_line(console, "ENTER RANGE TO TERMINATE TRAJECTORY ", inputs.unit_label,
                   inputs.physics.max_range_yd_or_m);
  } while (wants_larger_step(console, inputs));

  // The prompts don't give the signs: a positive range wind is a tail wind, a positive cross wind
  // blows towards positive deflection.
  ask_number_line(console, "ENTER RANGE WIND SPEED (MILES/HOUR):", inputs.physics.range_wind_mph);
  ask_number_line(console, "ENTER CROSS WIND SPEED (MILES/HOUR):", inputs.physics.cross_wind_mph);
  print_line(screen, "  THE FOLLOWING TWO INPUTS SPECIFY THE COORDINATES");
  print_line(screen, "  OF A POINT THROUGH WHICH THE TRAJECTORY MUST PASS");
  print_line(screen, "  IF THIS OPTION IS NOT DESIRED, INPUT ZERO FOR BOTH");
  print_line(screen, "  THE MATCH RANGE AND THE MATCH HEIGHT.");
  screen.end_line();
  // The range alone switches the search on: at 0 the match height has no effect, otherwise the
  // elevation entered above is the first trial.
  ask_range_line(console, "ENTER THE TRAJECTORY MATCH RANGE, RMATCH ", inputs.unit_label,
                 inputs.physics.match_range_yd_or_m);
  ask_number_line(console, "ENTER THE TRAJECTORY MATCH HEIGHT, HMATCH (INCHES):",
                  inputs.physics.match_height_in);
  screen.end_line();
}

}  // namespace kv
