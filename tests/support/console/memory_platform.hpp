#pragma once
// In-memory devices: an 80x25 screen, scripted keys, a fake clock and a printer that keeps its
// bytes. The tests run every part of both programs on them; the benchmarks use them as sinks.

#include <array>
#include <deque>
#include <string>
#include <string_view>

#include "console/platform.hpp"

namespace kv {

struct Cell {
  char ch = ' ';
  Colors colors{};
  bool reverse = false;
  bool operator==(const Cell&) const = default;
};

class MemoryScreen : public Screen {
 public:
  MemoryScreen();
  void put(int row, int col, char ch, Colors colors) override;
  void erase(int row, int col, Colors colors) override;
  void leave_row(int) override {}
  void scroll(Colors colors) override;
  void clear(bool with_key_row, Colors colors) override;
  void key_line(bool on, Colors colors) override;
  void border(int color) override { border_ = color; }
  void show_cursor(int row, int col) override;

  const Cell& at(int row, int col) const { return cells_[row - 1][col - 1]; }
  // The 80 characters of a row, trailing spaces included.
  std::string row_text(int row) const;
  // The rows 1..25 joined by "\n", trailing spaces of each row removed.
  std::string text() const;
  int border_color() const { return border_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }

 private:
  std::array<std::array<Cell, LINE_WIDTH>, SCREEN_ROWS> cells_{};
  int border_ = 0;
  int cursor_row_ = 1;
  int cursor_col_ = 1;
};

// Keys for tests. type_ahead() keys are already waiting (poll_key sees and discards them);
// answer() keys arrive only when the program waits for a key. Both queues used up: EndOfInput.
class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard() = default;
  // Each "\n" becomes Enter (13); every other byte is one key with that code.
  explicit ScriptedKeyboard(std::string_view answers) { answer(answers); }
  void answer(std::string_view text);
  void answer_key(Key key) { later_.push_back(key); }
  void type_ahead(std::string_view text);
  Key read_key() override;
  std::optional<Key> poll_key() override;
  bool used_up() const { return waiting_.empty() && later_.empty(); }

 private:
  std::deque<Key> waiting_;
  std::deque<Key> later_;
};

// Time passes only when the program sleeps.
class FakeClock : public Clock {
 public:
  double now() override { return now_; }
  void sleep_for(double seconds) override {
    if (seconds > 0) now_ += seconds;
    ++sleeps_;
  }
  int sleeps() const { return sleeps_; }

 private:
  double now_ = 0;
  int sleeps_ = 0;
};

class MemoryPrinter : public Printer {
 public:
  void open() override { ++copies_; }
  void send(char byte) override { bytes_ += byte; }
  void close() override {}
  const std::string& bytes() const { return bytes_; }
  int copies() const { return copies_; }

 private:
  std::string bytes_;
  int copies_ = 0;
};

// A screen that keeps nothing: for runs whose output nobody reads.
class NullScreen : public Screen {
 public:
  void put(int, int, char, Colors) override {}
  void erase(int, int, Colors) override {}
  void leave_row(int) override {}
  void scroll(Colors) override {}
  void clear(bool, Colors) override {}
  void key_line(bool, Colors) override {}
  void border(int) override {}
  void show_cursor(int, int) override {}
};

}  // namespace kv
