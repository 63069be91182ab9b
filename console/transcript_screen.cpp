// The screen as a plain transcript, for a run whose output goes to a file or a pipe.

#include "console/transcript_screen.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/signal_stop.hpp"
#include "kovalt/error.hpp"

namespace kv {

TranscriptScreen::TranscriptScreen(int fd)
    : out_(fd, "writing the transcript", Place::transcript_write) {}

TranscriptScreen::~TranscriptScreen() {
  try {
    finish();
  } catch (const Error&) {
    // Nobody is left to report to.
  }
}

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
  // What is shown before every wait and after every table row: where a noted signal ends it.
  stop_if_signalled();
  flush();
}

void TranscriptScreen::end_row() {
  out_.append(std::string_view(line_.data(), static_cast<std::size_t>(length_)));
  out_.append('\n');
  length_ = 0;
  if (out_.size() >= FdOutput::FLUSH_THRESHOLD) flush();
}

void TranscriptScreen::flush() {
  out_.flush();
}

void TranscriptScreen::finish() {
  // A text file's last line has its line end too; an empty row is no line.
  if (length_ > 0) end_row();
  flush();
}

}  // namespace kv
