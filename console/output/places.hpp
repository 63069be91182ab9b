#pragma once
// The console's places of a failure, shown after " at pgm-ctr:" as the engine's are. Stable
// numbers: the README lists them; never renumber.

#include "kovalt/error.hpp"

namespace kv::console_place {

inline constexpr Place typed_number{101};      // a typed answer too large for its variable
inline constexpr Place set_colors{102};        // a colour out of range
inline constexpr Place out_of_memory{103};     // an allocation failed
inline constexpr Place printer_open{110};      // the spool file could not be opened
inline constexpr Place printer_write{111};     // writing to the spool file failed
inline constexpr Place printer_close{112};     // closing the spool file failed
inline constexpr Place screen_write{120};      // writing to the terminal failed
inline constexpr Place transcript_write{121};  // writing the transcript (stdout not a terminal)
inline constexpr Place keyboard_read{122};     // reading or waiting for the terminal's keys failed
inline constexpr Place terminal_gone{123};     // the terminal went away (hung up)
inline constexpr Place answers_read{124};      // reading the file or pipe of answers failed

}  // namespace kv::console_place
