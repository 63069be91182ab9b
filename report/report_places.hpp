#pragma once
// The reports' places of a failure, shown after " at pgm-ctr:". Stable numbers: the README lists
// them; never renumber.

#include "kovalt/error.hpp"

namespace kv::report_place {

inline constexpr Place printer_elevation{240};  // the elevation brought to thousandths
inline constexpr Place temperature{241};        // the temperature as shown

}  // namespace kv::report_place
