/*
 * Turns the option texts of one case into checked engine inputs, or into a UsageError naming the
 * option at fault. The option table drives lookup by name and by key. For a cases file, merge lays
 * a case's own cells over the defaults; resolve then has a Resolver convert the texts into a
 * ResolvedCase, test that with the engine's input check and demand missing partner options. Inside
 * the Resolver a fault is a thrown UsageError, which resolve catches and returns as a value.
 * check_with_table comes last: it needs the resolved case, the texts it came from and the loaded
 * drag table.
 */
#include "rangecard/case_options.hpp"

#include <charconv>
#include <cmath>

#include "kovalt/input_check.hpp"

namespace kv::rangecard {

namespace {

// Rows must stand in the order of the Key enumerators, because spec_of indexes the table with the
// key's number; a row out of place would give another option's name in messages. The defaults in
// parentheses are help text: the Resolver leaves a field alone when its option is absent, so the
// value in force is the one the input structs start with, and the two must be kept in step.
constexpr std::array<KeySpec, KEY_COUNT> SPECS{{
    {Key::drag, "drag", false, "TYPE",
     "drag type: the table KvTYPE.DAT, found as Kovalt finds it (G1)"},
    {Key::drag_file, "drag-file", false, "PATH",
     "a drag-table file by its path, in place of --drag"},
    {Key::yards, "yards", true, "", "ranges in yards: every range option and the output (default)"},
    {Key::meters, "meters", true, "", "ranges in meters"},
    {Key::standard, "standard", true, "", "Army Standard Metro atmosphere (default)"},
    {Key::icao, "icao", true, "", "ICAO standard atmosphere"},
    {Key::id, "id", false, "TEXT", "projectile identification (NONE)"},
    {Key::velocity, "velocity", false, "V", "muzzle velocity, ft/s; fps, ft/s, m/s (2800)"},
    {Key::bc, "bc", false, "BC", "ballistic coefficient, lb/in^2 (0.4)"},
    {Key::sight_height, "sight-height", false, "H",
     "sight line above the bore, inches; in, cm, mm (1.5)"},
    {Key::elevation, "elevation", false, "MIN",
     "gun elevation, minutes of angle; the start when zeroing (0)"},
    {Key::density_ratio, "density-ratio", false, "R",
     "air density ratio to sea-level standard (1)"},
    {Key::temperature, "temperature", false, "T",
     "air temperature, deg F; F, C (59, or the field temperature)"},
    {Key::step, "step", false, "D", "print interval, range unit; yd, m (50)"},
    {Key::to, "to", false, "D", "range to end the table, range unit; yd, m; at most 100000 (500)"},
    {Key::range_wind, "range-wind", false, "W",
     "range wind, mph, positive downrange; mph, m/s, km/h (0)"},
    {Key::cross_wind, "cross-wind", false, "W",
     "cross wind, mph, positive blowing to the right (from the left); mph, m/s, km/h (10)"},
    {Key::zero, "zero", false, "D",
     "match range, range unit; 0: no search for the elevation (200)"},
    {Key::zero_height, "zero-height", false, "H",
     "match height above the sight line, inches; in, cm, mm (0)"},
    {Key::weight, "weight", false, "GR",
     "bullet weight, grains; gr, g: adds the energy columns; needed with --twist (none)"},
    {Key::altitude, "altitude", false, "FT", "field altitude, feet; ft, m (0)"},
    {Key::field_temperature, "field-temperature", false, "F",
     "field temperature, deg F; F, C (from the altitude)"},
    {Key::sea_level_pressure, "sea-level-pressure", false, "INHG",
     "pressure corrected to sea level, inHg; inHg, hPa (standard pressure)"},
    {Key::station_pressure, "station-pressure", false, "INHG",
     "station pressure, inHg; inHg, hPa (from sea-level pressure, altitude)"},
    {Key::humidity, "humidity", false, "PCT",
     "field relative humidity, percent (the standard humidity)"},
    {Key::standard_temperature, "standard-temperature", false, "F",
     "standard temperature, deg F; F, C (59)"},
    {Key::standard_pressure, "standard-pressure", false, "INHG",
     "standard pressure, inHg; inHg, hPa (29.528)"},
    {Key::standard_humidity, "standard-humidity", false, "PCT",
     "standard relative humidity, percent (78)"},
    {Key::look_angle, "look-angle", false, "A",
     "line of sight above level, degrees, uphill positive, within +-89; deg, MOA, mil (level)"},
    {Key::cant, "cant", false, "A",
     "sight turned clockwise as the shooter sees it, degrees, within +-180; deg, MOA, mil (0)"},
    {Key::latitude, "latitude", false, "L",
     "latitude, degrees north, within +-90; deg, MOA, mil; with --azimuth: Coriolis (none)"},
    {Key::azimuth, "azimuth", false, "Z",
     "line of fire, degrees clockwise from north, within +-360; deg, MOA, mil; with --latitude "
     "(none)"},
    {Key::twist, "twist", false, "T",
     "rifling twist, inches per turn, negative left-hand; in, cm, mm: spin drift, with "
     "--diameter, --length, --weight (none)"},
    {Key::diameter, "diameter", false, "D",
     "bullet diameter for the spin drift, inches; in, cm, mm (none)"},
    {Key::length, "length", false, "L",
     "bullet length for the spin drift, inches; in, cm, mm (none)"},
    {Key::powder_temperature, "powder-temperature", false, "T",
     "powder temperature, deg F; F, C; with --powder-sensitivity (the air temperature)"},
    {Key::velocity_temperature, "velocity-temperature", false, "T0",
     "temperature the velocity was measured at, deg F; F, C; with --powder-sensitivity (59)"},
    {Key::powder_sensitivity, "powder-sensitivity", false, "S",
     "velocity change with the powder temperature, ft/s per deg F; fps/F, m/s/C (none)"},
    {Key::drag_curve, "drag-curve", false, "FILE",
     "the bullet's drag curve, Mach and CD a line (commas, tabs or blanks), in place of --drag; "
     "--bc scales it (none)"},
    {Key::bc_steps, "bc-steps", false, "LIST",
     "several BCs on --drag's table, each above a speed (fps, m/s, M2.1), the last below: "
     "\"0.351>2800fps,0.340>2200fps,0.320\" (none)"},
    {Key::bc_points, "bc-points", false, "LIST",
     "several BCs at speeds, interpolated by Mach: \"0.323@M2.3,0.308@M1.75,0.312@M1.3\" "
     "(none)"},
    {Key::zero_temperature, "zero-temperature", false, "T",
     "air temperature on the day of the zero, deg F; F, C (the shot's)"},
    {Key::zero_altitude, "zero-altitude", false, "FT",
     "altitude of the zero's field, feet; ft, m (the shot's)"},
    {Key::zero_pressure, "zero-pressure", false, "INHG",
     "station pressure of the zero's field, inHg; inHg, hPa (the shot's, or from the altitude)"},
    {Key::zero_humidity, "zero-humidity", false, "PCT",
     "relative humidity of the zero's field, percent (the shot's)"},
    {Key::zero_density_ratio, "zero-density-ratio", false, "R",
     "air density ratio of the zero, in place of its field conditions (the shot's)"},
    {Key::zero_powder_temperature, "zero-powder-temperature", false, "T",
     "powder temperature of the zero, deg F; F, C; with --powder-sensitivity (the shot's)"},
    {Key::zero_look_angle, "zero-look-angle", false, "A",
     "the zero's line of sight above level, degrees, within +-89; deg, MOA, mil (level)"},
    {Key::wind, "wind", false, "ZONES",
     "winds by range, START:SPEED@FROM [up|down V]: given again or as a list with commas; FROM "
     "a clock hour (12: from the target, 3: from the right), H:MM or deg; in place of "
     "--range-wind and --cross-wind (none)"},
    {Key::vertical_wind, "vertical-wind", false, "W",
     "vertical wind, mph, positive up; mph, m/s, km/h (0)"},
    {Key::marks, "marks", true, "",
     "the zero crossings, the apex and Mach 1.2, 1 and 0.9 in JSON, CSV and the table"},
    {Key::energy_floor, "energy-floor", false, "E",
     "mark where the energy falls below E, ft-lb; ftlb, ft-lb, J; with --weight; implies "
     "--marks (none)"},
    {Key::point_blank, "point-blank", false, "VITAL",
     "point-blank range for a vital zone VITAL high, inches; in, cm, mm, m, ft (none)"},
    {Key::danger_space, "danger-space", false, "H",
     "danger space of a target H high at --at, inches; in, cm, mm, m, ft (none)"},
    {Key::at, "at", false, "D", "range of the --danger-space target, range unit; yd, m (none)"},
    {Key::target_speed, "target-speed", false, "S",
     "a target crossing at S, mph, to the right (or S left); mph, m/s, km/h: the lead (none)"},
}};

// The option a field of the engine's inputs comes from.
Key key_of(InputField field, Key drag) {
  // Several options can supply the drag table, so that field has no fixed key: it leaves the
  // switch by break and returns the `drag` the caller passed in.
  switch (field) {
    case InputField::muzzle_velocity_fps:
      return Key::velocity;
    case InputField::ballistic_coefficient_lb_in2:
      return Key::bc;
    case InputField::sight_height_in:
      return Key::sight_height;
    case InputField::elevation_moa:
      return Key::elevation;
    case InputField::density_ratio:
      return Key::density_ratio;
    case InputField::temperature_f:
      return Key::temperature;
    case InputField::print_interval_yd_or_m:
      return Key::step;
    case InputField::max_range_yd_or_m:
      return Key::to;
    case InputField::range_wind_mph:
      return Key::range_wind;
    case InputField::cross_wind_mph:
      return Key::cross_wind;
    case InputField::match_range_yd_or_m:
      return Key::zero;
    case InputField::match_height_in:
      return Key::zero_height;
    case InputField::look_angle_deg:
      return Key::look_angle;
    case InputField::cant_deg:
      return Key::cant;
    case InputField::latitude_deg:
      return Key::latitude;
    case InputField::azimuth_deg:
      return Key::azimuth;
    case InputField::spin_twist_in:
      return Key::twist;
    case InputField::spin_diameter_in:
      return Key::diameter;
    case InputField::spin_length_in:
      return Key::length;
    case InputField::spin_weight_gr:
      return Key::weight;
    case InputField::drag_table:
      break;
    case InputField::vertical_wind_mph:
      return Key::vertical_wind;
    // The zones of a case come from the text of one option, so a fault in the count or in any part
    // of a zone is reported against --wind.
    case InputField::wind_zone_count:
    case InputField::wind_zone_start_yd_or_m:
    case InputField::wind_zone_range_wind_mph:
    case InputField::wind_zone_cross_wind_mph:
    case InputField::wind_zone_vertical_wind_mph:
      return Key::wind;
    case InputField::zero_density_ratio:
      return Key::zero_density_ratio;
    case InputField::zero_temperature_f:
      return Key::zero_temperature;
    // No option sets the zero's muzzle velocity directly, so its fault is laid on the powder
    // temperature of the zero.
    case InputField::zero_muzzle_velocity_fps:
      return Key::zero_powder_temperature;
    case InputField::zero_look_angle_deg:
      return Key::zero_look_angle;
  }
  return drag;
}

std::string number_text(double value) {
  std::array<char, 32> text;
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
  (void)ec;  // 32 characters hold every double
  // to_chars writes no terminating NUL, so the string has to be built from the two ends.
  return std::string(text.data(), end);
}

// A fault of the engine's check as a usage error of `key`: its text as given, or the value the
// option defaults to.
UsageError usage_error_of(Key key, const CaseTexts& texts, const std::string& default_text,
                          std::string reason) {
  // The cell may be absent, since the engine can also refuse a default or a value that follows
  // from other options; the error then carries the default text and an empty origin.
  const std::optional<Cell>& cell = texts[key];
  return UsageError{std::string(spec_of(key).name), cell ? cell->text : default_text,
                    std::move(reason), cell ? cell->origin : Origin{}};
}

// True when the case gives at least one option that is_field_key counts as a field condition. run
// uses it to decide whether to resolve a field, merge to decide whether a default density ratio
// must go.
bool any_field(const CaseTexts& texts) {
  for (std::size_t k = 0; k < KEY_COUNT; ++k) {
    if (is_field_key(static_cast<Key>(k)) && texts.cells[k]) return true;
  }
  return false;
}

// Reads the texts of one case; every fault ends as a UsageError thrown.
class Resolver {
 public:
  // Keeps a reference to the texts, not a copy, so they must outlive the Resolver; resolve uses it
  // within a single expression.
  Resolver(const CaseTexts& texts, bool whole_case) : texts_(texts), whole_case_(whole_case) {}

