#pragma once
// Error numbers, place numbers and the one exception type of the system. The engine and the
// console throw it; each front end decides how to show it (the dialogues as "Error N at
// pgm-ctr: P", rangecard as a line on stderr or a JSON object).

#include <exception>
#include <string>
#include <utility>

namespace kv {

// Error numbers shown in "Error N".
inline constexpr int ERR_ILLEGAL_ARGUMENT = 5;
inline constexpr int ERR_OVERFLOW = 6;
inline constexpr int ERR_OUT_OF_MEMORY = 7;
inline constexpr int ERR_SUBSCRIPT = 9;
inline constexpr int ERR_DIVISION_BY_ZERO = 11;
inline constexpr int ERR_PRINTER_TIMEOUT = 24;
inline constexpr int ERR_OUT_OF_PAPER = 27;
inline constexpr int ERR_FILE_NOT_FOUND = 53;
inline constexpr int ERR_DEVICE_IO = 57;
inline constexpr int ERR_PAST_END_OF_FILE = 62;

// Stable place numbers shown after " at pgm-ctr:". The README lists them; never renumber.
enum class Place : int {
  none = 0,
  // console
  typed_number = 101,      // a typed answer too large for its variable
  set_colors = 102,        // a colour out of range
  out_of_memory = 103,     // an allocation failed
  printer_open = 110,      // the spool file could not be opened
  printer_write = 111,     // writing to the spool file failed
  printer_close = 112,     // closing the spool file failed
  screen_write = 120,      // writing to the terminal failed
  transcript_write = 121,  // writing the transcript (stdout not a terminal) failed
  keyboard_read = 122,     // reading or waiting for the terminal's keys failed
  terminal_gone = 123,     // the terminal went away (hung up)
  answers_read = 124,      // reading the file or pipe of answers failed
  // trajectory: dialogue and drag tables
  line_check = 201,          // floor(max_range / print_interval + 1.5)
  drag_file_open = 210,      // the drag-table file could not be opened
  drag_file_read = 211,      // reading the drag-table file failed
  drag_file_past_end = 212,  // the file ends inside a pair
  drag_table_full = 213,     // a 91st pair
  drag_value = 214,          // a drag-table value too large for a double
  drag_lookup = 215,         // a lookup in a table of fewer than two pairs
  drag_segment = 216,        // a segment whose two Mach numbers are equal
  // trajectory: integrator
  case_values = 220,         // winds and match height in feet
  start_run = 221,           // the muzzle state
  drag_factor = 222,         // density ratio x drag constant / ballistic coefficient
  atmosphere = 223,          // temperature, speed of sound and density at a height
  slopes = 224,              // the slopes of one evaluation (divides by vx)
  corrector = 225,           // the corrector's velocity and airspeed
  corrector_bound = 226,     // the corrector did not settle
  step_position = 227,       // the new height, deflection and time
  secant = 228,              // the next elevation of the match search
  table_row = 230,           // building a table row
  spin = 231,                // the stability factor and the spin drift
  printer_elevation = 240,   // the elevation brought to thousandths
  report_temperature = 241,  // the temperature as shown
  // atmosphere
  standard_density = 301,     // density of the standard condition
  field_density = 302,        // density of the field condition and the ratio
  default_temperature = 303,  // the default field temperature
  default_pressure = 304,     // the default absolute pressure
};

// A failure: its error number, the place where it happened, and one plain-language line saying
// what failed (also what()). Thrown by error_stop.
struct Error : std::exception {
  Error(int code_, Place place_, std::string detail_)
      : code(code_), place(place_), detail(std::move(detail_)) {}
  const char* what() const noexcept override { return detail.c_str(); }

  int code;
  Place place;
  std::string detail;
};

// Thrown by the keyboard when a pipe or file of answers is used up: the program ends cleanly.
struct EndOfInput {};

// Throws Error{code, place, detail}. Does not return.
[[noreturn]] void error_stop(int code, Place place = Place::none, std::string detail = {});

// The screen text of the report, after its line end: "Error 11 at pgm-ctr: 224".
std::string error_report_text(const Error& stop);

}  // namespace kv
