#pragma once
// The screen as a plain transcript: what the dialogue shows when its output is no terminal, and
// the table and header that rangecard writes.

#include <array>

#include "console/output/byte_sink.hpp"
#include "console/output/devices.hpp"

namespace kv {

// The characters written, and a line end for every row left, to a byte sink. The current row is
// held until the cursor leaves it, so editing with Backspace shows only what remained; a row
// already left cannot be unprinted. Control bytes arrive as '?' (shown_char).
class TranscriptScreen : public Screen {
 public:
  explicit TranscriptScreen(ByteSink& sink) : sink_(sink) {}
  TranscriptScreen(const TranscriptScreen&) = delete;
  TranscriptScreen& operator=(const TranscriptScreen&) = delete;

  void put(int row, int col, char ch, Colors colors) override;
  void erase(int row, int col, Colors colors) override;
  void leave_row(int row) override;
  void scroll(Colors colors) override;
  void clear(bool with_key_row, Colors colors) override;
  void key_line(bool, Colors) override {}
  void border(int) override {}
  // Everything so far reaches the sink's reader (ByteSink::show).
  void show_cursor(int row, int col) override;

  // Ends a partly filled current row with a line end: the end of the transcript (a text file's
  // last line has its line end too; an empty row is no line).
  void finish();

 private:
  void end_row();

  ByteSink& sink_;
  std::array<char, LINE_WIDTH + 1> line_{};  // the current row and room for its line end
  int length_ = 0;                           // the highest column written on the current row
  int row_ = 1;                              // the screen row of the current row
};

}  // namespace kv