  ResolvedCase run();

 private:
  // The key must have a cell: the optional is dereferenced without a test, so callers establish
  // has(key) first. Being noreturn, it lets flag, number and single end in a call to it without a
  // return value.
  [[noreturn]] void fail(Key key, std::string reason) const {
    const Cell& cell = *texts_[key];
    throw UsageError{std::string(spec_of(key).name), cell.text, std::move(reason), cell.origin};
  }

  bool has(Key key) const { return texts_[key].has_value(); }

  // A yes/no cell: on the command line a flag is given without a value ("").
  bool flag(Key key) const {
    // The words are compared exactly, so "Yes" or "TRUE" is refused. The key must be present;
    // whether an absent flag means yes or no is left to the caller.
    const std::string& text = texts_[key]->text;
    if (text.empty() || text == "1" || text == "true" || text == "yes" || text == "y") return true;
    if (text == "0" || text == "false" || text == "no" || text == "n") return false;
    fail(key, "not a yes/no value (1, 0, true, false, yes, no)");
  }

  // Converts a present cell and turns the parser's BadValue, which knows only the reason, into a
  // UsageError with the option, its text and its origin. `unit` matters to the callers that read
  // ranges; they pass the case's own unit, the others leave the default.
  double number(Key key, Quantity quantity, RangeUnit unit = RangeUnit::yards) const {
    try {
      return parse_double(texts_[key]->text, quantity, unit, texts_.units);
    } catch (const BadValue& bad) {
      fail(key, bad.reason);
    }
  }

