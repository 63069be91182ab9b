/*
 * Stands in for the console with plain memory: the screen is a grid of cells that tests read back
 * as text, and the keyboard replays scripted keys. Rows and columns count from 1 at the interface
 * and are shifted by one on access, so callers must keep them in range. Blank cells carry the
 * given colors, and reads work on what the last writes left.
 */
#include "console/memory_platform.hpp"

#include "kovalt/error.hpp"

namespace kv {

MemoryScreen::MemoryScreen() {
  clear(true, Colors{});
}

void MemoryScreen::put(int row, int col, char ch, Colors colors) {
  cells_[row - 1][col - 1] = Cell{ch, colors, false};
}

void MemoryScreen::erase(int row, int col, Colors colors) {
  put(row, col, ' ', colors);
}

void MemoryScreen::scroll(Colors colors) {
  // Copying from the top down reads each row before it is overwritten; the key row takes no part.
  for (int r = 0; r + 1 < TEXT_ROWS; ++r)
    cells_[r] = cells_[r + 1];
  for (auto& cell : cells_[TEXT_ROWS - 1])
    cell = Cell{' ', colors, false};
}

void MemoryScreen::clear(bool with_key_row, Colors colors) {
  const int rows = with_key_row ? SCREEN_ROWS : TEXT_ROWS;
  for (int r = 0; r < rows; ++r)
    for (auto& cell : cells_[r])
      cell = Cell{' ', colors, false};
}

void MemoryScreen::key_line(bool on, Colors colors) {
  for (int c = 1; c <= LINE_WIDTH; ++c) {
    Cell& cell = cells_[SCREEN_ROWS - 1][c - 1];
    if (on) {
      const KeyLabelCell label = key_label_cell(c);
      cell = Cell{label.ch, colors, label.reverse};
    } else {
      cell = Cell{' ', colors, false};
    }
  }
}

void MemoryScreen::show_cursor(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = col;
}

std::string MemoryScreen::row_text(int row) const {
  std::string text;
  for (const Cell& cell : cells_[row - 1])
    text += cell.ch;
  return text;
}

std::string MemoryScreen::text() const {
  std::string all;
  for (int r = 1; r <= SCREEN_ROWS; ++r) {
    std::string line = row_text(r);
    // In a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    all += line;
    if (r < SCREEN_ROWS) all += '\n';
  }
  return all;
}

void ScriptedKeyboard::answer(std::string_view text) {
  for (char c : text)
    later_.push_back(Key::character(c == '\n' ? KEY_ENTER : c));
}

void ScriptedKeyboard::type_ahead(std::string_view text) {
  for (char c : text)
    waiting_.push_back(Key::character(c == '\n' ? KEY_ENTER : c));
}

Key ScriptedKeyboard::read_key() {
  // Type-ahead goes first; answers are reached only once it is drained.
  std::deque<Key>& queue = waiting_.empty() ? later_ : waiting_;
  if (queue.empty()) throw EndOfInput{};
  const Key key = queue.front();
  queue.pop_front();
  return key;
}

std::optional<Key> ScriptedKeyboard::poll_key() {
  if (waiting_.empty()) return std::nullopt;
  const Key key = waiting_.front();
  waiting_.pop_front();
  return key;
}

}  // namespace kv
