#pragma once
// CaseInputs: the dialogue's record of one trajectory case, its answers as typed and the labels
// the reports print, and the dialogue that asks for them. The physics gets a TrajectoryInputs
// made from it.

#include <string>

#include "console/line_input.hpp"
#include "kovalt/trajectory.hpp"

namespace kv {

inline constexpr int MAX_TABLE_LINES = 101;

struct CaseInputs {
  // Entered, in the order of the dialogue; start-up defaults.
  std::string drag_type = "G1";
  std::string units_answer = "Y";
  std::string atmosphere_answer = "S";
  std::string projectile_id = "NONE";
  double muzzle_velocity = 2800;
  double ballistic_coefficient = static_cast<double>(0.4f);
  double sight_height = 1.5;
  double elevation = 0;  // as typed; after the computation, the elevation of the final run
  double density_ratio = 1;
  double temperature = 59;
  double print_interval = 50;
  double max_range = 500;
  double range_wind = 0;
  double cross_wind = 10;
  double match_range = 200;
  double match_height = 0;

  // Derived in every case.
  RangeUnit unit = RangeUnit::yards;
  StandardAtmosphere atmosphere = StandardAtmosphere::army_standard_metro;
  std::string unit_label = "(YARDS)";
  double temperature_shown = 59;
};

// The range unit and the atmosphere from their answers: only an exact "Y" or "y" means yards
// (every other answer meters), only an exact "I" or "i" the ICAO atmosphere (every other answer
// the Army Standard Metro); and the unit label.
void derive_units_and_atmosphere(CaseInputs& inputs);
// The temperature cut down to a tenth of a degree, towards minus infinity, as the reports show it.
double shown_temperature(double temperature);
// The line count of the table: floor(max_range / print_interval + 1.5); a zero interval ends
// with error 11.
double table_line_count(double max_range, double print_interval);

// The physics of the case.
TrajectoryInputs trajectory_inputs(const CaseInputs& inputs);

// The whole case dialogue on the screen; returns when every field is set.
void ask_case_inputs(Console& console, CaseInputs& inputs);

}  // namespace kv
