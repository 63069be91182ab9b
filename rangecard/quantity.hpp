#pragma once
// The values of rangecard's options: a text that is wholly a number, with an optional unit,
// converted to the unit the computation works in. The number itself goes through the same
// conversion as a typed answer of the dialogues, so the same text gives the same bits. And the
// units a run shows its values in: their names, their factors (from kovalt/units.hpp) and the
// choice of them from the unit options.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// The system a bare number is taken in and a value shown in, unless a unit option says
// otherwise: imperial (ft/s, yd, in, mph, deg F, inHg, ft, gr, ft-lb) or metric (m/s, m, cm,
// m/s, deg C, hPa, m, g, J).
enum class UnitSystem { imperial, metric };

// The number part of `text` checked strictly: blanks around it allowed, then an optional sign,
// decimal digits with at most one point (at least one digit), and an optional exponent after
// E, e, D or d with at least one digit. Returns the length of the number, or 0 when the text
// does not start with one.
std::size_t number_length(std::string_view text);

// `text` without the blanks (spaces and tabs) around it.
std::string_view trim(std::string_view text);

// Whether two texts are the same letters, in any letter case (ASCII).
bool same_letters(std::string_view a, std::string_view b);

// `text` as a double in the working unit of `quantity` (for ranges: of `unit`). The number is
// converted as the trajectory dialogue converts a typed answer (64-bit), then multiplied by
// the unit's factor once.
// In the metric system a bare number is in the kind's metric unit, converted as the same number
// with that unit is.
double parse_double(std::string_view text, Quantity quantity, RangeUnit unit = RangeUnit::yards,
                    UnitSystem system = UnitSystem::imperial);

// The same for the single-precision answers of the air-density dialogue: without a unit the
// number is rounded once, from the extended value straight to single, as that dialogue does;
// with a unit (or a bare metric number) it is converted in double and then rounded.
float parse_single(std::string_view text, Quantity quantity,
                   UnitSystem system = UnitSystem::imperial);

// The unit a bare number of a kind is in, by its name ("fps", "cm", "m"); a range's is the
// case's. Empty for a plain value.
std::string_view bare_unit(Quantity quantity, UnitSystem system, RangeUnit range_unit);

// Whether a temperature text is above absolute zero, in the unit it is written in (so that
// -273.15 C is at absolute zero, whatever its conversion to Fahrenheit rounds to). The text
// must be valid for Quantity::temperature.
bool above_absolute_zero(std::string_view text, UnitSystem system = UnitSystem::imperial);

// Thrown by parse_double and parse_single for a value that is not wholly a number with a known
// unit, or beyond the range of its type: why, in a few words.
struct BadValue {
  std::string reason;
};

// A unit a value is shown in. Heights and deflections are lengths across the line of sight,
// shown as lengths or as the angle they make at the gun (a click is a step of the scope's
// turret, in MOA or mil).
enum class ShownUnit {
  // Ranges, and the field altitude.
  yd,
  m,
  ft,
  // Heights, deflections and (as lengths) the rifle's lengths.
  in,
  cm,
  mm,
  moa,
  mil,
  click,
  // Velocities.
  fps,
  mps,
  // Winds: m/s of a wind is another factor from mph than from ft/s.
  mph,
  wind_mps,
  kmh,
  // Energy, weight, temperature, pressure.
  ftlb,
  joule,
  gr,
  g,
  deg_f,
  deg_c,
  inhg,
  hpa,
};

// The unit in a column key ("height_cm"), in a heading (UTF-8: "cm", "MOA", a middle dot in
// "ft-lb", a degree sign), and in plain ASCII ("ft-lb", "deg F").
std::string_view key_suffix(ShownUnit unit);
std::string_view label(ShownUnit unit);
std::string_view ascii_label(ShownUnit unit);
bool is_angle(ShownUnit unit);

// A value in the working unit of its quantity (yd or m as the case's range unit, in, ft/s,
// mph, ft-lb, gr, deg F, inHg) in the unit shown; a length across the line of sight in an angle
// takes offset_shown() instead, the altitude altitude_shown(). `range_unit`: of a range value.
double shown_value(double value, ShownUnit unit, RangeUnit range_unit = RangeUnit::yards);
// The field altitude, feet, in ft or m.
double altitude_shown(double feet, ShownUnit unit);

// The step of a scope's turret: "0.1mil", "1/4 MOA", "0.25moa".
struct Click {
  double size = 0.25;               // in its unit, above 0
  ShownUnit unit = ShownUnit::moa;  // moa or mil
  std::string text;                 // as a heading shows it: "1/4 MOA"
};
// The click of a text, or why it is none.
std::variant<Click, std::string> parse_click(std::string_view text);

// An offset at a range (inches at inches from the gun) in the unit shown: a length, or the angle
// atan(offset / range) it makes, in MOA, mil or clicks (the angle over the click, unrounded).
// Empty as an angle at range 0, and in clicks without a click.
std::optional<double> offset_shown(double offset_in, double range_in, ShownUnit unit,
                                   const std::optional<Click>& click);

// The units a run shows each quantity in.
struct OutputUnits {
  UnitSystem system = UnitSystem::imperial;
  // A unit option other than --units imperial was given: the machine formats leave today's
  // columns (the imperial ones with their cm, m/s and J beside them) for one unit a quantity.
  bool chosen = false;
  ShownUnit height = ShownUnit::in;
  ShownUnit deflection = ShownUnit::in;
  ShownUnit length = ShownUnit::in;  // sight height, zero height, twist, bullet: in, cm or mm
  ShownUnit velocity = ShownUnit::fps;
  ShownUnit wind = ShownUnit::mph;
  ShownUnit energy = ShownUnit::ftlb;
  ShownUnit weight = ShownUnit::gr;
  ShownUnit temperature = ShownUnit::deg_f;
  ShownUnit pressure = ShownUnit::inhg;
  ShownUnit altitude = ShownUnit::ft;
  std::optional<Click> click;
  // The angle come-ups and holds are given in: the height's, when it is one; else the click's.
  ShownUnit angle() const;
  // Today's columns: imperial, no unit chosen.
  bool legacy() const { return !chosen; }
};

// The unit options, by name without dashes, in the order of the help: "units", then one for
// each quantity ("height-unit", ...), then "click". What each takes, for the help.
struct UnitOption {
  std::string_view name;
  std::string_view value_name;
  std::string_view help;
};
const std::array<UnitOption, 11>& unit_options();

// The texts of the unit options given (indexed as unit_options()).
using UnitTexts = std::array<std::optional<std::string>, 11>;
// Why a unit option's value is refused.
struct UnitError {
  std::string option;  // without dashes
  std::string value;
  std::string reason;
};
// The units of a run from its unit options. A quantity's option overrides --units; the
// deflection takes the height's unit unless it has its own; clicks need --click.
std::variant<OutputUnits, UnitError> output_units(const UnitTexts& texts);

}  // namespace kv::rangecard
