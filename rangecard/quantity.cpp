/*
 * Turns the text of a quantity, a number with an optional unit, into a double or a single in the
 * working unit, and turns working values back into the units chosen for output. On the way in,
 * split separates number and unit, past_double_range stops what the conversion would saturate, and
 * apply converts. On the way out, output_units settles the units from the option texts, and
 * shown_value and offset_shown use them. Bad input text is thrown as BadValue, whereas parse_click
 * and output_units hand their errors back in a variant. SHOWN and UNIT_OPTIONS are read by index,
 * so the order of their rows matters.
 */
#include "rangecard/quantity.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numbers>
#include <span>

#include "kovalt/error.hpp"
#include "kovalt/parse_number.hpp"
#include "kovalt/units.hpp"
#include "numbers/checked.hpp"
#include "numbers/portable_math.hpp"

namespace kv::rangecard {

namespace {

// 1 m/s per deg C in ft/s per deg F.
constexpr double FPS_PER_F_PER_MPS_PER_C = (1 / METERS_PER_FOOT) / FAHRENHEIT_PER_CELSIUS;

// How a unit turns a number into the working unit: value * scale / divisor + offset.
struct Unit {
  std::string_view name;
  // Scale and divisor are separate so that a constant known in one direction is divided by as it
  // stands; multiplying by its rounded reciprocal could change the last bit of the result.
  double scale = 1;
  double divisor = 1;
  double offset = 0;
};

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The units of a kind; the first is the working unit. Ranges depend on the case's unit.
std::span<const Unit> units(Quantity quantity, RangeUnit unit) {
  // With no entries here, split refuses whatever follows a plain number, and bare_unit gives an
  // empty name.
  static constexpr std::array<Unit, 0> PLAIN{};
  static constexpr std::array VELOCITY{Unit{"fps"}, Unit{"ft/s"}, Unit{"m/s", 1, METERS_PER_FOOT}};
  static constexpr std::array RANGE_YARDS{Unit{"yd"}, Unit{"m", 1, METERS_PER_YARD}};
  static constexpr std::array RANGE_METERS{Unit{"m"}, Unit{"yd", METERS_PER_YARD}};
  static constexpr std::array SMALL_LENGTH{Unit{"in"}, Unit{"cm", 1, CM_PER_INCH},
                                           Unit{"mm", 1, MM_PER_INCH}};
  static constexpr std::array WIND{Unit{"mph"}, Unit{"m/s", 1, METERS_PER_SECOND_PER_MPH},
                                   Unit{"km/h", 1, KM_PER_MILE}};
  // 20 C becomes 20 * 1.8 + 32 = 68 F.
  static constexpr std::array TEMPERATURE{
      Unit{"F"}, Unit{"C", FAHRENHEIT_PER_CELSIUS, 1, FAHRENHEIT_AT_ZERO_CELSIUS}};
  static constexpr std::array PRESSURE{Unit{"inHg"}, Unit{"hPa", 1, HPA_PER_INHG}};
  static constexpr std::array ALTITUDE{Unit{"ft"}, Unit{"m", 1, METERS_PER_FOOT}};
  static constexpr std::array WEIGHT{Unit{"gr"}, Unit{"g", 1, GRAMS_PER_GRAIN}};
  // 30 MOA is 30 / 60 = 0.5 degrees.
  static constexpr std::array ANGLE{Unit{"deg"}, Unit{"MOA", 1, 60}, Unit{"mil", DEGREES_PER_MIL}};
  // A change per degree, so the Celsius entry has a scale but no offset of 32: 1 m/s per C is
  // about 3.281 / 1.8 = 1.823 ft/s per F.
  static constexpr std::array SENSITIVITY{Unit{"fps/F"}, Unit{"ft/s/F"},
                                          Unit{"m/s/C", FPS_PER_F_PER_MPS_PER_C}};
  // The working unit is the inch: 1 m is divided by 0.0254 and gives about 39.37 in, and 1 ft
  // gives 12.
  static constexpr std::array SIZE{Unit{"in"}, Unit{"cm", 1, CM_PER_INCH},
                                   Unit{"mm", 1, 10 * CM_PER_INCH}, Unit{"m", 1, CM_PER_INCH / 100},
                                   Unit{"ft", 12}};
  static constexpr std::array ENERGY{Unit{"ftlb"}, Unit{"ft-lb"},
                                     Unit{"J", 1, JOULES_PER_FOOT_POUND}};
  switch (quantity) {
    case Quantity::plain:
      return PLAIN;
    case Quantity::velocity:
      return VELOCITY;
    case Quantity::range:
      return unit == RangeUnit::yards ? std::span<const Unit>(RANGE_YARDS)
                                      : std::span<const Unit>(RANGE_METERS);
    case Quantity::small_length:
      return SMALL_LENGTH;
    case Quantity::wind:
      return WIND;
    case Quantity::temperature:
      return TEMPERATURE;
    case Quantity::pressure:
      return PRESSURE;
    case Quantity::altitude:
      return ALTITUDE;
    case Quantity::weight:
      return WEIGHT;
    case Quantity::angle:
      return ANGLE;
    case Quantity::sensitivity:
      return SENSITIVITY;
    case Quantity::size:
      return SIZE;
    case Quantity::energy:
      return ENERGY;
  }
  return PLAIN;
}

// The unit a bare number of a kind is in, in the metric system.
std::string_view metric_unit(Quantity quantity) {
  // Each name returned here has to be in the table of units() for the same quantity, because split
  // looks it up there as if it had been typed.
  switch (quantity) {
    case Quantity::velocity:
    case Quantity::wind:
      return "m/s";
    case Quantity::small_length:
      return "cm";
    case Quantity::temperature:
      return "C";
    case Quantity::pressure:
      return "hPa";
    case Quantity::altitude:
      return "m";
    case Quantity::weight:
      return "g";
    case Quantity::sensitivity:
      return "m/s/C";
    case Quantity::size:
      return "cm";
    case Quantity::energy:
      return "J";
    case Quantity::plain:
    case Quantity::range:  // the case's range unit, as in either system
    case Quantity::angle:  // degrees, as in either system
      break;
  }
  // Empty means that the metric system changes nothing, and a bare number stays in the working
  // unit.
  return {};
}

// The number text and the unit of a value; throws BadValue when it is not wholly that.
struct Split {
  // A view into the caller's text, so it must not outlive that text; the unit below points into a
  // static table.
  std::string_view number;
  const Unit* unit = nullptr;  // null: a bare number in the working unit
};

// Takes the longest number at the front, and what is left, without blanks, must be one whole unit
// name. "300 m" gives "300" and the entry for m; "300 m x" is refused.
Split split(std::string_view text, Quantity quantity, RangeUnit range_unit,
            UnitSystem system = UnitSystem::imperial) {
  const std::string_view value = trim(text);
  if (value.empty()) throw BadValue{"empty value"};
  const std::size_t length = number_length(value);
  if (length == 0) throw BadValue{"not a number"};
  Split parts{value.substr(0, length)};
  std::string_view rest = trim(value.substr(length));
  // A bare metric number is given its unit here, so "20" for a temperature goes on as 20 C and is
  // converted to 68 F like a written one.
  if (rest.empty() && system == UnitSystem::metric) rest = metric_unit(quantity);
  if (rest.empty()) return parts;
  for (const Unit& unit : units(quantity, range_unit)) {
    // Whole names are compared, without regard to case, so "moa" finds MOA and "g" is not mistaken
    // for "gr".
    if (same_letters(rest, unit.name)) {
      parts.unit = &unit;
      return parts;
    }
  }
  if (quantity == Quantity::plain) throw BadValue{"not a number (this value takes no unit)"};
  throw BadValue{"not a number with a known unit (" + std::string(units_of(quantity)) + ")"};
}

// Whether a number text (valid for number_length) is 1e309 or more in magnitude, past every
// double. The shared conversion saturates from a decimal exponent of 4933 on (to 2^127, which
// would pass for a value in range) and caps long exponents, so the magnitude is read here from
// the text itself: where its first significant digit stands, plus the exponent.
bool past_double_range(std::string_view number) {
  // The largest double is about 1.8e308. A number between that and 1e309 passes this test and is
  // left to the conversion in to_double.
  constexpr long long FIRST_PAST_DOUBLE = 309;
  constexpr long long EXPONENT_LIMIT = 1'000'000'000;  // far past any range; no overflow below
  const std::size_t n = number.size();
  std::size_t i = 0;
  if (i < n && (number[i] == '+' || number[i] == '-')) ++i;
  // The place of the first significant digit: 10^place <= |mantissa| < 10^(place + 1).
  long long place = 0;
  bool significant = false;
  for (; i < n && is_digit(number[i]); ++i) {
    // The first nonzero digit stands at place 0, and each further digit before the point moves it
    // up by one: "0123" ends with place 2.
    if (significant) {
      ++place;
    } else if (number[i] != '0') {
      significant = true;
    }
  }
  if (i < n && number[i] == '.') {
    long long zeros = 0;
    for (++i; i < n && is_digit(number[i]); ++i) {
      // Once a significant digit is found, further decimals do not change the magnitude.
      if (significant) continue;
      if (number[i] == '0') {
        ++zeros;
      } else {
        significant = true;
        // For "0.005" two zeros are counted, so the place is -3, as in 5e-3.
        place = -(zeros + 1);
      }
    }
  }
  // Zero has no first digit to place, and stays zero whatever its exponent: "0e9999" is in range.
  if (!significant) return false;  // zero
  long long exponent = 0;
  if (i < n) {
    // In a text that number_length accepts, the exponent letter is the one thing that can follow
    // the mantissa.
    ++i;  // E, e, D or d
    const bool negative = i < n && number[i] == '-';
    if (i < n && (number[i] == '+' || number[i] == '-')) ++i;
    // The cap is applied at every digit, so an exponent of any length stays at the limit and
    // cannot overflow the sum below.
    for (; i < n; ++i)
      exponent = std::min(EXPONENT_LIMIT, exponent * 10 + (number[i] - '0'));
    if (negative) exponent = -exponent;
  }
  // "1000e306" has place 3 and gives 309, which is past the range; "0.001e311" gives 308 and is
  // not.
  return place + exponent >= FIRST_PAST_DOUBLE;
}

double to_double(std::string_view number) {
  // Has to come before the conversion, whose saturated result is finite and would not look wrong
  // afterwards.
  if (past_double_range(number)) throw BadValue{"beyond the range of a double"};
  try {
    // An Error from the library is turned into BadValue, the type that parse_click catches.
    return checked::to_double(parse_number(number), Place::none);
  } catch (const Error&) {
    throw BadValue{"beyond the range of a double"};
  }
}

// The offset comes last, as Celsius needs: 40 C is 72 after the scale, then 104 F. Neutral steps
// are left out, so a negative zero keeps its sign where there is no offset.
double apply(const Unit& unit, double value) {
  double converted = value;
  if (unit.scale != 1) converted *= unit.scale;
  if (unit.divisor != 1) converted /= unit.divisor;
  if (unit.offset != 0) converted += unit.offset;
  // A number that fits a double can still overflow here: 1e308 m divided by 0.3048 is infinite in
  // feet.
  if (!std::isfinite(converted)) throw BadValue{"beyond the range of a double"};
  return converted;
}

}  // namespace

// Takes off blanks and tabs but no line ends; the result is a view into the same text, not a copy.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back()))
    text.remove_suffix(1);
  return text;
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char can hold for bytes beyond
    // ASCII, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// These lists go into the messages of split and repeat the names in units() by hand, so a unit
// added there has to be added here too.
std::string_view units_of(Quantity quantity) {
  switch (quantity) {
    case Quantity::plain:
      return "";
    case Quantity::velocity:
      return "fps, ft/s, m/s";
    case Quantity::range:
      return "yd, m";
    case Quantity::small_length:
      return "in, cm, mm";
    case Quantity::wind:
      return "mph, m/s, km/h";
    case Quantity::temperature:
      return "F, C";
    case Quantity::pressure:
      return "inHg, hPa";
    case Quantity::altitude:
      return "ft, m";
    case Quantity::weight:
      return "gr, g";
    case Quantity::angle:
      return "deg, MOA, mil";
    case Quantity::sensitivity:
      return "fps/F, ft/s/F, m/s/C";
    case Quantity::size:
      return "in, cm, mm, m, ft";
    case Quantity::energy:
      return "ftlb, ft-lb, J";
  }
  return "";
}

// Counts the characters of the longest number at the front, 0 when there is none. Digits may be
// missing on one side of the point but not on both: "5." and ".5" count, "." does not.
std::size_t number_length(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && is_digit(text[i])) {
    ++i;
    ++digits;
  }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return 0;
  // D also marks an exponent, so in "10deg" the d is tried as one; no digit follows, the length
  // stays 2, and "deg" is left as the unit.
  if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t j = i + 1;
    if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t exponent_digits = 0;
    while (j < n && is_digit(text[j])) {
      ++j;
      ++exponent_digits;
    }
    // Without digits the letter is no exponent; it is left for the unit (and fails there).
    if (exponent_digits > 0) i = j;
  }
  return i;
}

