/*
 * Computes the density of moist air, the ratio of a field density to a standard one, and the
 * default field temperature and pressure. The steps are calculated in double and mostly rounded to
 * single when stored, and those rounding points shape the final digits, so merging two steps can
 * change a result. The checked operations receive a Place that tells which calculation a fault
 * belongs to. Vapour pressure feeds the moist density, which serves both sides of the ratio.
 */
#include "kovalt/air_density.hpp"

#include "numbers/checked.hpp"

namespace kv {

namespace {

// Constants held in single precision; they enter each step widened to double.
constexpr float EXPONENT_FACTOR = 7.5f;
constexpr float CELSIUS_OFFSET = 237.7f;
// Five ninths to seven decimals, held in double unlike its neighbours; the exact quotient could
// shift the last digits of a density.
constexpr double KELVIN_PER_FAHRENHEIT = 0.5555556;
constexpr float KELVIN_AT_ZERO_CELSIUS = 273.15f;
constexpr float CELSIUS_SPAN = 5;
constexpr float FAHRENHEIT_SPAN = 9;

// Widening the operands first makes a product of two floats a double product, rounded once by
// to_single.
double wide(float x) {
  return static_cast<double>(x);
}

}  // namespace

float saturation_vapour_pressure(float t, Place place) {
  using namespace checked;
  const float c = to_single(div(wide(CELSIUS_SPAN) * (wide(t) - FAHRENHEIT_AT_ZERO_CELSIUS),
                                wide(FAHRENHEIT_SPAN), place),
                            place);
  // At 59 degrees Fahrenheit c is 15, so the exponent is 112.5 / 252.7, about 0.445. At c = 0 it
  // is zero and the result is SATURATION_FACTOR itself.
  const double exponent =
      div(wide(EXPONENT_FACTOR) * wide(c), wide(c) + wide(CELSIUS_OFFSET), place);
  return to_single(SATURATION_FACTOR * checked::pow(10.0, exponent, place), place);
}

float moist_air_density(float p, float t, float u, Place place) {
  using namespace checked;
  const float r = to_single(div(wide(u), 100.0, place), place);
  const float s = saturation_vapour_pressure(t, place);
  const float e = to_single(wide(s) * wide(r), place);
  // The factor that lowers dry density for water vapour. At 0 % humidity e is 0 and m is 1, which
  // leaves the dry density d.
  const float m =
      to_single(div(wide(p) - wide(VAPOUR_PRESSURE_FACTOR) * wide(e), wide(p), place), place);
  // Kept in double, with no rounding to single before it divides; 59 degrees Fahrenheit gives
  // about 288.15.
  const double kelvin =
      (wide(t) - FAHRENHEIT_AT_ZERO_CELSIUS) * KELVIN_PER_FAHRENHEIT + wide(KELVIN_AT_ZERO_CELSIUS);
  const float d = to_single(div(wide(p) * DENSITY_FACTOR, kelvin, place), place);
  return to_single(wide(m) * wide(d), place);
}

float air_density_ratio(float standard_density, const EnvironmentalConditions& field) {
  const Place place = Place::field_density;
  const float field_density = moist_air_density(
      field.absolute_pressure_inhg, field.field_temperature_f, field.field_humidity_pct, place);
  // The division shares the field's Place, so a zero standard density is reported there too.
  return checked::to_single(checked::div(wide(field_density), wide(standard_density), place),
                            place);
}

float default_field_temperature(float t0, float h) {
  return checked::to_single(wide(t0) - wide(h) * wide(LAPSE_RATE), Place::default_temperature);
}

float default_absolute_pressure(float q, float h) {
  using namespace checked;
  const Place place = Place::default_pressure;
  const float hm = to_single(div(wide(h), wide(FEET_PER_METER), place), place);
  const float sea_level_hpa = to_single(HPA_PER_INHG * wide(q), place);
  const float k = ALTIMETER_EXPONENT;
  const float f =
      to_single(wide(ALTIMETER_FACTOR_MANTISSA) * checked::pow(10.0, -5.0, place), place);
  // The pressure is raised to k, lowered by a term proportional to height in metres, and brought
  // back by the power 1 / k. At height 0 that term is zero, so q returns unchanged apart from
  // rounding.
  const float a = to_single(checked::pow(wide(sea_level_hpa), wide(k), place), place);
  const float b = to_single(wide(f) * wide(hm), place);
  // 1 / k stays a double: rounding it to single moves the result by several units.
  const float station_hpa = to_single(checked::pow(wide(a) - wide(b), 1.0 / wide(k), place), place);
  return to_single(div(wide(station_hpa), HPA_PER_INHG, place), place);
}

}  // namespace kv