  // The float counterpart of number, for the field, standard and zero-day conditions, which are
  // held in single precision.
  float single(Key key, Quantity quantity) const {
    try {
      return parse_single(texts_[key]->text, quantity, texts_.units);
    } catch (const BadValue& bad) {
      fail(key, bad.reason);
    }
  }

  // An absent option leaves `target` untouched, which is how the defaults of the input structs
  // survive.
  void set_number(Key key, double& target, Quantity quantity,
                  RangeUnit unit = RangeUnit::yards) const {
    if (has(key)) target = number(key, quantity, unit);
  }

  // Like set_number, but refuses zero and negative values. The target is written before the test;
  // that does no harm, as the throw abandons the whole case.
  void set_positive(Key key, double& target, Quantity quantity,
                    RangeUnit unit = RangeUnit::yards) const {
    if (!has(key)) return;
    target = number(key, quantity, unit);
    // Written as a negation so that a NaN, for which each comparison is false, is refused too.
    if (!(target > 0)) fail(key, "must be above 0");
  }

  // Judges the text again instead of the converted number. Callers convert first, so a text that
  // is no number at all has already been reported as such.
  void check_temperature(Key key) const {
    if (!above_absolute_zero(texts_[key]->text, texts_.units))
      fail(key, "at or below absolute zero");
  }

  // Both ends are allowed, so 0 and 100 pass; the negated form refuses a NaN as well.
  void check_humidity(Key key, float humidity) const {
    if (!(humidity >= 0 && humidity <= 100)) fail(key, "outside 0 to 100 percent");
  }

  // A whole case needs `partner` when `key` is given.
  void require(Key key, Key partner) const {
    // With whole_case_ false nothing is demanded, so the defaults of a cases file may hold half of
    // a pair that a case completes later.
    if (whole_case_ && has(key) && !has(partner))
      fail(key, "given without --" + std::string(spec_of(partner).name));
  }

  void resolve_bc_bands(ResolvedCase& out) const;
  void resolve_field(ResolvedCase& out) const;
  void resolve_effects(ResolvedCase& out) const;
  void resolve_whole_shot(ResolvedCase& out) const;
  void resolve_zero_day(ResolvedCase& out) const;
  void resolve_powder(ResolvedCase& out) const;
  void check(const ResolvedCase& out) const;
  void require_partners() const;
  void check_powder_velocity(const ResolvedCase& out) const;

