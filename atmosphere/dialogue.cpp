/*
 * Carries out one conversation per pass: it asks for standard conditions, works out their air
 * density, asks for field conditions and prints the field density as a share of the standard one.
 * Answers are written straight into the two condition structs through references, so the value a
 * question offers as its default is the one the answer replaces. The order of the field questions
 * is fixed by the arithmetic, because later defaults are computed from earlier answers. The
 * density functions do the calculation; the code here only feeds them and lays out the screen.
 */
#include "dialogue.hpp"

#include <string>

#include "console/prompted_input.hpp"
#include "kovalt/air_density.hpp"
#include "kovalt/number_format.hpp"

namespace kv {

namespace {

// Prints the question on the open line and asks for `value` with it as the default.
void ask(Console& console, std::string_view question, float& value) {
  console.screen.print_text(question);
  ask_number(console, value);
}

void show_heading(OutputChannel& screen) {
  screen.clear_screen();
  screen.end_line();
  screen.print_text("  ATMOSPHERE v1.02");
  screen.end_line();
  screen.end_line();
  screen.print_text("FROM: STANDARD CONDITIONS");
  screen.end_line();
  screen.end_line();
  for (std::string_view line : STANDARD_LINES) {
    screen.print_text(line);
    screen.end_line();
  }
  screen.end_line();
}

// Asks the standard questions and gives the standard density of the answers.
float ask_standard(Console& console, StandardConditions& standard) {
  OutputChannel& screen = console.screen;
  ask(console, "ENTER STANDARD TEMPERATURE (DEG F)", standard.standard_temperature_f);
  screen.end_line();
  ask(console, "ENTER STANDARD PRESSURE (INCH Hg)", standard.standard_pressure_inhg);
  screen.end_line();
  ask(console, "ENTER STANDARD HUMIDITY (%)", standard.standard_humidity_pct);
  // Computed before the summary is printed, so a fault in these answers stops the pass ahead of
  // the "FROM" line.
  const float density =
      moist_air_density(standard.standard_pressure_inhg, standard.standard_temperature_f,
                        standard.standard_humidity_pct, Place::standard_density);
  screen.end_line();

  screen.print_text("FROM: STANDARD =");
  screen.print_number(standard.standard_pressure_inhg, SINGLE_DIGITS);
  screen.print_text("INCH Hg,");
  screen.print_number(standard.standard_temperature_f, SINGLE_DIGITS);
  screen.print_text("DEG F., 0 FEET,");
  screen.print_number(standard.standard_humidity_pct, SINGLE_DIGITS);
  screen.print_text("% RH");
  screen.end_line();
  screen.end_line();
  return density;
}

// Asks the field questions, each default derived from the answers before it, and gives the
// density ratio.
float ask_field(Console& console, const StandardConditions& standard, float standard_density) {
  OutputChannel& screen = console.screen;
  EnvironmentalConditions field;
  screen.print_text("TO: ENVIRONMENTAL CONDITIONS");
  screen.end_line();
  screen.end_line();

  // With 0 feet accepted, the temperature offered next is the standard temperature unchanged,
  // since the lapse term is zero.
  field.altitude_ft = 0;
  ask(console, "ENTER ALTITUDE (FEET)", field.altitude_ft);
  // Has to follow the altitude answer: the default falls in a straight line with height from the
  // standard temperature.
  field.field_temperature_f =
      default_field_temperature(standard.standard_temperature_f, field.altitude_ft);
  screen.end_line();
  ask(console, "ENTER TEMPERATURE (DEG F)", field.field_temperature_f);
  screen.end_line();

  field.sea_level_pressure_inhg = standard.standard_pressure_inhg;
  ask(console, "ENTER PRESSURE, CORRECTED TO SEA LEVEL (INCH Hg)", field.sea_level_pressure_inhg);
  // Altitude and sea-level pressure reach the ratio only through the defaults they produce. The
  // density reads absolute pressure, temperature and humidity, so a pressure typed at the next
  // question overrides both.
  field.absolute_pressure_inhg =
      default_absolute_pressure(field.sea_level_pressure_inhg, field.altitude_ft);
  screen.end_line();
  ask(console, "ABSOLUTE PRESSURE (INCH Hg)", field.absolute_pressure_inhg);

  field.field_humidity_pct = standard.standard_humidity_pct;
  screen.end_line();
  ask(console, "ENTER HUMIDITY (%)", field.field_humidity_pct);
  const float ratio = air_density_ratio(standard_density, field);
  screen.end_line();
  return ratio;
}

// Only exactly "Y" or "y" as the first item goes on; typed-ahead keys count as the answer.
bool another_pass(Console& console) {
  InputLine line = read_line(console, "DO AGAIN (y/N)");
  const std::string item = next_text(line);
  // The whole item is compared, so "yes" ends the program just as "n" does.
  return item == "Y" || item == "y";
}

}  // namespace

void run_air_density(Console& console) {
  // Lives outside the loop; declared inside it, the standard answers would be lost at each new
  // pass.
  StandardConditions standard;
  do {
    show_heading(console.screen);
    const float standard_density = ask_standard(console, standard);
    const float ratio = ask_field(console, standard, standard_density);
    console.screen.print_text("  AIR DENSITY RATIO = ");
    console.screen.print_formatted(RATIO_FORMAT, {ratio});
    console.screen.end_line();
    console.screen.end_line();
  } while (another_pass(console));
}

}  // namespace kv
