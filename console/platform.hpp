#pragma once
// The platform layer: the screen, the keyboard, the clock and the printer, as interfaces, so
// every part of both programs runs against an in-memory screen, scripted keys and a fake clock
// in tests, and against the real terminal in the programs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kv {

inline constexpr int LINE_WIDTH = 80;
inline constexpr int TEXT_ROWS = 24;
inline constexpr int SCREEN_ROWS = 25;

// Colours in the 16-colour text palette: foreground 0-31 (16-31 blink), background 0-7.
struct Colors {
  int fg = 7;
  int bg = 0;
  bool operator==(const Colors&) const = default;
};

// The key line on row 25: for columns 1..80, the character and whether it is shown reversed.
// Labels "1".."9","0" at columns 1, 9, ... 73, each seven reversed columns and one plain one.
struct KeyLabelCell {
  char ch;
  bool reverse;
};
KeyLabelCell key_label_cell(int column);

// Where the characters of the screen channel go. Rows 1-25 and columns 1-80; the caller
// (OutputChannel) does all cursor movement, wrapping and scrolling itself.
class Screen {
 public:
  virtual ~Screen() = default;
  // Writes one character at (row, col) in the given colours.
  virtual void put(int row, int col, char ch, Colors colors) = 0;
  // Writes the space with which line editing erases a character at (row, col).
  virtual void erase(int row, int col, Colors colors) = 0;
  // The cursor left `row` for the next row down (a line end or the wrap after column 80).
  virtual void leave_row(int row) = 0;
  // Rows 1-24 move up one row; row 24 is cleared in the background of `colors`.
  virtual void scroll(Colors colors) = 0;
  // Rows 1-24 (and 25 when `with_key_row`) are filled with spaces in `colors`.
  virtual void clear(bool with_key_row, Colors colors) = 0;
  // Draws the key line on row 25 (reversed `colors`), or clears row 25.
  virtual void key_line(bool on, Colors colors) = 0;
  virtual void border(int color) = 0;
  // The visible cursor stands at (row, col); everything written so far reaches the user.
  virtual void show_cursor(int row, int col) = 0;
};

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

// The line printer as a byte stream. open() starts a copy and close() ends it; send() hands
// over one byte. Faults end the program (27 out of paper, 57 device error, 24 time-out).
class Printer {
 public:
  virtual ~Printer() = default;
  virtual void open() = 0;
  virtual void send(char byte) = 0;
  virtual void close() = 0;
};

}  // namespace kv
