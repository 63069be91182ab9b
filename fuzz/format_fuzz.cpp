// format_number and format_next on arbitrary doubles and formats: no crash, and the text of a
// value re-parses to the value as rounded to the digits or decimals shown.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/line_input.hpp"
#include "kovalt/number_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sizeof(double) + 1) return 0;
  double value;
  std::memcpy(&value, data, sizeof value);
  const int digits = (data[sizeof value] & 1) ? kv::DOUBLE_DIGITS : kv::SINGLE_DIGITS;
  // Formats from the rest: only "#", "." and a space or two of literal text.
  std::string format;
  for (std::size_t i = sizeof value + 1; i < size && format.size() < 40; ++i)
    format += "#. "[data[i] % 3];
  if (!std::isfinite(value)) {
    kv::format_number(value, digits);
    kv::NumericFormat f(format);
    if (!format.empty()) kv::format_next(f, value);
    return 0;
  }
  const std::string free_form = kv::format_number(value, digits);
  if (free_form.empty() || free_form.back() != ' ') std::abort();
  // Compared in extended precision: the rounded digits may lie beyond the double range.
  const long double back = kv::parse_number(free_form);
  const long double tolerance =
      std::fabs(static_cast<long double>(value)) * std::pow(10.0L, 1 - digits);
  if (std::fabs(back - value) > tolerance) std::abort();

  // A format that starts with its field: the piece then starts with the number shown.
  format.insert(format.begin(), '#');
  std::size_t i = 0;
  while (i < format.size() && format[i] == '#')
    ++i;
  int decimals = 0;
  if (i < format.size() && format[i] == '.')
    for (++i; i < format.size() && format[i] == '#'; ++i)
      ++decimals;
  kv::NumericFormat f(format);
  std::string piece = kv::format_next(f, value);
  if (f.position > format.size()) std::abort();
  // Beyond 18 digit positions the digits shown are no longer the value's.
  if (decimals > 15 || std::fabs(value) * std::pow(10.0, decimals) >= 1e17) return 0;
  const std::size_t mark = piece.find('%');
  if (mark != std::string::npos) piece.erase(mark, 1);
  const double shown = static_cast<double>(kv::parse_number(piece));
  const double tolerance_field =
      0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + std::fabs(value) * 1e-15;
  if (std::fabs(shown - value) > tolerance_field) std::abort();
  return 0;
}