// A null unit means the number is already in the working unit. With ranges in yards, "300 m" gives
// 300 / 0.9144, about 328.08.
double parse_double(std::string_view text, Quantity quantity, RangeUnit unit, UnitSystem system) {
  const Split parts = split(text, quantity, unit, system);
  const double value = to_double(parts.number);
  return parts.unit == nullptr ? value : apply(*parts.unit, value);
}

float parse_single(std::string_view text, Quantity quantity, UnitSystem system) {
  // There is no range unit to pass on, so a range read here would come out in yards.
  const Split parts = split(text, quantity, RangeUnit::yards, system);
  // Numbers with a unit get this test inside to_double; a bare one does not go through there.
  if (parts.unit == nullptr && past_double_range(parts.number))
    throw BadValue{"beyond the range of a single"};
  try {
    // A bare number goes to single without a double in between, which would add a rounding step.
    if (parts.unit == nullptr) return checked::to_single(parse_number(parts.number), Place::none);
    return checked::to_single(apply(*parts.unit, to_double(parts.number)), Place::none);
  } catch (const Error&) {
    throw BadValue{"beyond the range of a single"};
  }
}

std::string_view bare_unit(Quantity quantity, UnitSystem system, RangeUnit range_unit) {
  // Ranges come first because their unit follows the case and not the system. An angle has no
  // metric name, so it falls through to the first entry of its table, deg.
  if (quantity == Quantity::range) return range_unit == RangeUnit::yards ? "yd" : "m";
  if (system == UnitSystem::metric && !metric_unit(quantity).empty()) return metric_unit(quantity);
  const std::span<const Unit> all = units(quantity, range_unit);
  return all.empty() ? std::string_view() : all.front().name;
}

