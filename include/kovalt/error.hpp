#pragma once
// The one exception type of the system, with its error numbers and the engine's place numbers.
// The engine throws it; each front end decides how to show it (the dialogues as "Error N at
// pgm-ctr: P", rangecard as a line on stderr or a JSON object).

#include <exception>
#include <string>
#include <utility>

namespace kv {

// The error numbers, as the programs print them ("Error 6") and end with. Never renumber.
enum class ErrorCode : int {
  illegal_argument = 5,   // a value outside what a function or the case allows
  overflow = 6,           // a result beyond the double range, or not a number
  out_of_memory = 7,      // an allocation failed
  subscript = 9,          // a drag table too long or too short
  division_by_zero = 11,  // a division by zero
  printer_timeout = 24,   // the printer did not take the copy in time
  out_of_paper = 27,      // the printer's file could not grow (disk full, file-size limit)
  file_not_found = 53,    // no drag table file of that name
  device_io = 57,         // reading or writing a device failed
  past_end_of_file = 62,  // a drag table file ends inside a pair
};

// The place of a failure, shown after " at pgm-ctr:". Stable numbers: the README lists them;
// never renumber. These are the engine's; the console (100s), the dialogue (200) and the
// reports (240s) name their own places as Place values beside their code.
enum class Place : int {
  none = 0,
  // drag tables
  drag_file_open = 210,      // the drag-table file could not be opened
  drag_file_read = 211,      // reading the drag-table file failed
  drag_file_past_end = 212,  // the file ends inside a pair
  drag_table_full = 213,     // a 91st pair
  drag_value = 214,          // a drag-table value too large for a double
  drag_lookup = 215,         // a lookup in a table of fewer than two pairs
  drag_segment = 216,        // a segment whose two Mach numbers are equal
  drag_curve = 217,          // a drag-curve text that is not a curve
  bc_curve = 218,            // BCs by Mach number that imply no drag curve
  // the integrator
  case_values = 220,      // winds and match height in feet; a look angle of 90 degrees or more
  start_run = 221,        // the muzzle state
  drag_factor = 222,      // density ratio x drag constant / ballistic coefficient
  atmosphere = 223,       // temperature, speed of sound and density at a height
  slopes = 224,           // the slopes of one evaluation (divides by vx)
  corrector = 225,        // the corrector's velocity and airspeed
  corrector_bound = 226,  // the corrector did not settle
  step_position = 227,    // the new height, deflection and time
  secant = 228,           // the next elevation of the match search; one beyond 90 degrees
  table_row = 230,        // building a table row
  spin = 231,             // the stability factor and the spin drift
  case_inputs = 232,      // a case's inputs, before the run (check_inputs)
  // the moist-air model
  standard_density = 301,     // density of the standard condition
  field_density = 302,        // density of the field condition and the ratio
  default_temperature = 303,  // the default field temperature
  default_pressure = 304,     // the default absolute pressure
};

// A failure: its error number, the place where it happened, and one plain-language line saying
// what failed (also what()). The only exception type that leaves the engine, apart from what a
// caller's observer throws.
struct Error : std::exception {
  Error(ErrorCode code_, Place place_, std::string detail_)
      : code(code_), place(place_), detail(std::move(detail_)) {}
  const char* what() const noexcept override { return detail.c_str(); }
  // The numbers as the programs print them.
  int number() const { return static_cast<int>(code); }
  int place_number() const { return static_cast<int>(place); }

  ErrorCode code;
  Place place;
  std::string detail;
};

// Throws Error{code, place, detail}. Does not return.
[[noreturn]] void error_stop(ErrorCode code, Place place = Place::none, std::string detail = {});

}  // namespace kv
