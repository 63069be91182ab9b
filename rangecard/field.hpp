#pragma once
// The air density ratio from field conditions, worked out as the air-density dialogue works it
// out from the same answers.

#include "rangecard/case_options.hpp"

namespace kv::rangecard {

// The ratio of the field density to the standard density, in the dialogue's order: the
// standard density; the field temperature offered from the altitude unless given; the station
// pressure from the sea-level pressure (itself the standard pressure unless given) and the
// altitude unless given; the humidity the standard one unless given. Fills the derived values
// into `conditions`. Throws Error as the dialogue stops (places 301-304).
float field_density_ratio(FieldConditions& conditions, bool field_temperature_given,
                          bool sea_level_pressure_given, bool station_pressure_given,
                          bool humidity_given);

// For a case with field conditions: the density ratio (the exact single, widened) and, unless
// the case gives one, the trajectory's air temperature (the field temperature). Nothing for a
// case without them.
void apply_field_conditions(ResolvedCase& resolved);

}  // namespace kv::rangecard