bool above_absolute_zero(std::string_view text, UnitSystem system) {
  constexpr double ABSOLUTE_ZERO_F = -459.67;
  constexpr double ABSOLUTE_ZERO_C = -273.15;
  const Split parts = split(text, Quantity::temperature, RangeUnit::yards, system);
  const double value = to_double(parts.number);
  const bool celsius = parts.unit != nullptr && parts.unit->name == "C";
  // Compares in the unit the text was given in, so no conversion can round a value across the
  // limit. The limit itself fails: "-273.15 C" is not above it.
  return value > (celsius ? ABSOLUTE_ZERO_C : ABSOLUTE_ZERO_F);
}

namespace {

struct ShownInfo {
  ShownUnit unit;
  // Not unique: the velocity and the wind in m/s share the key "mps", so a key alone does not
  // identify a unit.
  std::string_view key;
  std::string_view label;
  std::string_view ascii;
  // Not used for yd, m and deg_c, which shown_value works out by itself. The angles have 1 because
  // turning a length into an angle needs a range, which offset_shown has.
  double factor;  // working unit to this one (a temperature also takes the offset)
};

// The factors come from kovalt/units.hpp, each a multiplication of the working value, so that a
// value shown in a unit is the same double whichever format shows it.
constexpr std::array<ShownInfo, 22> SHOWN{{
    {ShownUnit::yd, "yd", "yd", "yd", 1},
    {ShownUnit::m, "m", "m", "m", 1},
    {ShownUnit::ft, "ft", "ft", "ft", 1},
    {ShownUnit::in, "in", "in", "in", 1},
    {ShownUnit::cm, "cm", "cm", "cm", CM_PER_INCH},
    {ShownUnit::mm, "mm", "mm", "mm", MM_PER_INCH},
    {ShownUnit::moa, "moa", "MOA", "MOA", 1},
    {ShownUnit::mil, "mil", "mil", "mil", 1},
    {ShownUnit::click, "clicks", "clicks", "clicks", 1},
    {ShownUnit::fps, "fps", "ft/s", "ft/s", 1},
    {ShownUnit::mps, "mps", "m/s", "m/s", METERS_PER_FOOT},
    {ShownUnit::mph, "mph", "mph", "mph", 1},
    {ShownUnit::wind_mps, "mps", "m/s", "m/s", METERS_PER_SECOND_PER_MPH},
    {ShownUnit::kmh, "kmh", "km/h", "km/h", KM_PER_MILE},
    {ShownUnit::ftlb, "ftlb", "ft\xC2\xB7lb", "ft-lb", 1},
    {ShownUnit::joule, "j", "J", "J", JOULES_PER_FOOT_POUND},
    {ShownUnit::gr, "gr", "gr", "gr", 1},
    {ShownUnit::g, "g", "g", "g", GRAMS_PER_GRAIN},
    {ShownUnit::deg_f, "f",
     "\xC2\xB0"
     "F",
     "deg F", 1},
    {ShownUnit::deg_c, "c",
     "\xC2\xB0"
     "C",
     "deg C", 1},
    {ShownUnit::inhg, "inhg", "inHg", "inHg", 1},
    {ShownUnit::hpa, "hpa", "hPa", "hPa", HPA_PER_INHG},
}};

const ShownInfo& info(ShownUnit unit) {
  return SHOWN[static_cast<std::size_t>(unit)];
}

// The table is in the order of the units.
constexpr bool in_order() {
  for (std::size_t k = 0; k < SHOWN.size(); ++k) {
    if (static_cast<std::size_t>(SHOWN[k].unit) != k) return false;
  }
  return true;
}
// info indexes the table by the unit's value, so a misplaced row stops the build. So does a row
// left out: the array is then filled up with a zeroed entry whose unit does not match its place.
static_assert(in_order());

// What a unit option takes: each unit by its name, and the names of the input units beside it.
struct Choice {
  std::string_view name;
  ShownUnit unit;
};
// Names of the same unit must stand next to each other, the one to be listed first, because
// names_of compares a name with just the last one it listed.
constexpr std::array LENGTH_CHOICES{
    Choice{"in", ShownUnit::in},      Choice{"cm", ShownUnit::cm},
    Choice{"mm", ShownUnit::mm},      Choice{"moa", ShownUnit::moa},
    Choice{"mil", ShownUnit::mil},    Choice{"clicks", ShownUnit::click},
    Choice{"click", ShownUnit::click}};
constexpr std::array VELOCITY_CHOICES{Choice{"ft/s", ShownUnit::fps}, Choice{"fps", ShownUnit::fps},
                                      Choice{"m/s", ShownUnit::mps}};
constexpr std::array WIND_CHOICES{Choice{"mph", ShownUnit::mph}, Choice{"m/s", ShownUnit::wind_mps},
                                  Choice{"km/h", ShownUnit::kmh}};
constexpr std::array ENERGY_CHOICES{Choice{"ft-lb", ShownUnit::ftlb},
                                    Choice{"ftlb", ShownUnit::ftlb}, Choice{"J", ShownUnit::joule}};
constexpr std::array WEIGHT_CHOICES{Choice{"gr", ShownUnit::gr}, Choice{"g", ShownUnit::g}};
constexpr std::array TEMPERATURE_CHOICES{Choice{"F", ShownUnit::deg_f},
                                         Choice{"C", ShownUnit::deg_c}};
constexpr std::array PRESSURE_CHOICES{Choice{"inHg", ShownUnit::inhg},
                                      Choice{"hPa", ShownUnit::hpa}};
constexpr std::array ALTITUDE_CHOICES{Choice{"ft", ShownUnit::ft}, Choice{"m", ShownUnit::m}};

// The place of a row is also its index in the texts given to output_units, which uses these
// numbers directly; a row put in between shifts all the later ones.
constexpr std::array<UnitOption, 11> UNIT_OPTIONS{{
    {"units", "SYSTEM",
     "imperial or metric: every unit shown, and the unit of a bare number (imperial)"},
    {"height-unit", "U", "heights: in, cm, mm, moa, mil, clicks (in or cm)"},
    {"deflection-unit", "U", "deflections: in, cm, mm, moa, mil, clicks (the height's)"},
    {"velocity-unit", "U", "velocities: ft/s, m/s (ft/s or m/s)"},
    {"wind-unit", "U", "winds: mph, m/s, km/h (mph or m/s)"},
    {"energy-unit", "U", "energy: ft-lb, J (ft-lb or J)"},
    {"weight-unit", "U", "bullet weight: gr, g (gr or g)"},
    {"temperature-unit", "U", "temperatures: F, C (F or C)"},
    {"pressure-unit", "U", "pressures: inHg, hPa (inHg or hPa)"},
    {"altitude-unit", "U", "the field altitude: ft, m (ft or m)"},
    {"click", "C", "the scope's click for the come-ups: 0.1mil, 1/4moa, 1/8moa (none)"},
}};

template <std::size_t N>
std::optional<ShownUnit> chosen(std::string_view text, const std::array<Choice, N>& choices) {
  for (const Choice& choice : choices) {
    if (same_letters(trim(text), choice.name)) return choice.unit;
  }
  return std::nullopt;
}

template <std::size_t N>
std::string names_of(const std::array<Choice, N>& choices) {
  // The last name listed is looked up again to see whether the next choice is the same unit. For
  // velocities "ft/s" is listed, "fps" is skipped as the same unit, and "m/s" follows. With a
  // single name rfind finds no blank, and npos + 1 wraps to 0, the start of the text.
  std::string names;
  for (const Choice& choice : choices) {
    // The other names of a unit are taken, and not listed.
    if (!names.empty() && choice.unit == chosen(names.substr(names.rfind(' ') + 1), choices))
      continue;
    names += (names.empty() ? "" : ", ") + std::string(choice.name);
  }
  return names;
}

}  // namespace

