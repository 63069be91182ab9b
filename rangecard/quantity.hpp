#pragma once
// The values of rangecard's options: a text that is wholly a number, with an optional unit,
// converted to the unit the computation works in. The number itself goes through the same
// conversion as a typed answer of the dialogues, so the same text gives the same bits.

#include <optional>
#include <string>
#include <string_view>

#include "kovalt/trajectory.hpp"

namespace kv::rangecard {

// What a value measures; each kind has its own units and its working unit.
enum class Quantity {
  plain,         // no unit: ballistic coefficient, density ratio, elevation (minutes), humidity
  velocity,      // ft/s; fps, ft/s, m/s
  range,         // the case's range unit; yd, m
  small_length,  // inches; in, cm, mm
  wind,          // mph; mph, m/s, km/h
  temperature,   // deg F; F, C
  pressure,      // inHg; inHg, hPa
  altitude,      // feet; ft, m
  weight,        // grains; gr, g
  angle,         // degrees; deg, MOA (1/60 degree), mil (milliradian)
  sensitivity,   // ft/s per deg F; fps/F, ft/s/F, m/s/C
  size,          // of a target or a vital zone, inches; in, cm, mm, m, ft
  energy,        // ft-lb; ftlb, ft-lb, J
};

// The units a kind accepts, for messages and the help ("fps, ft/s, m/s").
std::string_view units_of(Quantity quantity);

// The number part of `text` checked strictly: blanks around it allowed, then an optional sign,
// decimal digits with at most one point (at least one digit), and an optional exponent after
// E, e, D or d with at least one digit. Returns the length of the number, or 0 when the text
// does not start with one.
std::size_t number_length(std::string_view text);

// `text` as a double in the working unit of `quantity` (for ranges: of `unit`). The number is
// converted as the trajectory dialogue converts a typed answer (64-bit), then multiplied by
// the unit's factor once.
double parse_double(std::string_view text, Quantity quantity, RangeUnit unit = RangeUnit::yards);

// The same for the single-precision answers of the air-density dialogue: without a unit the
// number is rounded once, from the extended value straight to single, as that dialogue does;
// with a unit it is converted in double and then rounded.
float parse_single(std::string_view text, Quantity quantity);

// Whether a temperature text is above absolute zero, in the unit it is written in (so that
// -273.15 C is at absolute zero, whatever its conversion to Fahrenheit rounds to). The text
// must be valid for Quantity::temperature.
bool above_absolute_zero(std::string_view text);

// Thrown by parse_double and parse_single for a value that is not wholly a number with a known
// unit, or beyond the range of its type: why, in a few words.
struct BadValue {
  std::string reason;
};

}  // namespace kv::rangecard