  const CaseTexts& texts_;
  bool whole_case_;
  // The match range of the case, in its range unit. run sets it just before the checks, and
  // require_partners reads it to see whether there is a zero at all; 0 means none.
  double zero_range_ = 0;
};

// The order of the steps matters. The range unit must be settled before a range is read, and the
// atmosphere before the BC bands, whose parser takes it. The muzzle velocity must be in place
// before resolve_effects, since the powder correction copies it, and so must the weight, which the
// spin drift needs. The engine's check comes after the conversions because it looks at the
// finished inputs.
ResolvedCase Resolver::run() {
  ResolvedCase out;
  TrajectoryInputs& in = out.record.physics;

  if (has(Key::drag) && has(Key::drag_file)) fail(Key::drag_file, "given with --drag");
  if (has(Key::drag)) {
    out.record.drag_type = texts_[Key::drag]->text;
    if (out.record.drag_type.empty()) fail(Key::drag, "empty value");
  }
  // A file goes into the same drag_type field as a table name; drag_is_file is what tells the two
  // apart afterwards.
  if (has(Key::drag_file)) {
    out.record.drag_type = texts_[Key::drag_file]->text;
    out.drag_is_file = true;
    if (out.record.drag_type.empty()) fail(Key::drag_file, "empty value");
  }
  // A curve is a file too, so both markers are set. It excludes the two other sources of drag, and
  // the fault is reported against --drag-curve whichever of them was given.
  if (has(Key::drag_curve)) {
    if (has(Key::drag)) fail(Key::drag_curve, "given with --drag");
    if (has(Key::drag_file)) fail(Key::drag_curve, "given with --drag-file");
    out.record.drag_type = texts_[Key::drag_curve]->text;
    out.drag_is_file = true;
    out.drag_is_curve = true;
    if (out.record.drag_type.empty()) fail(Key::drag_curve, "empty value");
  }

  // The two choices: a flag set to no means the other choice. Metric units range in meters.
  const bool metric = texts_.units == UnitSystem::metric;
  // --yards decides when it is given, then the opposite of --meters, then the unit system. So
  // --meters no gives yards even under metric units.
  const bool yards = has(Key::yards)    ? flag(Key::yards)
                     : has(Key::meters) ? !flag(Key::meters)
                                        : !metric;
  // Two flags that agree in sense pass: yards=1 with meters=0 is yards. With yards=1 and meters=1,
  // or with both 0, flag(meters) equals `yards` and the case is refused.
  if (has(Key::yards) && has(Key::meters) && flag(Key::meters) == yards)
    fail(Key::meters, "contradicts --yards");
  in.unit = yards ? RangeUnit::yards : RangeUnit::meters;
  // The same scheme with --icao deciding first: --standard no alone selects ICAO, and with neither
  // option the result is the Army Standard Metro atmosphere.
  const bool icao = has(Key::icao) ? flag(Key::icao) : (has(Key::standard) && !flag(Key::standard));
  if (has(Key::standard) && has(Key::icao) && flag(Key::standard) == icao)
    fail(Key::icao, "contradicts --standard");
  in.atmosphere = icao ? StandardAtmosphere::icao : StandardAtmosphere::army_standard_metro;
  derive_answers(out.record);

  if (has(Key::id)) out.record.projectile_id = texts_[Key::id]->text;
  set_number(Key::velocity, in.muzzle_velocity_fps, Quantity::velocity);
  set_number(Key::bc, in.ballistic_coefficient_lb_in2, Quantity::plain);
  // Must follow the reading of --bc: the bands supply the case's BC when that option is absent,
  // and leave it alone otherwise.
  resolve_bc_bands(out);
  set_number(Key::sight_height, in.sight_height_in, Quantity::small_length);
  set_number(Key::elevation, in.elevation_moa, Quantity::plain);
  set_number(Key::density_ratio, in.density_ratio, Quantity::plain);
  // The marker records that the air temperature is final. Without it, a case with field conditions
  // may still get its temperature from them, and the checks that depend on it are put off.
  if (has(Key::temperature)) {
    in.temperature_f = number(Key::temperature, Quantity::temperature);
    check_temperature(Key::temperature);
    out.temperature_given = true;
  }
  set_number(Key::step, in.print_interval_yd_or_m, Quantity::range, in.unit);
  set_number(Key::to, in.max_range_yd_or_m, Quantity::range, in.unit);
  set_number(Key::range_wind, in.range_wind_mph, Quantity::wind);
  set_number(Key::cross_wind, in.cross_wind_mph, Quantity::wind);
  set_number(Key::zero, in.match_range_yd_or_m, Quantity::range, in.unit);
  set_number(Key::zero_height, in.match_height_in, Quantity::small_length);
  // The weight is kept beside the engine's inputs, as an optional. It reaches them only through
  // the spin drift, when resolve_effects finds the other three values as well.
  if (has(Key::weight)) {
    double weight = 0;
    set_positive(Key::weight, weight, Quantity::weight);
    out.weight_gr = weight;
  }
  // A density ratio and field conditions are two ways to state the same air, so a case may use one
  // of them. merge has already dropped a default that the case's own cells override; what clashes
  // here was given at the same level.
  if (any_field(texts_)) {
    if (has(Key::density_ratio)) fail(Key::density_ratio, "given with field conditions");
    resolve_field(out);
  }
  resolve_effects(out);
  resolve_whole_shot(out);
  // The engine's ranges before the options an effect lacks: a lone --latitude 100 is out of
  // range before it is alone.
  zero_range_ = in.match_range_yd_or_m;
  check(out);
  require_partners();
  // Follows the engine's check and the partner check, so a fault in the measured velocity itself
  // is reported before one in the velocity corrected for the powder.
  check_powder_velocity(out);
  return out;
}

// The engine's check of what the options resolved to: rangecard refuses what the library
// refuses, in its words. A lone latitude or azimuth (of the defaults of a cases file) is held
// to it as a case that completes it would fire it.
void Resolver::check(const ResolvedCase& out) const {
  // Works on a copy: the Coriolis effect switched on below for a lone latitude or azimuth must not
  // reach the resolved case.
  TrajectoryInputs in = out.record.physics;
  // resolve_effects sets coriolis when both angles are given, so this branch means exactly one is
  // present. set_number fills that one and leaves the other at the struct's default.
  if (!in.coriolis && (has(Key::latitude) || has(Key::azimuth))) {
    in.coriolis = true;
    set_number(Key::latitude, in.latitude_deg, Quantity::angle);
    set_number(Key::azimuth, in.azimuth_deg, Quantity::angle);
  }
  // The engine names a field, key_of turns it into the option to blame, and the value found at
  // fault stands in as the text when that option was not given.
  if (const std::optional<InputFault> fault = check_inputs(in))
    throw usage_error_of(key_of(fault->field, drag_key(out.drag())), texts_,
                         number_text(fault->value), fault->reason);
}

// Several BCs: the knots, and the case's BC the reference of their curve (the BC at the
// highest speed unless --bc gives one).
void Resolver::resolve_bc_bands(ResolvedCase& out) const {
  if (has(Key::bc_steps) && has(Key::bc_points)) fail(Key::bc_points, "given with --bc-steps");
  // With neither option given the key falls to bc_points, and the test on the next line returns
  // with the case's single BC unchanged.
  const Key key = has(Key::bc_steps) ? Key::bc_steps : Key::bc_points;
  if (!has(key)) return;
  auto bands =
      parse_bc_bands(texts_[key]->text, key == Key::bc_steps ? BcForm::steps : BcForm::points,
                     out.record.physics.atmosphere);
  // The parser returns either the bands or a fault; after this line the variant is known to hold
  // the bands, which are then moved out.
  if (const auto* fault = std::get_if<BandFault>(&bands)) fail(key, fault->message());
  out.bc_bands = std::move(std::get<BcBands>(bands));
  out.bc_bands_key = key;
  out.bc_bands_text = texts_[key]->text;
  // For "0.351>2800fps,0.340>2200fps,0.320" without --bc, the BC at the highest speed is 0.351,
  // and that becomes the reference. A given --bc stays and scales the curve instead.
  if (!has(Key::bc)) out.record.physics.ballistic_coefficient_lb_in2 = out.bc_bands->top_bc();
}

// Starts from default conditions and overwrites what the case gives. The *_given markers are
// needed because a default and a given value look the same afterwards in the conditions.
void Resolver::resolve_field(ResolvedCase& out) const {
  FieldConditions conditions;
  StandardConditions& standard = conditions.standard;
  EnvironmentalConditions& field = conditions.field;
  if (has(Key::standard_temperature)) {
    standard.standard_temperature_f = single(Key::standard_temperature, Quantity::temperature);
    check_temperature(Key::standard_temperature);
  }
  if (has(Key::standard_pressure))
    standard.standard_pressure_inhg = single(Key::standard_pressure, Quantity::pressure);
  if (has(Key::standard_humidity)) {
    standard.standard_humidity_pct = single(Key::standard_humidity, Quantity::plain);
    check_humidity(Key::standard_humidity, standard.standard_humidity_pct);
  }
  if (has(Key::altitude)) field.altitude_ft = single(Key::altitude, Quantity::altitude);
  if (has(Key::field_temperature)) {
    field.field_temperature_f = single(Key::field_temperature, Quantity::temperature);
    check_temperature(Key::field_temperature);
    out.field_temperature_given = true;
  }
  if (has(Key::sea_level_pressure)) {
    field.sea_level_pressure_inhg = single(Key::sea_level_pressure, Quantity::pressure);
    out.sea_level_pressure_given = true;
  }
  if (has(Key::station_pressure)) {
    field.absolute_pressure_inhg = single(Key::station_pressure, Quantity::pressure);
    // Tested on the converted single-precision number, so a positive text that becomes 0 as a
    // float is refused as well.
    if (!(field.absolute_pressure_inhg > 0)) fail(Key::station_pressure, "must be above 0");
    out.station_pressure_given = true;
  }
  if (has(Key::humidity)) {
    field.field_humidity_pct = single(Key::humidity, Quantity::plain);
    check_humidity(Key::humidity, field.field_humidity_pct);
    out.humidity_given = true;
  }
  // A filled `field` is itself a signal: check_powder_velocity and check_with_table read it as a
  // sign that the air temperature may not be final yet.
  out.field = conditions;
}

// Handles the effects beyond a plain level shot. The weight and the muzzle velocity must already
// be in `out`.
void Resolver::resolve_effects(ResolvedCase& out) const {
  TrajectoryInputs& in = out.record.physics;
  if (has(Key::look_angle)) {
    in.look_angle_deg = number(Key::look_angle, Quantity::angle);
    out.effects.look_angle = true;
  }
  if (has(Key::cant)) {
    in.cant_deg = number(Key::cant, Quantity::angle);
    out.effects.cant = true;
  }

  // Both angles are read into locals even when one is missing, so a malformed lone angle is still
  // reported; the engine's inputs change only when the pair is complete.
  double latitude = 0;
  double azimuth = 0;
  if (has(Key::latitude)) latitude = number(Key::latitude, Quantity::angle);
  if (has(Key::azimuth)) azimuth = number(Key::azimuth, Quantity::angle);
  if (has(Key::latitude) && has(Key::azimuth)) {
    in.coriolis = true;
    in.latitude_deg = latitude;
    in.azimuth_deg = azimuth;
  }

  // A diameter and a length serve the spin drift only; without a twist they are checked and
  // left out, so that a cases file can give them for every case and a twist for some.
  SpinInputs spin;
  // A negative twist means left-hand rifling, so set_positive cannot be used here; zero alone is
  // refused.
  if (has(Key::twist)) {
    spin.twist_in = number(Key::twist, Quantity::small_length);
    if (spin.twist_in == 0) fail(Key::twist, "must not be 0");
  }
  set_positive(Key::diameter, spin.diameter_in, Quantity::small_length);
  set_positive(Key::length, spin.length_in, Quantity::small_length);
  // The spin drift needs all four values. With a twist but a missing partner nothing is set here,
  // and require_partners reports the gap when the case is whole.
  if (has(Key::twist) && has(Key::diameter) && has(Key::length) && out.weight_gr) {
    spin.weight_gr = *out.weight_gr;
    in.spin = spin;
    in.aerodynamic_jump = true;
  }

  resolve_powder(out);
}

// Reads and checks both temperatures before asking for the sensitivity, so a bad text is reported
// even where it has no effect. Without a sensitivity the correction stays off and the two
// temperatures are dropped.
void Resolver::resolve_powder(ResolvedCase& out) const {
  PowderTemperature powder;
  if (has(Key::powder_temperature)) {
    powder.temperature = number(Key::powder_temperature, Quantity::temperature);
    check_temperature(Key::powder_temperature);
  }
  set_number(Key::velocity_temperature, powder.reference, Quantity::temperature);
  if (has(Key::velocity_temperature)) check_temperature(Key::velocity_temperature);
  if (!has(Key::powder_sensitivity)) return;
  powder.sensitivity = number(Key::powder_sensitivity, Quantity::sensitivity);
  // Copies the velocity as measured; the corrected one is not written back into the engine's
  // inputs here. --velocity must therefore be resolved before this point.
  powder.velocity = out.record.physics.muzzle_velocity_fps;
  out.effects.powder = powder;
}

// Covers the day of the zero, the wind by zones, the marks and the target questions. It needs
// in.unit, since the zone starts and --at are read in the case's range unit.
void Resolver::resolve_whole_shot(ResolvedCase& out) const {
  TrajectoryInputs& in = out.record.physics;
  WholeShot& shot = out.shot;
  resolve_zero_day(out);
  if (has(Key::wind)) {
    // After merge, a single wind that still stands beside --wind was given at the same level, so
    // it is a contradiction and not an overridden default.
    for (Key single : {Key::range_wind, Key::cross_wind, Key::vertical_wind}) {
      if (has(single)) fail(single, "given with --wind (give each zone its own wind)");
    }
    try {
      shot.winds = parse_wind_zones(texts_[Key::wind]->text, in.unit);
    } catch (const BadValue& bad) {
      fail(Key::wind, bad.reason);
    }
    // The zones are the whole wind: before the first, the air is still.
    in.range_wind_mph = 0;
    // Clearing this matters even when --cross-wind is absent, because the default cross wind is
    // not zero: the option table gives it as 10 mph.
    in.cross_wind_mph = 0;
    // The count has to match the entries filled below, in the order of the parsed list.
    in.wind_zone_count = static_cast<int>(shot.winds.size());
    for (std::size_t k = 0; k < shot.winds.size(); ++k)
      in.wind_zones[k] = engine_zone(shot.winds[k]);
  }
  if (has(Key::vertical_wind)) {
    in.vertical_wind_mph = number(Key::vertical_wind, Quantity::wind);
    shot.vertical_wind = true;
  }
  if (has(Key::marks)) shot.marks = flag(Key::marks);
  // Comes after --marks on purpose: a floor is itself a mark, so it switches the marks on even if
  // the case says marks=no.
  if (has(Key::energy_floor)) {
    double floor = 0;
    set_positive(Key::energy_floor, floor, Quantity::energy);
    shot.energy_floor_ftlb = floor;
    shot.marks = true;
  }
  if (has(Key::point_blank)) {
    double vital = 0;
    set_positive(Key::point_blank, vital, Quantity::size);
    shot.point_blank_in = vital;
  }
  if (has(Key::danger_space)) {
    double height = 0;
    set_positive(Key::danger_space, height, Quantity::size);
    shot.danger_height_in = height;
  }
  if (has(Key::at)) {
    shot.danger_at_yd_or_m = number(Key::at, Quantity::range, in.unit);
    // The message spells the limit out, so it must be changed together with MAX_RANGE. The negated
    // test also refuses a NaN. The range unit is the case's own: 100000 means yards or meters.
    if (!(shot.danger_at_yd_or_m > 0 && shot.danger_at_yd_or_m <= MAX_RANGE))
      fail(Key::at, "must be above 0 and at most 100000 range units");
  }
  if (has(Key::target_speed)) {
    try {
      // Has its own parser, since the text may carry a direction besides the number and unit, as
      // in a speed followed by "left".
      shot.target_speed_mph = parse_target_speed(texts_[Key::target_speed]->text);
    } catch (const BadValue& bad) {
      fail(Key::target_speed, bad.reason);
    }
  }
}

// Leaves shot.zero_day empty unless at least one option of the zero's day is given. Members not
// given stay at the defaults of ZeroDay, and each given one is converted with the same rules as
// its counterpart for the shot.
void Resolver::resolve_zero_day(ResolvedCase& out) const {
  bool any = false;
  for (std::size_t k = 0; k < KEY_COUNT; ++k)
    any = any || (is_zero_day_key(static_cast<Key>(k)) && texts_.cells[k]);
  if (!any) return;
  ZeroDay zero;
  if (has(Key::zero_temperature)) {
    zero.temperature_f = number(Key::zero_temperature, Quantity::temperature);
    check_temperature(Key::zero_temperature);
    // The same text is read a second time, now in single precision, because the field conditions
    // are held as floats while temperature_f is a double.
    zero.field_temperature_f = single(Key::zero_temperature, Quantity::temperature);
  }
  if (has(Key::zero_altitude)) zero.altitude_ft = single(Key::zero_altitude, Quantity::altitude);
  if (has(Key::zero_pressure)) {
    zero.station_pressure_inhg = single(Key::zero_pressure, Quantity::pressure);
    if (!(*zero.station_pressure_inhg > 0)) fail(Key::zero_pressure, "must be above 0");
  }
  if (has(Key::zero_humidity)) {
    zero.humidity_pct = single(Key::zero_humidity, Quantity::plain);
    check_humidity(Key::zero_humidity, *zero.humidity_pct);
  }
  if (has(Key::zero_density_ratio)) {
    // The ratio replaces the altitude, pressure and humidity of the zero's field. The zero's
    // temperature is not in this list and may be given along with a ratio.
    for (Key field : {Key::zero_altitude, Key::zero_pressure, Key::zero_humidity}) {
      if (has(field))
        fail(Key::zero_density_ratio, "given with --" + std::string(spec_of(field).name));
    }
    zero.density_ratio = number(Key::zero_density_ratio, Quantity::plain);
    // Unlike the pressures, a ratio of exactly 0 is accepted; negative values and NaN are not.
    if (!(*zero.density_ratio >= 0)) fail(Key::zero_density_ratio, "must not be below 0");
  }
  if (has(Key::zero_powder_temperature)) {
    zero.powder_temperature_f = number(Key::zero_powder_temperature, Quantity::temperature);
    check_temperature(Key::zero_powder_temperature);
  }
  if (has(Key::zero_look_angle)) {
    zero.look_angle_deg = number(Key::zero_look_angle, Quantity::angle);
    // The look angle and the density ratio go straight into the engine's inputs. The other
    // conditions are just recorded in zero_day, so code that needs them has to take them from
    // there.
    out.record.physics.zero.look_angle_deg = zero.look_angle_deg;
  }
  if (zero.density_ratio) out.record.physics.zero.density_ratio = zero.density_ratio;
  out.shot.zero_day = zero;
}

// Pairs that need each other are listed in both directions; the rest need a partner one way only.
// Each call does nothing unless the case is whole.
void Resolver::require_partners() const {
  require(Key::energy_floor, Key::weight);
  require(Key::danger_space, Key::at);
  require(Key::at, Key::danger_space);
  require(Key::zero_powder_temperature, Key::powder_sensitivity);
  if (whole_case_) {
    for (std::size_t k = 0; k < KEY_COUNT; ++k) {
      const Key key = static_cast<Key>(k);
      // Conditions for the day of the zero mean nothing when no elevation is searched for. Leaving
      // --zero out is no fault, as the default range then applies; an explicit 0 is.
      if (is_zero_day_key(key) && has(key) && zero_range_ == 0)
        fail(key, "given without a zero (--zero is 0)");
    }
  }
  require(Key::latitude, Key::azimuth);
  require(Key::azimuth, Key::latitude);
  // One way only: a diameter or length without a twist is accepted, so the defaults of a cases
  // file can carry them while some cases give a twist.
  require(Key::twist, Key::diameter);
  require(Key::twist, Key::length);
  require(Key::twist, Key::weight);
  // A sensitivity alone is enough, since the powder temperature falls back to the air's and the
  // reference to its default. A temperature without a sensitivity would have no effect, so it is
  // refused.
  if (!has(Key::powder_sensitivity)) {
    require(Key::powder_temperature, Key::powder_sensitivity);
    require(Key::velocity_temperature, Key::powder_sensitivity);
  }
}

void Resolver::check_powder_velocity(const ResolvedCase& out) const {
  // effects.powder is filled only when --powder-sensitivity has a cell, which is what allows the
  // fail on that key at the end.
  if (!out.effects.powder) return;
  const PowderTemperature& powder = *out.effects.powder;
  // The air temperature of a case with field conditions may still be worked out from them;
  // compute_case checks the velocity then.
  const bool known = powder.temperature || !out.field || out.temperature_given;
  if (!whole_case_ || !known) return;
  // The powder is taken to be as warm as the air unless its temperature is given. The fault is
  // laid on the sensitivity because that option is certain to be present here.
  const double velocity = velocity_at_powder_temperature(
      powder.velocity, powder.sensitivity,
      powder.temperature.value_or(out.record.physics.temperature_f), powder.reference);
  if (const auto fault = muzzle_velocity_fault(velocity)) fail(Key::powder_sensitivity, *fault);
}

}  // namespace

const std::array<KeySpec, KEY_COUNT>& key_specs() {
  return SPECS;
}

// A plain index with no bounds test: the key must be a real enumerator, and the table must keep
// the enumerators' order.
const KeySpec& spec_of(Key key) {
  return SPECS[static_cast<std::size_t>(key)];
}

// Expects the bare name, "bc-steps" and not "--bc-steps", and matches it exactly, including case.
// An unknown name gives an empty result and leaves the reaction to the caller.
std::optional<Key> key_named(std::string_view name) {
  for (const KeySpec& entry : SPECS) {
    if (entry.name == name) return entry.key;
  }
  return std::nullopt;
}

// The Resolver names its quantities itself and does not ask this function, so a key listed here
// whose quantity changes must be changed in both places.
Quantity quantity_of(Key key) {
  switch (key) {
    case Key::velocity:
      return Quantity::velocity;
    case Key::sight_height:
    case Key::zero_height:
    case Key::twist:
    case Key::diameter:
    case Key::length:
      return Quantity::small_length;
    case Key::temperature:
    case Key::field_temperature:
    case Key::standard_temperature:
    case Key::powder_temperature:
    case Key::velocity_temperature:
      return Quantity::temperature;
    case Key::step:
    case Key::to:
    case Key::zero:
      return Quantity::range;
    case Key::range_wind:
    case Key::cross_wind:
      return Quantity::wind;
    case Key::weight:
      return Quantity::weight;
    case Key::altitude:
      return Quantity::altitude;
    case Key::sea_level_pressure:
    case Key::station_pressure:
    case Key::standard_pressure:
      return Quantity::pressure;
    case Key::look_angle:
    case Key::cant:
    case Key::latitude:
    case Key::azimuth:
      return Quantity::angle;
    case Key::powder_sensitivity:
      return Quantity::sensitivity;
    default:
      break;
  }
  return Quantity::plain;
}

// Works in two passes: first it drops the defaults that the case's cells exclude, then it lays the
// cells on top. Only the merged copy is cleared, so two options that contradict each other within
// one case both survive and are refused by the Resolver. The unit system is that of the defaults.
CaseTexts merge(const CaseTexts& defaults, const CaseTexts& cells) {
  CaseTexts merged = defaults;
  const bool case_ratio = cells[Key::density_ratio].has_value();
  const bool case_field = any_field(cells);
  // A case with a ratio of its own discards the field conditions of the defaults, and the line
  // after this block does the reverse. If both could remain, run would refuse a case that is sound
  // by itself.
  if (case_ratio) {
    for (std::size_t k = 0; k < KEY_COUNT; ++k) {
      if (is_field_key(static_cast<Key>(k))) merged.cells[k].reset();
    }
  }
  if (case_field) merged[Key::density_ratio].reset();
  // A drag type in the case replaces a drag file or curve of the defaults, and the other way
  // round; so do the two forms of several BCs.
  if (cells[Key::drag] || cells[Key::drag_file] || cells[Key::drag_curve]) {
    for (const Key key : {Key::drag, Key::drag_file, Key::drag_curve})
      merged[key].reset();
  }
  if (cells[Key::bc_steps] || cells[Key::bc_points]) {
    merged[Key::bc_steps].reset();
    merged[Key::bc_points].reset();
  }
  // So do the two choices.
  if (cells[Key::yards] || cells[Key::meters]) {
    // With meters=1 in the defaults and yards=1 in the case, keeping both would make flag(meters)
    // equal `yards`, and run would report a contradiction the case does not contain.
    merged[Key::yards].reset();
    merged[Key::meters].reset();
  }
  if (cells[Key::standard] || cells[Key::icao]) {
    merged[Key::standard].reset();
    merged[Key::icao].reset();
  }
  // Winds by zone replace the single winds, and the other way round; so does a zero's density
  // ratio its field.
  if (cells[Key::wind]) {
    for (Key single : {Key::range_wind, Key::cross_wind, Key::vertical_wind})
      merged[single].reset();
  }
  if (cells[Key::range_wind] || cells[Key::cross_wind] || cells[Key::vertical_wind])
    merged[Key::wind].reset();
  if (cells[Key::zero_density_ratio]) {
    for (Key field : {Key::zero_altitude, Key::zero_pressure, Key::zero_humidity})
      merged[field].reset();
  }
  if (cells[Key::zero_altitude] || cells[Key::zero_pressure] || cells[Key::zero_humidity])
    merged[Key::zero_density_ratio].reset();
  // Has to come last, since the resets above also clear keys that the case gives itself; this pass
  // puts them back. The whole cell is taken over, so a later fault points to the origin of the
  // text in force.
  for (std::size_t k = 0; k < KEY_COUNT; ++k) {
    if (cells.cells[k]) merged.cells[k] = cells.cells[k];
  }
  return merged;
}

// Returns the end of a sentence whose subject is the option: -12.5 gives "gives a muzzle velocity
// of -12.5 ft/s, not above 0". An empty result means the velocity can be used.
std::optional<std::string> muzzle_velocity_fault(double velocity) {
  // Tested first because positive infinity would pass the test for being above 0.
  if (!std::isfinite(velocity)) return "gives a muzzle velocity beyond the range of a double";
  if (velocity > 0) return std::nullopt;
  std::array<char, 32> text;
  const auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), velocity);
  (void)ec;  // 32 characters hold every double
  return "gives a muzzle velocity of " + std::string(text.data(), end) + " ft/s, not above 0";
}