std::string_view key_suffix(ShownUnit unit) {
  return info(unit).key;
}

std::string_view label(ShownUnit unit) {
  return info(unit).label;
}

std::string_view ascii_label(ShownUnit unit) {
  return info(unit).ascii;
}

// Clicks count as an angle, since a click is a fixed step in MOA or mil; these units need a range
// to be worked out.
bool is_angle(ShownUnit unit) {
  return unit == ShownUnit::moa || unit == ShownUnit::mil || unit == ShownUnit::click;
}

double shown_value(double value, ShownUnit unit, RangeUnit range_unit) {
  switch (unit) {
    case ShownUnit::yd:
      // A range comes in the unit of its case, so it is converted only when the other one is to be
      // shown: 500 yd is shown as 457.2 m.
      return range_unit == RangeUnit::yards ? value : value / METERS_PER_YARD;
    case ShownUnit::m:
      return range_unit == RangeUnit::meters ? value : value * METERS_PER_YARD;
    case ShownUnit::deg_c:
      // The offset is taken off before dividing, the reverse of apply: 59 F is 27 / 1.8 = 15 C.
      return (value - FAHRENHEIT_AT_ZERO_CELSIUS) / FAHRENHEIT_PER_CELSIUS;
    default:
      break;
  }
  const double factor = info(unit).factor;
  return factor == 1 ? value : value * factor;
}

