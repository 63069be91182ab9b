#include "console/output/transcript_screen.hpp"

#include <algorithm>
#include <string_view>

#include "console/output/fd_output.hpp"

namespace kv {

void TranscriptScreen::put(int row, int col, char ch, Colors) {
  // A row already left has been written out and cannot be unprinted.
  if (row != row_ || col < 1 || col > LINE_WIDTH) return;
  for (int c = length_ + 1; c < col; ++c)
    line_[c - 1] = ' ';
  line_[col - 1] = shown_char(ch);
  length_ = std::max(length_, col);
}

void TranscriptScreen::erase(int row, int col, Colors colors) {
  if (row != row_ || col < 1 || col > length_) return;
  if (col == length_) {
    --length_;  // erasing the last character shortens the row
  } else {
    put(row, col, ' ', colors);
  }
}

void TranscriptScreen::leave_row(int row) {
  if (row != row_) return;
  end_row();
  row_ = row + 1;
}

void TranscriptScreen::scroll(Colors) {
  // The rows move up, so the screen row of the current row is one less.
  if (row_ > 1) --row_;
}

void TranscriptScreen::clear(bool, Colors) {
  if (length_ > 0) end_row();
  row_ = 1;
}

void TranscriptScreen::show_cursor(int, int) {
  sink_.show();
}

void TranscriptScreen::end_row() {
  line_[static_cast<std::size_t>(length_)] = '\n';
  const std::size_t size = static_cast<std::size_t>(length_) + 1;
  length_ = 0;
  sink_.write(std::string_view(line_.data(), size));
}

void TranscriptScreen::finish() {
  if (length_ > 0) end_row();
}

}  // namespace kv
