#pragma once
// The output devices of both programs, as interfaces: the 80x25 text screen and the line
// printer. The console implements them on the terminal, a transcript and a spool file; the
// tests in memory; the reports write to them through an OutputChannel.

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