// Completes the checks once the drag table is loaded. `texts` must be the ones `resolved` came
// from, or the error would quote the wrong cell. The table is judged by itself first, and the
// inputs are held against it only if it has no fault.
std::optional<UsageError> check_with_table(const ResolvedCase& resolved, const CaseTexts& texts,
                                           const DragTable& table) {
  std::optional<InputFault> fault = check_drag_table(table);
  // The inputs are final unless the air temperature may still come from the field conditions or
  // the powder is going to change the muzzle velocity. In those cases the comparison with the
  // table is left out here, as it would judge values that the shot does not use.
  const bool final_values =
      (!resolved.field || resolved.temperature_given) && !resolved.effects.powder;
  if (!fault && final_values) fault = check_inputs(resolved.record.physics, table);
  if (!fault) return std::nullopt;
  const Key drag = drag_key(resolved.drag());
  if (fault->field == InputField::drag_table)
    return usage_error_of(drag, texts, resolved.record.drag_type, fault->reason);
  // A given velocity is blamed directly. The empty default text is never used, because the cell is
  // known to exist.
  if (texts[Key::velocity]) {
    return usage_error_of(Key::velocity, texts, {}, fault->reason);
  }
  // With the default velocity there is no cell to point at, so the drag option is blamed and the
  // message states the velocity itself, as in "the muzzle velocity of 2800 ft/s is" followed by
  // the engine's reason.
  return usage_error_of(
      drag, texts, resolved.record.drag_type,
      "the muzzle velocity of " + number_text(fault->value) + " ft/s is " + fault->reason);
}

// The boundary where the Resolver's exceptions end: a UsageError becomes the second alternative of
// the result. Other exceptions, such as a failed allocation, pass through to the caller. Pass
// whole_case as false for texts that are still to be completed, so that missing partners are not
// reported.
std::variant<ResolvedCase, UsageError> resolve(const CaseTexts& texts, bool whole_case) {
  try {
    return Resolver(texts, whole_case).run();
  } catch (UsageError& error) {
    return std::move(error);
  }
}

}  // namespace kv::rangecard
