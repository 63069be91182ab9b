#pragma once
// The real devices behind the platform interfaces: an ANSI terminal or a plain transcript for the
// screen, a raw terminal or a stream of answers for the keyboard, the steady clock, and a spool
// file for the printer. SystemConsole picks the right ones and owns the terminal for the run.

#include <array>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kovalt/error.hpp"
#include "console/platform.hpp"

namespace kv {

// Writes all of `bytes` to `fd`, retrying on EINTR and short writes and waiting while the fd
// would block. Returns false (errno set) on any other failure. Async-signal-safe.
bool write_fully(int fd, const char* bytes, std::size_t size) noexcept;

// The character the screen shows for a byte: codes 32-126 as they are, any other as '?', so no
// typed byte can change the state of the terminal or break the lines of a transcript.
inline char shown_char(char ch) {
  const auto code = static_cast<unsigned char>(ch);
  return code < 32 || code >= 127 ? '?' : ch;
}

// Output gathered in memory and written to an fd with one checked write per flush. A failed
// write is error 57, reported once; after it all output is dropped.
class FdOutput {
 public:
  // Buffers this large are written at once, without waiting for the next flush.
  static constexpr std::size_t FLUSH_THRESHOLD = 8192;

  FdOutput(int fd, const char* what) : fd_(fd), what_(what) {}
  void append(std::string_view bytes) {
    if (!failed_) bytes_ += bytes;
  }
  void append(char byte) {
    if (!failed_) bytes_ += byte;
  }
  std::size_t size() const { return bytes_.size(); }
  bool failed() const { return failed_; }
  void flush();

 private:
  int fd_;
  const char* what_;
  std::string bytes_;
  bool failed_ = false;
};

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

  // Repaints all 80x25 cells from the shadow copy and puts the cursor back, for a terminal whose
  // contents are unknown (after the program was stopped and continued).
  void redraw();
  // Writes the buffered output. A failed write is error 57; after it all output is dropped.
  void flush();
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
};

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
  // Ends a partly filled current row and flushes: the end of the transcript.
  void finish();

 private:
  void end_row();

  FdOutput out_;  // completed rows not yet written
  std::array<char, LINE_WIDTH> line_{};
  int length_ = 0;  // the highest column written on the current row
  int row_ = 1;     // the screen row of the current row
};

// The keyboard of a terminal in raw mode. Backspace comes as 8 or 127 (both give 8); ESC [ D and
// ESC O D are the Left arrow; other escape sequences are keys without a code; an ESC with no
// sequence byte within a short wait is Esc. While waiting, a byte on `wake_fd` (the program was
// continued after a stop) calls `on_wake`, which repaints the screen.
class TtyKeyboard : public Keyboard {
 public:
  explicit TtyKeyboard(int fd, int wake_fd = -1, std::function<void()> on_wake = {});
  Key read_key() override;
  std::optional<Key> poll_key() override;

 private:
  std::optional<unsigned char> next_byte(int timeout_ms);
  Key decode(unsigned char first);

  int fd_;
  int wake_fd_;
  std::function<void()> on_wake_;
  std::array<unsigned char, 64> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Keys from a pipe or file: each byte is a key; "\n", "\r" and "\r\n" are each one Enter. Nothing
// counts as typed ahead. At the end it throws EndOfInput, after one Enter when the last line has
// no line end.
class StreamKeyboard : public Keyboard {
 public:
  explicit StreamKeyboard(int fd);
  Key read_key() override;
  std::optional<Key> poll_key() override { return std::nullopt; }

 private:
  bool fill();

  int fd_;
  std::array<unsigned char, 4096> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool skip_line_feed_ = false;  // the "\n" of a "\r\n" split across two reads
  bool line_open_ = false;       // bytes given since the last Enter
  bool at_end_ = false;
};

// std::chrono::steady_clock; sleep_for really sleeps.
class MonotonicClock : public Clock {
 public:
  double now() override;
  void sleep_for(double seconds) override;
};

// The printer as a spool file, opened for appending by each copy so copies accumulate. The bytes
// of a line are written at its line feed and at close. A full disk is error 27 (out of paper);
// any other failure is error 57.
class SpoolPrinter : public Printer {
 public:
  explicit SpoolPrinter(std::filesystem::path file = "PRINTER.TXT");
  ~SpoolPrinter() override;  // closes an open copy, errors ignored
  SpoolPrinter(const SpoolPrinter&) = delete;
  SpoolPrinter& operator=(const SpoolPrinter&) = delete;

  void open() override;
  void send(char byte) override;
  void close() override;

 private:
  void write_line();
  [[noreturn]] void fail(int error, Place place, const char* action);

  std::filesystem::path file_;
  int fd_ = -1;
  std::string line_;
};

// Owns the terminal for the run of a program. Picks the ANSI screen when `out_fd` is a terminal
// (else a transcript) and the raw keyboard when `in_fd` is one (else a stream of answers), and a
// clock that pauses only on a terminal. Sets raw mode and the screen up, and restores both at
// the end, at exit(), on SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGABRT (then ends by the
// signal), and around a stop by Ctrl-Z. One at a time per process.
class SystemConsole {
 public:
  explicit SystemConsole(int in_fd = 0, int out_fd = 1);
  ~SystemConsole();  // restore()
  SystemConsole(const SystemConsole&) = delete;
  SystemConsole& operator=(const SystemConsole&) = delete;

  Screen& screen() { return *screen_; }
  Keyboard& keyboard() { return *keyboard_; }
  Clock& clock() { return *clock_; }
  bool screen_is_terminal() const { return tty_screen_ != nullptr; }
  // Flushes the screen and hands the terminal back as it was found. Idempotent.
  void restore();

 private:
  std::unique_ptr<Screen> screen_;
  TtyScreen* tty_screen_ = nullptr;
  TranscriptScreen* transcript_ = nullptr;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Clock> clock_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  bool owns_terminal_ = false;
  bool restored_ = false;
};

}  // namespace kv
