#pragma once
// The input side of the platform: the keyboard and the clock, as interfaces beside the output
// devices, so every part of both programs runs against scripted keys and a fake clock in tests,
// and against the real terminal in the programs.

#include <optional>

#include "console/output/devices.hpp"

namespace kv {

// One keystroke: a character code 0-255, or no code (code < 0) with a scan code.
struct Key {
  int code = -1;
  int scan = 0;
  static Key character(unsigned char c) { return Key{c, 0}; }
  static Key special(int scan_code) { return Key{-1, scan_code}; }
  bool operator==(const Key&) const = default;
};
inline constexpr int SCAN_LEFT_ARROW = 75;
inline constexpr int KEY_ENTER = 13;
inline constexpr int KEY_BACKSPACE = 8;
inline constexpr int KEY_ESC = 27;
// The terminal's line-kill and end-of-file keys, Ctrl-U and Ctrl-D, come as keys without a
// character code (the scan codes of the U and D keys), so the same bytes in a file of answers
// stay what they were there: characters of the answer.
inline constexpr int SCAN_LINE_KILL = 22;
inline constexpr int SCAN_END_OF_FILE = 32;

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits for the next key. At the end of a pipe or file of answers it throws EndOfInput
  // (after an Enter that completes a last line without a line end).
  virtual Key read_key() = 0;
  // The next key typed ahead, without waiting; none from a pipe or file.
  virtual std::optional<Key> poll_key() = 0;
};

// A clock that never runs backwards, in seconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() = 0;
  virtual void sleep_for(double seconds) = 0;
};

// Thrown by the keyboard when a pipe or file of answers is used up: the program ends cleanly.
struct EndOfInput {};

}  // namespace kv
