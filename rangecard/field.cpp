/*
 * Works out the air density ratio of a case from its field conditions and puts it into the physics
 * the engine flies with. apply_field_conditions passes the case's "given" flags to
 * field_density_ratio, which fills each value not given and returns the ratio. Later steps that
 * read the case's air temperature, such as the powder temperature, have to come after it.
 */
#include "rangecard/field.hpp"

#include "kovalt/air_density.hpp"

namespace kv::rangecard {

float field_density_ratio(FieldConditions& conditions, bool field_temperature_given,
                          bool sea_level_pressure_given, bool station_pressure_given,
                          bool humidity_given) {
  const StandardConditions& standard = conditions.standard;
  EnvironmentalConditions& field = conditions.field;
  const float standard_density =
      moist_air_density(standard.standard_pressure_inhg, standard.standard_temperature_f,
                        standard.standard_humidity_pct, Place::standard_density);
  // The dialogue works out each default even when the answer replaces it, so its faults count.
  const float offered_temperature =
      default_field_temperature(standard.standard_temperature_f, field.altitude_ft);
  if (!field_temperature_given) field.field_temperature_f = offered_temperature;
  // Must be settled before the next step, which derives the station pressure from it.
  if (!sea_level_pressure_given) field.sea_level_pressure_inhg = standard.standard_pressure_inhg;
  const float offered_pressure =
      default_absolute_pressure(field.sea_level_pressure_inhg, field.altitude_ft);
  if (!station_pressure_given) field.absolute_pressure_inhg = offered_pressure;
  if (!humidity_given) field.field_humidity_pct = standard.standard_humidity_pct;
  // `field` is a reference into the caller's conditions and is complete only here, with every
  // default filled in.
  return air_density_ratio(standard_density, field);
}

void apply_field_conditions(ResolvedCase& resolved) {
  if (!resolved.field) return;
  const float ratio = field_density_ratio(*resolved.field, resolved.field_temperature_given,
                                          resolved.sea_level_pressure_given,
                                          resolved.station_pressure_given, resolved.humidity_given);
  resolved.record.physics.density_ratio = static_cast<double>(ratio);
  // Read after the call above, which may just have derived this temperature from the altitude.
  if (!resolved.temperature_given)
    resolved.record.physics.temperature_f =
        static_cast<double>(resolved.field->field.field_temperature_f);
}

}  // namespace kv::rangecard
