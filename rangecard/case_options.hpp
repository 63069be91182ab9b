#pragma once
// The options that describe one case, as texts from the command line or a cases file, and
// their resolution into the inputs of the computation.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovalt/air_density.hpp"
#include "kovalt/drag_table.hpp"
#include "kovalt/trajectory.hpp"
#include "rangecard/bc_bands.hpp"
#include "rangecard/quantity.hpp"
#include "rangecard/wind.hpp"
#include "report/case_record.hpp"

namespace kv::rangecard {

// Every option a case can set, in the order of the help.
enum class Key : int {
  drag,
  drag_file,
  yards,
  meters,
  standard,
  icao,
  id,
  velocity,
  bc,
  sight_height,
  elevation,
  density_ratio,
  temperature,
  step,
  to,
  range_wind,
  cross_wind,
  zero,
  zero_height,
  weight,
  altitude,
  field_temperature,
  sea_level_pressure,
  station_pressure,
  humidity,
  standard_temperature,
  standard_pressure,
  standard_humidity,
  look_angle,
  cant,
  latitude,
  azimuth,
  twist,
  diameter,
  length,
  powder_temperature,
  velocity_temperature,
  powder_sensitivity,
  // The bullet's own drag: a curve, or several BCs by speed.
  drag_curve,
  bc_steps,
  bc_points,
  // The whole shot: the zero day, winds by zone, the marks, point-blank range and danger
  // space, a moving target.
  zero_temperature,
  zero_altitude,
  zero_pressure,
  zero_humidity,
  zero_density_ratio,
  zero_powder_temperature,
  zero_look_angle,
  wind,
  vertical_wind,
  marks,
  energy_floor,
  point_blank,
  danger_space,
  at,
  target_speed,
};
inline constexpr std::size_t KEY_COUNT = static_cast<std::size_t>(Key::target_speed) + 1;

// The keys of the effects beyond a level shot: each is off unless its keys are given.
constexpr bool is_effect_key(Key key) {
  return key >= Key::look_angle && key <= Key::powder_sensitivity;
}

// The keys of the bullet's own drag.
constexpr bool is_drag_curve_key(Key key) {
  return key >= Key::drag_curve && key <= Key::bc_points;
}

// The keys of the field conditions, which a case gives in place of a density ratio.
constexpr bool is_field_key(Key key) {
  return key >= Key::altitude && key <= Key::standard_humidity;
}

// The keys of the zero day, and those of the whole shot (the zero day's among them).
constexpr bool is_zero_day_key(Key key) {
  return key >= Key::zero_temperature && key <= Key::zero_look_angle;
}
constexpr bool is_whole_shot_key(Key key) {
  return key >= Key::zero_temperature;
}

struct KeySpec {
  Key key;
  std::string_view name;  // the long option without its dashes, and the cases-file key
  bool flag;              // takes no value on the command line (a yes/no cell in a file)
  std::string_view value_name;
  std::string_view help;  // meaning, unit and default
};

// The option table, indexed by Key.
const std::array<KeySpec, KEY_COUNT>& key_specs();
const KeySpec& spec_of(Key key);
// The key named `name` (without dashes), if any.
std::optional<Key> key_named(std::string_view name);
// What the value of a key measures, and so its units (plain for a text, a flag or a number
// without a unit).
Quantity quantity_of(Key key);

// Where a text came from, for messages: the command line, a cell of a cases file, or a line of
// a profile.
struct Origin {
  int line = 0;  // 0: the command line
  int column = 0;
  const std::string* file = nullptr;  // the profile's name; null: the command line or the cases
};

struct Cell {
  std::string text;
  Origin origin;
};

// The texts of one case; an absent key takes its default.
struct CaseTexts {
  std::array<std::optional<Cell>, KEY_COUNT> cells;
  // The unit of a bare number; in the metric system also the default range unit, meters.
  UnitSystem units = UnitSystem::imperial;
  std::optional<Cell>& operator[](Key key) { return cells[static_cast<std::size_t>(key)]; }
  const std::optional<Cell>& operator[](Key key) const {
    return cells[static_cast<std::size_t>(key)];
  }
};

// The cells of a case over the defaults from the command line. A case that sets the density
// ratio drops the command line's field conditions and the other way round, so a file can mix
// both kinds of case.
CaseTexts merge(const CaseTexts& defaults, const CaseTexts& cells);

// A usage error: the option, the value as given, and why.
struct UsageError {
  std::string option;  // without dashes
  std::string value;
  std::string reason;
  Origin origin;
};

// The field conditions of a case, as the air-density dialogue holds them: every default
// derived from the altitude and the standard condition filled in.
struct FieldConditions {
  StandardConditions standard;
  EnvironmentalConditions field;
};

// The drag table a case names: a type (looked up as the dialogue does), a drag-table file's
// path, or a drag curve's path.
struct DragSource {
  bool is_file = false;
  std::string name;       // the type, or the path as given
  bool is_curve = false;  // a drag curve in the common text form (then is_file too)
};

// The muzzle velocity changes with the temperature of the powder.
struct PowderTemperature {
  double sensitivity = 0;                 // ft/s per deg F
  std::optional<double> temperature;      // deg F; none: the air temperature of the case
  double reference = 59;                  // deg F at which the velocity was measured
  double velocity = 0;                    // ft/s at the reference temperature, as given
  std::optional<double> muzzle_velocity;  // ft/s at the powder temperature, once worked out
};

// Which effects beyond a level shot a case gives, where the inputs cannot tell: a look angle
// or a cant of 0 is given too. Coriolis and the spin drift are on in the inputs themselves
// (`coriolis`, a twist not 0).
struct FieldEffects {
  bool look_angle = false;
  bool cant = false;
  std::optional<PowderTemperature> powder;
};

// The conditions of the day the rifle was zeroed, as given; each left out is the shot's.
struct ZeroDay {
  std::optional<double> temperature_f;       // of the air
  std::optional<float> field_temperature_f;  // the same, as the field's single
  std::optional<float> altitude_ft;
  std::optional<float> station_pressure_inhg;
  std::optional<float> humidity_pct;
  std::optional<double> density_ratio;
  std::optional<double> powder_temperature_f;
  std::optional<double> look_angle_deg;
  // Worked out: the zero's field conditions (every derived value filled in), when its air is
  // worked out from them, and what the engine is given.
  std::optional<FieldConditions> field;
  ZeroConditions worked;
  // The zero's air comes from field conditions: its own, or the shot's with its temperature.
  bool has_field(bool shot_field) const {
    return altitude_ft || station_pressure_inhg || humidity_pct ||
           (shot_field && temperature_f && !density_ratio);
  }
};

// What the whole-shot options add to a case, each absent unless given. The winds and the jump
// are in the physics too; these are what the reports need besides.
struct WholeShot {
  std::optional<ZeroDay> zero_day;
  std::vector<WindInput> winds;  // --wind, as given
  bool vertical_wind = false;    // --vertical-wind given
  bool marks = false;            // --marks (or --energy-floor)
  std::optional<double> energy_floor_ftlb;
  std::optional<double> point_blank_in;    // the vital zone's height
  std::optional<double> danger_height_in;  // the target's height, with:
  double danger_at_yd_or_m = 0;
  std::optional<double> target_speed_mph;  // positive: crossing to the right
};

// A case resolved: every value checked and converted, the density ratio not yet worked out
// when it comes from field conditions (that step can fail as a computation).
struct ResolvedCase {
  // The case: its physics, identification and drag type (or the drag file's path as given).
  CaseInputs record;
  bool drag_is_file = false;   // the drag type is a path given with --drag-file or --drag-curve
  bool drag_is_curve = false;  // with --drag-curve
  DragSource drag() const { return {drag_is_file, record.drag_type, drag_is_curve}; }
  // With --bc-steps or --bc-points: the BCs by Mach number, on the table of drag(), and the
  // option they came from. The case's BC is then the reference of the implied curve.
  std::optional<BcBands> bc_bands;
  Key bc_bands_key = Key::bc_points;
  std::string bc_bands_text;  // as given
  std::optional<double> weight_gr;
  std::optional<FieldConditions> field;  // the given parts; derived ones filled in later
  // Which field values were given (the rest are derived as the dialogue derives them).
  bool field_temperature_given = false;
  bool sea_level_pressure_given = false;
  bool station_pressure_given = false;
  bool humidity_given = false;
  bool temperature_given = false;
  FieldEffects effects;
  WholeShot shot;
};

// The option that names the drag table of `source`: --drag, --drag-file or --drag-curve.
constexpr Key drag_key(const DragSource& source) {
  return source.is_curve ? Key::drag_curve : (source.is_file ? Key::drag_file : Key::drag);
}

// Why a muzzle velocity worked out from the powder temperature cannot be fired: not above 0,
// or beyond the double range. Nothing when it is fine.
std::optional<std::string> muzzle_velocity_fault(double velocity);

// Checks and converts every text of `texts`, then holds the case to the engine's check_inputs;
// the first fault is the result, a fault of the engine's check named by the option its field
// comes from. A whole case also has every option an effect needs with another (--latitude with
// --azimuth, --twist with --diameter, --length and --weight, --powder-temperature with
// --powder-sensitivity) and a muzzle velocity above 0 at the powder temperature where that is
// known before the field conditions are worked out. The defaults of a cases file are not a
// whole case: the cells of each case may complete them.
std::variant<ResolvedCase, UsageError> resolve(const CaseTexts& texts, bool whole_case = true);

// The engine's check of a resolved case with its drag table: a table the run cannot use is a
// usage error of --drag or --drag-file; a muzzle velocity beyond the table's last Mach number
// one of --velocity (of the drag option when the velocity is the default). A temperature or a
// velocity still to be worked out (from the field conditions, at the powder temperature) is
// left to the computation, which checks it again.
std::optional<UsageError> check_with_table(const ResolvedCase& resolved, const CaseTexts& texts,
                                           const DragTable& table);

}  // namespace kv::rangecard