// Altitudes are kept in feet, whereas shown_value takes ShownUnit::m for a range and would convert
// from yards. 1000 ft is shown as 304.8 m.
double altitude_shown(double feet, ShownUnit unit) {
  return unit == ShownUnit::m ? feet * METERS_PER_FOOT : feet;
}

// Reads a size, an optional "/" with a second number, and moa or mil. "1/4moa" gives the number
// "1", then "/4" makes the size 0.25, and the text kept for display is "1/4 MOA", with the
// fraction as written.
std::variant<Click, std::string> parse_click(std::string_view text) {
  const std::string_view value = trim(text);
  const std::size_t length = number_length(value);
  const std::string_view refused = "not a click (0.1mil, 1/4moa, 0.25 MOA)";
  if (length == 0 || value[0] == '-' || value[0] == '+') return std::string(refused);
  std::string_view rest = value.substr(length);
  double size = 0;
  std::string number(value.substr(0, length));
  try {
    size = to_double(number);
    // The slash must follow the number directly; in "1 /4moa" the rest begins with a blank, and
    // the text is refused as having no known unit.
    if (!rest.empty() && rest[0] == '/') {
      const std::size_t below = number_length(rest.substr(1));
      if (below == 0 || rest[1] == '-' || rest[1] == '+') return std::string(refused);
      number += "/" + std::string(rest.substr(1, below));
      size /= to_double(rest.substr(1, below));
      rest = rest.substr(1 + below);
    }
  } catch (const BadValue&) {
    return std::string(refused);
  }
  Click click;
  rest = trim(rest);
  if (same_letters(rest, "moa")) {
    click.unit = ShownUnit::moa;
  } else if (same_letters(rest, "mil")) {
    click.unit = ShownUnit::mil;
  } else {
    return std::string(refused);
  }
  // Also catches a divisor of zero: "1/0moa" gives infinity, and "0/0moa" gives NaN, which fails
  // the comparison with 0.
  if (!(size > 0) || !std::isfinite(size)) return std::string("a click must be above 0");
  constexpr double MOST_MOA = 60;  // a whole degree: past any scope's turret
  const double moa = click.unit == ShownUnit::moa ? size : size * MOA_PER_RADIAN / MILS_PER_RADIAN;
  // Tested in MOA for both units, by way of radians for mil; exactly 60 MOA still passes.
  if (moa > MOST_MOA) return std::string("a click of more than a degree");
  click.size = size;
  click.text = number + " " + std::string(label(click.unit));
  return click;
}

