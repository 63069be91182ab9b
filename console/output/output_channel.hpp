#pragma once
// OutputChannel: the text output of both programs, in a screen kind and a printer kind. Both
// keep a column and share the fit rule, the 14-column print zones, tab_to and end_line.

#include <initializer_list>
#include <string>
#include <string_view>

#include "console/output/devices.hpp"
#include "kovalt/number_format.hpp"

namespace kv {

inline constexpr int ZONE_WIDTH = 14;

class OutputChannel {
 public:
  // The screen channel; it continues at row 1, column 1 with light grey on black.
  explicit OutputChannel(Screen& screen);
  // The printer channel; its count starts at 0.
  explicit OutputChannel(Printer& printer);

  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;

  // Applies the fit rule to the whole text, then sends it.
  void print_text(std::string_view text);
  // The free form of `value` with `digits` significant digits, printed as print_text does.
  void print_number(double value, int digits);
  // The values through `format`, one piece each, each printed as print_text does.
  void print_formatted(std::string_view format, std::initializer_list<double> values);
  void next_zone();
  void tab_to(int n);
  void end_line();

  // Screen only.
  void clear_screen();
  // Negative arguments leave that colour unchanged. Out of range: error 5.
  void set_colors(int fg, int bg = -1, int border = -1);
  void show_key_line(bool on);

  // Line editing (screen): one character at the cursor with no fit rule (wraps after column
  // 80), and the erase of the character before the cursor.
  void echo(char ch);
  void erase_back();
  // Makes everything written so far visible and puts the terminal's cursor where ours is.
  void show_cursor();

  bool is_screen() const { return screen_ != nullptr; }
  // 1-based column of the next character, on either kind.
  int column() const { return column_; }
  int row() const { return row_; }
  Colors colors() const { return colors_; }
  bool key_line_shown() const { return key_line_shown_; }

 private:
  void send(std::string_view text);
  void send_char(char ch);
  void new_row();

  Screen* screen_ = nullptr;
  Printer* printer_ = nullptr;
  int column_ = 1;
  int row_ = 1;
  Colors colors_{};
  bool key_line_shown_ = false;
};

}  // namespace kv
