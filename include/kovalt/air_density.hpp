#pragma once
// The moist-air model: the density of moist air, the ratio of a field density to a standard
// one (the air density ratio of a trajectory), and the two defaults derived from the altitude
// (a field temperature and the station pressure). Every stored quantity is a single; each step
// is evaluated in double and rounded when stored, so every front end gets the same bits.

#include "kovalt/error.hpp"
#include "kovalt/units.hpp"

namespace kv {

// The condition the ratio refers to, at altitude 0.
struct StandardConditions {
  float standard_temperature_f = 59;       // degrees Fahrenheit
  float standard_pressure_inhg = 29.528f;  // inches of mercury
  float standard_humidity_pct = 78;        // percent relative humidity
};

// The field condition of one pass. Only absolute_pressure, field_temperature and field_humidity
// enter the density; the other two serve the defaults.
struct EnvironmentalConditions {
  float altitude_ft = 0;              // feet
  float field_temperature_f = 0;      // degrees Fahrenheit
  float sea_level_pressure_inhg = 0;  // inches of mercury, corrected to sea level
  float absolute_pressure_inhg = 0;   // inches of mercury at the altitude
  float field_humidity_pct = 0;       // percent relative humidity
};

inline constexpr double SATURATION_FACTOR = 0.1804281;  // inHg at 0 deg C
inline constexpr float VAPOUR_PRESSURE_FACTOR = 0.3783f;
inline constexpr double DENSITY_FACTOR = 0.02289205;  // per inHg per kelvin
inline constexpr float LAPSE_RATE = 0.003566f;        // deg F per foot
// The model's own feet per meter, for its altitude in meters: 3.2804, not the 3.28084 of the
// exact foot.
inline constexpr float FEET_PER_METER = 3.2804f;
inline constexpr float ALTIMETER_EXPONENT = 0.190284f;
// The mantissa of ALTIMETER_FACTOR; the factor is this times 10 to the -5, rounded to single.
inline constexpr float ALTIMETER_FACTOR_MANTISSA = 8.4288f;

// Saturation vapour pressure over water (inHg) at temperature t (deg F). A Celsius value of
// exactly -237.7 is error 11, a result beyond the single range error 6, both at `place`.
float saturation_vapour_pressure(float t, Place place = Place::standard_density);

// Density of moist air at pressure p (inHg), temperature t (deg F) and humidity u (percent), in
// the fixed unit of DENSITY_FACTOR. A pressure of 0 is error 11 at `place`.
float moist_air_density(float p, float t, float u, Place place = Place::standard_density);

// The density of the field condition (absolute pressure, field temperature and humidity)
// divided by `standard_density`, rounded to single. Error 11 (place 302) for an absolute pressure
// or a standard density of 0, 6 (302) for a result beyond the single range.
float air_density_ratio(float standard_density, const EnvironmentalConditions& field);

// The field temperature offered at altitude h (feet): t0 - h x LAPSE_RATE; error 6 (place 303)
// beyond the single range.
float default_field_temperature(float t0, float h);

// The station pressure (inHg) that belongs to the sea-level pressure q at altitude h (feet). A
// negative q, or an altitude too high for q, is a real power of a negative number: error 5
// (place 304); 6 (304) beyond the single range.
float default_absolute_pressure(float q, float h);

}  // namespace kv
