#pragma once
// The two number forms of the system, as pure functions: the free form (a number by itself)
// and the formatted form (a number through a "#" field of a format text).

#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

inline constexpr int SINGLE_DIGITS = 7;
inline constexpr int DOUBLE_DIGITS = 15;

// Free form: sign position ("-" or " "), at most `digits` significant digits, one trailing
// space; exponent form ("1.234568E+7 ") when the digits do not reach the decimal point or
// need more places than `digits`. A single is passed widened to double.
std::string format_number(double value, int digits);

// A format text and a read position, 0 at the start of every formatted print.
struct NumericFormat {
  std::string_view text;
  std::size_t position = 0;
  explicit NumericFormat(std::string_view t) : text(t) {}
};

// The next piece of a formatted print: literal text up to the next field, the field filled
// with `value` ("%" in front and widened when it does not fit), and the literal text after it
// up to the following field or the end (where the position returns to 0).
std::string format_next(NumericFormat& format, double value);

}  // namespace kv