std::optional<double> offset_shown(double offset_in, double range_in, ShownUnit unit,
                                   const std::optional<Click>& click) {
  // A length needs neither the range nor the click.
  if (!is_angle(unit)) return shown_value(offset_in, unit);
  // At the muzzle an offset has no angle, so there is no value to show.
  if (range_in == 0) return std::nullopt;
  // Both are in inches, so the ratio is the tangent. 10 in at 3600 in (100 yd) is about 0.002778
  // rad, or 9.55 MOA.
  const double angle = pmath::atan(offset_in / range_in);
  if (unit == ShownUnit::moa) return angle * MOA_PER_RADIAN;
  if (unit == ShownUnit::mil) return angle * MILS_PER_RADIAN;
  if (!click) return std::nullopt;
  const double in_unit = angle * (click->unit == ShownUnit::moa ? MOA_PER_RADIAN : MILS_PER_RADIAN);
  // Not rounded to whole clicks: 9.55 MOA with a 1/4 MOA click gives about 38.2.
  return in_unit / click->size;
}

ShownUnit OutputUnits::angle() const {
  // A height in MOA or mil decides first. A height in clicks or in a length falls back to the
  // click's own unit, and without a click to MOA.
  if (height == ShownUnit::moa || height == ShownUnit::mil) return height;
  if (click) return click->unit;
  return ShownUnit::moa;
}

