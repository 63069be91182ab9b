/*
 * Turns text into single characters at a tracked cursor, on a screen or a printer. Printing, zones
 * and tabs decide where a line must break, then pass each character through send_char, which
 * advances the column and wraps past the last one. Every line break ends in new_row, so the column
 * kept here and the device stay in step.
 */
#include "console/output/output_channel.hpp"

#include "console/output/places.hpp"
#include "kovalt/error.hpp"

namespace kv {

namespace {
constexpr int LAST_USABLE_ZONE_LIMIT = LINE_WIDTH;  // a zone must fit whole in the line
constexpr int KEY_COUNT = 10;
constexpr int KEY_LABEL_WIDTH = 8;
}  // namespace

// Column 73 has index 9 and offset 0, giving a reversed '0'; column 80 has offset 7, the plain
// separator.
KeyLabelCell key_label_cell(int column) {
  const int index = (column - 1) / KEY_LABEL_WIDTH;
  const int offset = (column - 1) % KEY_LABEL_WIDTH;
  if (column < 1 || index >= KEY_COUNT) return {' ', false};
  if (offset == KEY_LABEL_WIDTH - 1) return {' ', false};  // the separator
  if (offset == 0) return {static_cast<char>('0' + (index + 1) % 10), true};
  return {' ', true};  // no key has a text assigned
}

OutputChannel::OutputChannel(Screen& screen) : screen_(&screen) {}

OutputChannel::OutputChannel(Printer& printer) : printer_(&printer) {}

void OutputChannel::new_row() {
  if (screen_ != nullptr) {
    // The row is left before any scroll: a transcript counts row 24 up to 25 here, and the scroll
    // brings it back to 24.
    screen_->leave_row(row_);
    column_ = 1;
    if (row_ < TEXT_ROWS) {
      ++row_;
    } else {
      screen_->scroll(colors_);
    }
  } else {
    printer_->send('\r');
    printer_->send('\n');
    column_ = 1;
  }
}

void OutputChannel::send_char(char ch) {
  if (screen_ != nullptr) {
    screen_->put(row_, column_, ch, colors_);
    if (++column_ > LINE_WIDTH) new_row();
  } else {
    printer_->send(ch);
    // Control bytes reach the printer but take no column.
    if (static_cast<unsigned char>(ch) >= 32 && ++column_ > LINE_WIDTH) new_row();
  }
}

void OutputChannel::send(std::string_view text) {
  for (char ch : text)
    send_char(ch);
}

void OutputChannel::print_text(std::string_view text) {
  const int length = static_cast<int>(text.size());
  if (length == 0) return;
  // At column 75 six characters still fit, ending in column 80; seven start a new line. Text
  // longer than a whole line is not moved but wraps where it stands.
  if (length <= LINE_WIDTH && column_ + length - 1 > LINE_WIDTH) end_line();
  send(text);
}

void OutputChannel::print_number(double value, int digits) {
  print_text(format_number(value, digits));
}

void OutputChannel::print_formatted(std::string_view format, std::initializer_list<double> values) {
  NumericFormat numeric(format);
  for (double value : values)
    print_text(format_next(numeric, value));
}

void OutputChannel::next_zone() {
  const int start = ((column_ - 1) / ZONE_WIDTH + 1) * ZONE_WIDTH + 1;
  // From column 43 the next zone starts at 57 and fits; from 57 it would start at 71 and run past
  // 80, so the line ends instead.
  if (start - 1 + ZONE_WIDTH >= LAST_USABLE_ZONE_LIMIT) {
    end_line();
    return;
  }
  while (column_ < start)
    send_char(' ');
}

void OutputChannel::tab_to(int n) {
  // Targets wrap at the line width: 81 becomes column 1 and 256 becomes 16.
  const int target = (n >= 1 && n <= 256) ? (n - 1) % LINE_WIDTH + 1 : 1;
  if (column_ > target) end_line();
  while (column_ < target)
    send_char(' ');
}

void OutputChannel::end_line() {
  new_row();
}

void OutputChannel::clear_screen() {
  if (screen_ == nullptr) return;
  screen_->clear(!key_line_shown_, colors_);
  row_ = 1;
  column_ = 1;
}

void OutputChannel::set_colors(int fg, int bg, int border) {
  // Checked before the device kind, so a printer channel rejects bad colours too.
  if (fg > 31 || bg > 15 || border > 15)
    error_stop(ErrorCode::illegal_argument, console_place::set_colors, "colour out of range");
  if (screen_ == nullptr) return;
  if (fg >= 0) colors_.fg = fg;
  // Backgrounds 8-15 fold onto 0-7, so 12 is stored as 4.
  if (bg >= 0) colors_.bg = bg % 8;
  if (border >= 0) screen_->border(border);
}

void OutputChannel::show_key_line(bool on) {
  if (screen_ == nullptr) return;
  screen_->key_line(on, colors_);
  key_line_shown_ = on;
}

void OutputChannel::echo(char ch) {
  send_char(ch);
}

void OutputChannel::erase_back() {
  if (screen_ == nullptr) return;
  if (column_ > 1) {
    --column_;
  } else if (row_ > 1) {
    // Steps back over a wrap, to the last column of the row above.
    --row_;
    column_ = LINE_WIDTH;
  } else {
    return;
  }
  screen_->erase(row_, column_, colors_);
}

void OutputChannel::show_cursor() {
  if (screen_ != nullptr) screen_->show_cursor(row_, column_);
}

}  // namespace kv
