// parse_number on arbitrary bytes: no crash, no hang; the result is a number, and a finite
// result that fits a double survives a round trip through its own free form.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/line_input.hpp"
#include "kovalt/number_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const long double value = kv::parse_number(text);
  if (std::isnan(value)) std::abort();
  if (!std::isfinite(value) || std::fabs(value) > 1.7976931348623157e308L) return 0;
  const double stored = static_cast<double>(value);
  if (stored == 0 || std::fabs(stored) < 1e-300) return 0;
  const double again = static_cast<double>(kv::parse_number(kv::format_number(stored, 15)));
  // 15 significant digits: the round trip is within a few units of the 15th digit.
  if (std::fabs(again - stored) > std::fabs(stored) * 1e-14) std::abort();
  return 0;
}
