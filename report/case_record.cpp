/*
 * Turns the answers of a case into engine settings and back, so that the answers, the physics and
 * the unit label of one record agree.
 */
#include "report/case_record.hpp"

#include <cmath>

#include "numbers/checked.hpp"
#include "report/report_places.hpp"

namespace kv {

void derive_units_and_atmosphere(CaseInputs& inputs) {
  // Only an exact one-letter Y chooses yards; every other answer means meters.
  const bool yards = inputs.units_answer == "Y" || inputs.units_answer == "y";
  inputs.physics.unit = yards ? RangeUnit::yards : RangeUnit::meters;
  inputs.unit_label = yards ? "(YARDS)" : "(METERS)";
  const bool icao = inputs.atmosphere_answer == "I" || inputs.atmosphere_answer == "i";
  inputs.physics.atmosphere =
      icao ? StandardAtmosphere::icao : StandardAtmosphere::army_standard_metro;
}

double shown_temperature(double temperature) {
  // The floor works on ten times the value: 59.97 gives 599 and shows 59.9, and -0.05 goes down to
  // -0.1.
  return std::floor(checked::finite(temperature * 10, report_place::temperature)) / 10;
}

void derive_answers(CaseInputs& record) {
  record.units_answer = record.physics.unit == RangeUnit::yards ? "Y" : "M";
  record.atmosphere_answer = record.physics.atmosphere == StandardAtmosphere::icao ? "I" : "S";
  // Comes last, as it reads both answers set above.
  derive_units_and_atmosphere(record);
}

}  // namespace kv