const std::array<UnitOption, 11>& unit_options() {
  return UNIT_OPTIONS;
}

std::variant<OutputUnits, UnitError> output_units(const UnitTexts& texts) {
  OutputUnits units;
  const auto refuse = [&](std::size_t k, std::string reason) {
    // Reads the option's text, so it may be called only for an option that was given.
    return UnitError{std::string(UNIT_OPTIONS[k].name), *texts[k], std::move(reason)};
  };
  if (texts[0]) {
    if (same_letters(trim(*texts[0]), "imperial")) {
      units.system = UnitSystem::imperial;
    } else if (same_letters(trim(*texts[0]), "metric")) {
      units.system = UnitSystem::metric;
    } else {
      return refuse(0, "not a system of units (imperial, metric)");
    }
  }
  const bool metric = units.system == UnitSystem::metric;
  // Naming the imperial system leaves this false, since its units are the defaults; any valid unit
  // option below sets it.
  units.chosen = metric;
  units.height = units.deflection = units.length = metric ? ShownUnit::cm : ShownUnit::in;
  units.velocity = metric ? ShownUnit::mps : ShownUnit::fps;
  units.wind = metric ? ShownUnit::wind_mps : ShownUnit::mph;
  units.energy = metric ? ShownUnit::joule : ShownUnit::ftlb;
  units.weight = metric ? ShownUnit::g : ShownUnit::gr;
  units.temperature = metric ? ShownUnit::deg_c : ShownUnit::deg_f;
  units.pressure = metric ? ShownUnit::hpa : ShownUnit::inhg;
  units.altitude = metric ? ShownUnit::m : ShownUnit::ft;

  // Each quantity's option, by its place in UNIT_OPTIONS.
  std::optional<UnitError> fault;
  const auto take = [&](std::size_t k, ShownUnit& target, const auto& choices) {
    // The first fault is kept and later options are no longer looked at, so the error names the
    // earliest bad option in the order of the calls.
    if (!texts[k] || fault) return;
    if (const std::optional<ShownUnit> unit = chosen(*texts[k], choices)) {
      target = *unit;
      units.chosen = true;
    } else {
      fault = refuse(k, "not a unit of this option (" + names_of(choices) + ")");
    }
  };
  take(1, units.height, LENGTH_CHOICES);
  // Must stand between the two calls: the deflection first takes the height's unit, and its own
  // option may then replace it.
  units.deflection = units.height;
  take(2, units.deflection, LENGTH_CHOICES);
  take(3, units.velocity, VELOCITY_CHOICES);
  take(4, units.wind, WIND_CHOICES);
  take(5, units.energy, ENERGY_CHOICES);
  take(6, units.weight, WEIGHT_CHOICES);
  take(7, units.temperature, TEMPERATURE_CHOICES);
  take(8, units.pressure, PRESSURE_CHOICES);
  take(9, units.altitude, ALTITUDE_CHOICES);
  if (fault) return *fault;
  // This unit stays a length: with heights in mil it keeps the in or cm of the system.
  if (!is_angle(units.height)) units.length = units.height;
  if (texts[10]) {
    auto click = parse_click(*texts[10]);
    if (auto* why = std::get_if<std::string>(&click)) return refuse(10, *why);
    units.click = std::get<Click>(click);
  }
  // The deflection in clicks without an option of its own follows the height, refused first.
  for (std::size_t k : {std::size_t{1}, std::size_t{2}}) {
    const ShownUnit unit = k == 1 ? units.height : units.deflection;
    // Runs after --click has been read, as it needs to know whether there is one. The test of
    // texts[k] also keeps refuse from reading an option that was not given.
    if (unit == ShownUnit::click && !units.click && texts[k])
      return refuse(k, "clicks need --click");
  }
  return units;
}

}  // namespace kv::rangecard
