#pragma once
// CaseInputs: every input of one trajectory case and the values derived from it, and the
// dialogue that asks for them.

#include <string>

#include "console/line_input.hpp"

namespace kv {

struct AtmosphereCoefficients {
  double density_lapse_1;
  double density_lapse_2;
  double temperature_lapse_1;
  double temperature_lapse_2;
  double drag_constant;
  double sound_speed_factor;
};

inline constexpr AtmosphereCoefficients STANDARD_METRO_COEFFICIENTS{
    -3.158e-05, 0, -6.015e-06, 0, -0.0002048757, 49.19};
inline constexpr AtmosphereCoefficients ICAO_COEFFICIENTS{-2.926e-05, -1e-10,       -6.858e-06,
                                                          -2.776e-11, -0.000208551, 49.0223};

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
  double elevation = 0;
  double density_ratio = 1;
  double temperature = 59;
  double print_interval = 50;
  double max_range = 500;
  double range_wind = 0;
  double cross_wind = 10;
  double match_range = 200;
  double match_height = 0;

  // Derived in every case.
  std::string unit_label = "(YARDS)";
  double feet_per_unit = 3;
  double step_units = 1;
  double step_feet = 3;
  AtmosphereCoefficients coefficients = STANDARD_METRO_COEFFICIENTS;
  double temperature_shown = 59;
};

// Rules A and B: unit label, feet per unit, the step and the atmosphere coefficients.
void derive_units_and_atmosphere(CaseInputs& inputs);
// Rule C: the temperature cut down to a tenth of a degree.
double shown_temperature(double temperature);
// Rule D: floor(max_range / print_interval + 1.5); a zero interval ends with error 11.
double table_line_count(double max_range, double print_interval);

// The whole case dialogue on the screen; returns when every field is set.
void ask_case_inputs(Console& console, CaseInputs& inputs);

}  // namespace kv
