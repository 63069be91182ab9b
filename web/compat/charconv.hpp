#pragma once
// Included in front of every source of the WebAssembly build: the floating-point to_chars and
// from_chars that the toolchain's libc++ lacks, so the code is the same as in the native build.

#include <charconv>

#include "float_chars.hpp"

namespace std {

inline to_chars_result to_chars(char* first, char* last, double value) {
  return kv::compat::float_to_chars(first, last, value);
}
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format,
                                int precision) {
  return kv::compat::float_to_chars(first, last, value, format, precision);
}

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
  return kv::compat::float_from_chars(first, last, value);
}

}  // namespace std
