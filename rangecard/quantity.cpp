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

namespace kv::rangecard {

namespace {

// 1 m/s per deg C in ft/s per deg F.
constexpr double FPS_PER_F_PER_MPS_PER_C = (1 / METERS_PER_FOOT) / 1.8;

// How a unit turns a number into the working unit: value * scale / divisor + offset.
struct Unit {
  std::string_view name;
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
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The units of a kind; the first is the working unit. Ranges depend on the case's unit.
std::span<const Unit> units(Quantity quantity, RangeUnit unit) {
  static constexpr std::array<Unit, 0> PLAIN{};
  static constexpr std::array VELOCITY{Unit{"fps"}, Unit{"ft/s"}, Unit{"m/s", 1, METERS_PER_FOOT}};
  static constexpr std::array RANGE_YARDS{Unit{"yd"}, Unit{"m", 1, METERS_PER_YARD}};
  static constexpr std::array RANGE_METERS{Unit{"m"}, Unit{"yd", METERS_PER_YARD}};
  static constexpr std::array SMALL_LENGTH{Unit{"in"}, Unit{"cm", 1, CM_PER_INCH},
                                           Unit{"mm", 1, 10 * CM_PER_INCH}};
  static constexpr std::array WIND{Unit{"mph"}, Unit{"m/s", 1, METERS_PER_SECOND_PER_MPH},
                                   Unit{"km/h", 1, KM_PER_MILE}};
  static constexpr std::array TEMPERATURE{Unit{"F"}, Unit{"C", 1.8, 1, 32}};
  static constexpr std::array PRESSURE{Unit{"inHg"}, Unit{"hPa", 1, HPA_PER_INHG}};
  static constexpr std::array ALTITUDE{Unit{"ft"}, Unit{"m", 1, METERS_PER_FOOT}};
  static constexpr std::array WEIGHT{Unit{"gr"}, Unit{"g", 1, GRAMS_PER_GRAIN}};
  static constexpr std::array ANGLE{Unit{"deg"}, Unit{"MOA", 1, 60}, Unit{"mil", DEGREES_PER_MIL}};
  static constexpr std::array SENSITIVITY{Unit{"fps/F"}, Unit{"ft/s/F"},
                                          Unit{"m/s/C", FPS_PER_F_PER_MPS_PER_C}};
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

// The number text and the unit of a value; throws BadValue when it is not wholly that.
struct Split {
  std::string_view number;
  const Unit* unit = nullptr;  // null: a bare number
};

Split split(std::string_view text, Quantity quantity, RangeUnit range_unit) {
  const std::string_view value = trim(text);
  if (value.empty()) throw BadValue{"empty value"};
  const std::size_t length = number_length(value);
  if (length == 0) throw BadValue{"not a number"};
  Split parts{value.substr(0, length)};
  const std::string_view rest = trim(value.substr(length));
  if (rest.empty()) return parts;
  for (const Unit& unit : units(quantity, range_unit)) {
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
  constexpr long long FIRST_PAST_DOUBLE = 309;
  constexpr long long EXPONENT_LIMIT = 1'000'000'000;  // far past any range; no overflow below
  const std::size_t n = number.size();
  std::size_t i = 0;
  if (i < n && (number[i] == '+' || number[i] == '-')) ++i;
  // The place of the first significant digit: 10^place <= |mantissa| < 10^(place + 1).
  long long place = 0;
  bool significant = false;
  for (; i < n && is_digit(number[i]); ++i) {
    if (significant) {
      ++place;
    } else if (number[i] != '0') {
      significant = true;
    }
  }
  if (i < n && number[i] == '.') {
    long long zeros = 0;
    for (++i; i < n && is_digit(number[i]); ++i) {
      if (significant) continue;
      if (number[i] == '0') {
        ++zeros;
      } else {
        significant = true;
        place = -(zeros + 1);
      }
    }
  }
  if (!significant) return false;  // zero
  long long exponent = 0;
  if (i < n) {
    ++i;  // E, e, D or d
    const bool negative = i < n && number[i] == '-';
    if (i < n && (number[i] == '+' || number[i] == '-')) ++i;
    for (; i < n; ++i)
      exponent = std::min(EXPONENT_LIMIT, exponent * 10 + (number[i] - '0'));
    if (negative) exponent = -exponent;
  }
  return place + exponent >= FIRST_PAST_DOUBLE;
}

double to_double(std::string_view number) {
  if (past_double_range(number)) throw BadValue{"beyond the range of a double"};
  try {
    return checked::to_double(parse_number(number), Place::none);
  } catch (const Error&) {
    throw BadValue{"beyond the range of a double"};
  }
}

double apply(const Unit& unit, double value) {
  double converted = value;
  if (unit.scale != 1) converted *= unit.scale;
  if (unit.divisor != 1) converted /= unit.divisor;
  if (unit.offset != 0) converted += unit.offset;
  if (!std::isfinite(converted)) throw BadValue{"beyond the range of a double"};
  return converted;
}

}  // namespace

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

double parse_double(std::string_view text, Quantity quantity, RangeUnit unit) {
  const Split parts = split(text, quantity, unit);
  const double value = to_double(parts.number);
  return parts.unit == nullptr ? value : apply(*parts.unit, value);
}

float parse_single(std::string_view text, Quantity quantity) {
  const Split parts = split(text, quantity, RangeUnit::yards);
  if (parts.unit == nullptr && past_double_range(parts.number))
    throw BadValue{"beyond the range of a single"};
  try {
    if (parts.unit == nullptr) return checked::to_single(parse_number(parts.number), Place::none);
    return checked::to_single(apply(*parts.unit, to_double(parts.number)), Place::none);
  } catch (const Error&) {
    throw BadValue{"beyond the range of a single"};
  }
}

bool above_absolute_zero(std::string_view text) {
  constexpr double ABSOLUTE_ZERO_F = -459.67;
  constexpr double ABSOLUTE_ZERO_C = -273.15;
  const Split parts = split(text, Quantity::temperature, RangeUnit::yards);
  const double value = to_double(parts.number);
  const bool celsius = parts.unit != nullptr && parts.unit->name == "C";
  return value > (celsius ? ABSOLUTE_ZERO_C : ABSOLUTE_ZERO_F);
}

}  // namespace kv::rangecard
