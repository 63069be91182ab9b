#pragma once
// Text of a double, as std::to_chars writes it, for a standard library that lacks the
// floating-point overloads (Emscripten 3.1.6's libc++). The shortest form is found from the C
// library's exact printf and strtod, so it is the text to_chars gives by its definition: the
// fewest digits that read back to the same double, the closest of those, and fixed notation
// unless scientific is shorter.

#include <charconv>

namespace kv::compat {

std::to_chars_result float_to_chars(char* first, char* last, double value);
// std::chars_format::fixed, scientific or general with a precision, as printf's %f, %e, %g.
std::to_chars_result float_to_chars(char* first, char* last, double value, std::chars_format format,
                                    int precision);

// A double from text, as std::from_chars reads it in the general or the default format: an
// optional minus, decimal digits with an optional point and exponent, or inf, infinity or nan;
// no plus sign, blanks or hexadecimal. Correctly rounded by the C library's strtod;
// result_out_of_range when the value overflows or underflows to zero.
std::from_chars_result float_from_chars(const char* first, const char* last, double& value);

}  // namespace kv::compat
