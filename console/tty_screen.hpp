#pragma once
// The screen on an ANSI terminal, with a shadow copy of its cells.

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "console/output/fd_output.hpp"
#include "console/platform.hpp"

namespace kv {

// What a terminal gets at the start of a run: autowrap off, scrolling region rows 1-24,
// attributes off, screen erased.
std::string_view tty_setup_bytes() noexcept;
// What it gets again after a stop: autowrap off, scrolling region rows 1-24.
std::string_view tty_resume_bytes() noexcept;
// Writes into `out` (64 bytes or more) the bytes that hand the terminal back as it was found,
// the cursor on `row`, column 1, and returns their number. Async-signal-safe.
std::size_t format_tty_restore(char* out, int row) noexcept;

// The screen on an ANSI terminal: the top-left 80x25 cells, rows 1-24 in a scrolling region and
// row 25 for the key line. Keeps a shadow copy of every cell so it can repaint the terminal.
// Expects the terminal set up by SystemConsole (autowrap off, scrolling region 1-24).
class TtyScreen : public Screen {
 public:
  explicit TtyScreen(int fd);
  ~TtyScreen() override;
  TtyScreen(const TtyScreen&) = delete;
  TtyScreen& operator=(const TtyScreen&) = delete;

  void put(int row, int col, char ch, Colors colors) override;
  void erase(int row, int col, Colors colors) override;
  void leave_row(int row) override;
  void scroll(Colors colors) override;
  void clear(bool with_key_row, Colors colors) override;
  void key_line(bool on, Colors colors) override;
  void border(int) override {}  // a terminal has no border colour
  void show_cursor(int row, int col) override;

  // Sets the scrolling region and autowrap again, repaints all 80x25 cells from the shadow copy
  // and puts the cursor back, for a terminal whose contents are unknown (after a stop, after a
  // resize). Ends the stale state.
  void redraw();
  // From now until redraw() the terminal shows nothing of the output (the shadow keeps it all):
  // its contents are unknown or it is too small. Async-signal-safe.
  void mark_stale() noexcept { stale_.store(true); }
  bool stale() const { return stale_.load(); }
  // Replaces the whole terminal with a plain message: the screen needs 80x25 and the terminal
  // is `cols` x `rows`. Marks the screen stale.
  void show_too_small(int cols, int rows);
  // Writes the buffered output. While stale it drops it and calls the repaint hook instead,
  // which ends the stale state. A failed write is error 57; after it all output is dropped.
  void flush();
  // What flush() calls while the screen is stale; none: the output is only dropped.
  void set_repaint(std::function<void()> repaint) { repaint_ = std::move(repaint); }
  bool pipe_closed() const { return out_.pipe_closed(); }
  // The row under the last row the program has used since the last clear (1 to 25): where the
  // cursor goes when the terminal is handed back. Safe to read from a signal handler.
  const std::atomic<int>& restore_row() const { return restore_row_; }

 private:
  struct Cell {
    char ch = ' ';
    Colors colors{};
    bool reverse = false;
  };
  void draw(int row, int col, const Cell& cell);
  void move_to(int row, int col);
  void use_row(int row);
  void append(std::string_view bytes) { out_.append(bytes); }

  FdOutput out_;
  std::array<std::array<Cell, LINE_WIDTH>, SCREEN_ROWS> cells_{};
  // What the terminal is known to show: 0 for an unknown cursor position.
  int term_row_ = 0;
  int term_col_ = 0;
  std::optional<Cell> term_attr_;  // the last colours and reverse sent (ch unused)
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  int last_used_row_ = 0;
  std::atomic<int> restore_row_{1};
  std::atomic<bool> stale_{false};
  std::function<void()> repaint_;
  bool repainting_ = false;
  static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace kv
