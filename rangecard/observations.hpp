#pragma once
// A file of what a rifle was seen to do, for `rangecard true`: one observation a line,
//
//   # range, what, value, sd (optional)
//   range,what,value,sd
//   0,velocity,2712fps,6fps      chronograph at the muzzle
//   600,come-up,14.2MOA          the dialed come-up that centred the group
//   800,come-up,6.4mil
//   1000,height,-283in,3in       the group's height above the point of aim
//   1000,time,1.383s
//
// separated by commas, tabs or blanks as a drag curve is; `#` comments, blank lines, LF, CR LF
// or CR line ends, a UTF-8 byte-order mark.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kovalt/trajectory.hpp"

namespace kv::rangecard {

enum class ObservedKind {
  come_up,   // the elevation dialed above the zero, MOA (up positive)
  height,    // of the impact above the line of sight with the zero's elevation, inches
  velocity,  // ft/s, the chronograph's at range 0
  time,      // of flight, seconds
};

// The kind's word in the file and in reports: come-up, height, velocity, time.
std::string_view kind_name(ObservedKind kind);
// The working unit of the kind: MOA, in, ft/s, s.
std::string_view kind_unit(ObservedKind kind);

struct Observation {
  int line = 0;      // in the file
  double range = 0;  // in the case's range unit
  ObservedKind kind = ObservedKind::come_up;
  double value = 0;          // in the kind's working unit
  std::optional<double> sd;  // the measurement's standard deviation, the same unit, when given
};

// Where an observation file goes wrong.
struct ObservationFault {
  int line = 1;
  int column = 1;
  std::string found;
  std::string expected;
  std::string message(std::string_view source) const;  // "SOURCE:LINE:COLUMN: found X, expected Y"
};

// Reads the observations. A range is 0 or more (yd, m; bare in `unit`), at most MAX_RANGE; a
// come-up needs a range above 0 and is in MOA bare, or mil, or clicks (`12clicks`, with a
// `click_moa` given); a height in inches bare, or cm, mm; a velocity in ft/s bare, or fps, m/s;
// a time in seconds, bare or with s. An sd is above 0, in the units of its value. At least one
// observation.
std::variant<std::vector<Observation>, ObservationFault> parse_observations(
    std::string_view text, RangeUnit unit, std::optional<double> click_moa);

}  // namespace kv::rangecard
