#pragma once
// The two standard atmospheres along a trajectory: how the air's temperature, speed of sound
// and density change with height above the line of sight.

namespace kv {

// Six numbers that describe the air along the trajectory (heights in feet, temperatures in
// degrees Fahrenheit, made absolute by adding RANKINE_OFFSET).
struct AtmosphereCoefficients {
  double density_lapse_1;      // linear term of the exponent of the density factor
  double density_lapse_2;      // its quadratic term
  double temperature_lapse_1;  // linear term of the exponent of the absolute-temperature factor
  double temperature_lapse_2;  // its quadratic term
  double drag_constant;        // constant of the drag factor (with density ratio and BC)
  double sound_speed_factor;   // speed of sound, ft/s, per square root of absolute temperature
};

// The coefficients of the two standard atmospheres.
inline constexpr AtmosphereCoefficients STANDARD_METRO_COEFFICIENTS{
    -3.158e-05, 0, -6.015e-06, 0, -0.0002048757, 49.19};
inline constexpr AtmosphereCoefficients ICAO_COEFFICIENTS{-2.926e-05, -1e-10,       -6.858e-06,
                                                          -2.776e-11, -0.000208551, 49.0223};

// The two standard atmospheres: the Army Standard Metro (linear exponents) and ICAO.
enum class StandardAtmosphere { army_standard_metro, icao };

// The coefficient set of a standard atmosphere.
constexpr const AtmosphereCoefficients& coefficients_of(StandardAtmosphere atmosphere) {
  return atmosphere == StandardAtmosphere::icao ? ICAO_COEFFICIENTS : STANDARD_METRO_COEFFICIENTS;
}

// Degrees Rankine at 0 deg F: a temperature made absolute.
inline constexpr double RANKINE_OFFSET = 459.67;

// The air at one height of the trajectory.
struct AirAtHeight {
  double temperature_f;
  double sound_speed_fps;
  double density_factor;  // relative to the density at height 0
};

// The air at height h (feet above the line of sight, negative below it), given the air
// temperature (deg F) at height 0: the absolute temperature and the density fall off
// exponentially with a quadratic exponent. Throws Error 6 (place 223) for a result beyond the
// double range, 5 (223) for a negative absolute temperature.
AirAtHeight atmosphere_at(const AtmosphereCoefficients& c, double temperature, double h);

}  // namespace kv
