#pragma once
// CaseInputs: the one record of a trajectory case that both programs fill and every report
// prints: the engine's inputs, the answers as typed, and the labels the reports show.

#include <string>

#include "kovalt/trajectory.hpp"

namespace kv {

// The rows a table keeps for its copy: the muzzle row and 100 more.
inline constexpr int MAX_TABLE_LINES = 101;

struct CaseInputs {
  // The physics; the dialogue asks for it in this order, from the start-up case.
  TrajectoryInputs physics = start_up_case();

  // The answers as typed, which the reports show as they were typed.
  std::string drag_type = "G1";
  std::string units_answer = "Y";
  std::string atmosphere_answer = "S";
  std::string projectile_id = "NONE";

  // Derived from the answers (derive_units_and_atmosphere, shown_temperature).
  std::string unit_label = "(YARDS)";
  double temperature_shown = 59;
};

// The range unit and the atmosphere of the physics from their answers: only an exact "Y" or "y"
// means yards (every other answer meters), only an exact "I" or "i" the ICAO atmosphere (every
// other answer the Army Standard Metro); and the unit label.
void derive_units_and_atmosphere(CaseInputs& inputs);

// The temperature cut down to a tenth of a degree, towards minus infinity, as the reports show
// it. Error 6 at place 241 beyond the double range.
double shown_temperature(double temperature);

// For a record whose physics was set directly rather than typed: the answers that choose its
// unit and atmosphere, and the unit label. The shown temperature is left to the report that
// shows it.
void derive_answers(CaseInputs& record);

}  // namespace kv
