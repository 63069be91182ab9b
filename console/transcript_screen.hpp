#pragma once
// The screen as a plain transcript, for output that is no terminal.

#include <array>

#include "console/fd_output.hpp"
#include "console/platform.hpp"

namespace kv {

// The screen as a plain transcript on an fd that is no terminal: the characters written, and a
// line end for every row left. The current row is held until the cursor leaves it, so editing
// with Backspace shows only what remained.
class TranscriptScreen : public Screen {
 public:
  explicit TranscriptScreen(int fd);
  ~TranscriptScreen() override;  // finish(), errors ignored
  TranscriptScreen(const TranscriptScreen&) = delete;
  TranscriptScreen& operator=(const TranscriptScreen&) = delete;

  void put(int row, int col, char ch, Colors colors) override;
  void erase(int row, int col, Colors colors) override;
  void leave_row(int row) override;
  void scroll(Colors colors) override;
  void clear(bool with_key_row, Colors colors) override;
  void key_line(bool, Colors) override {}
  void border(int) override {}
  void show_cursor(int row, int col) override;

  // Writes the rows completed so far. A failed write is error 57; after it all output is dropped.
  void flush();
  // Ends a partly filled current row with a line end and flushes: the end of the transcript.
  void finish();
  bool pipe_closed() const { return out_.pipe_closed(); }

 private:
  void end_row();

  FdOutput out_;  // completed rows not yet written
  std::array<char, LINE_WIDTH> line_{};
  int length_ = 0;  // the highest column written on the current row
  int row_ = 1;     // the screen row of the current row
};

}  // namespace kv
