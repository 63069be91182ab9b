// The screen on an ANSI terminal. Every byte sequence the programs send to a terminal, from here
// and from SystemConsole through the functions below (ESC is byte 27):
//
//   ESC [ r ; c H          CUP: cursor to row r, column c (1-based).
//   ESC [ 0 ; F ; B m      SGR: attributes reset, then foreground F (30-37 or 90-97) and
//   ESC [ 0 ; F ; B ; 5 m       background B (40-47); ";5" blinking (foreground 16-31),
//   ESC [ 0 ; F ; B ; 7 m       ";7" reverse video (the key labels on row 25); both may appear.
//   ESC [ 0 m              SGR 0: all attributes off.
//   ESC D                  IND: at row 24, the bottom of the scrolling region, scrolls it up.
//   ESC [ 1 ; 2 4 r        DECSTBM: scrolling region rows 1-24 (also homes the cursor).
//   ESC [ r                DECSTBM reset: the whole screen scrolls again.
//   ESC [ ? 7 l            DECAWM off: no automatic wrap at the right margin.
//   ESC [ ? 7 h            DECAWM on.
//   ESC [ ? 2 5 h          DECTCEM: cursor visible.
//   ESC [ 2 J              ED: erase the whole screen.
//   ESC [ 2 K              EL: erase the cursor's row.
//
// The message for a terminal smaller than 80x25 uses DECSTBM reset, SGR 0, ED and CUP only.
// Characters: only codes 32-126; any other byte is shown as '?', so no typed byte can change
// the terminal's state.

#include "console/tty_screen.hpp"

#include <algorithm>
#include <string>

#include "console/output/places.hpp"
#include "kovalt/error.hpp"

namespace kv {

namespace {

// ANSI colour number of each of the eight base colours of the text palette.
constexpr int ANSI_OF_PALETTE[8] = {0, 4, 2, 6, 1, 5, 3, 7};

#define KV_ESC "\x1b"
constexpr char SETUP_BYTES[] = KV_ESC "[?7l" KV_ESC "[1;24r" KV_ESC "[0m" KV_ESC "[2J";
constexpr char RESUME_BYTES[] = KV_ESC "[?7l" KV_ESC "[1;24r";
constexpr char RESTORE_HEAD[] =
    KV_ESC "[r" KV_ESC "[?7h" KV_ESC "[0m" KV_ESC "[?25h" KV_ESC "[25;1H" KV_ESC "[2K" KV_ESC "[";
constexpr char REDRAW_HEAD[] = KV_ESC "[?7l" KV_ESC "[1;24r" KV_ESC "[0m" KV_ESC "[2J";
constexpr char MESSAGE_HEAD[] = KV_ESC "[r" KV_ESC "[0m" KV_ESC "[2J";
constexpr char SCROLL_UP[] = KV_ESC "D";
#undef KV_ESC

}  // namespace

std::string_view tty_setup_bytes() noexcept {
  return {SETUP_BYTES, sizeof SETUP_BYTES - 1};
}

std::string_view tty_resume_bytes() noexcept {
  return {RESUME_BYTES, sizeof RESUME_BYTES - 1};
}

std::size_t format_tty_restore(char* out, int row) noexcept {
  std::size_t n = 0;
  for (const char* p = RESTORE_HEAD; *p != '\0'; ++p)
    out[n++] = *p;
  if (row < 1 || row > SCREEN_ROWS) row = SCREEN_ROWS;
  if (row >= 10) out[n++] = static_cast<char>('0' + row / 10);
  out[n++] = static_cast<char>('0' + row % 10);
  for (const char* p = ";1H"; *p != '\0'; ++p)
    out[n++] = *p;
  return n;
}

TtyScreen::TtyScreen(int fd) : out_(fd, "writing to the terminal", console_place::screen_write) {}

TtyScreen::~TtyScreen() {
  try {
    flush();
  } catch (const Error&) {
    // Nobody is left to report to.
  }
}

void TtyScreen::move_to(int row, int col) {
  append("\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H');
  term_row_ = row;
  term_col_ = col;
}

void TtyScreen::draw(int row, int col, const Cell& cell) {
  if (out_.failed()) return;
  if (term_row_ != row || term_col_ != col) move_to(row, col);
  if (!term_attr_ || !(term_attr_->colors == cell.colors) || term_attr_->reverse != cell.reverse) {
    const int fg = cell.colors.fg & 31;
    const int bg = cell.colors.bg & 7;
    const int fg_code = (fg % 16 >= 8 ? 90 : 30) + ANSI_OF_PALETTE[fg % 8];
    std::string sgr =
        "\x1b[0;" + std::to_string(fg_code) + ';' + std::to_string(40 + ANSI_OF_PALETTE[bg]);
    if (fg >= 16) sgr += ";5";
    if (cell.reverse) sgr += ";7";
    append(sgr + 'm');
    term_attr_ = cell;
  }
  out_.append(cell.ch);
  // With autowrap off the terminal's cursor sticks at column 80; position again after it.
  term_col_ = col < LINE_WIDTH ? col + 1 : 0;
  if (out_.size() >= FdOutput::FLUSH_THRESHOLD) flush();
}

void TtyScreen::use_row(int row) {
  if (row < 1 || row > TEXT_ROWS) return;
  last_used_row_ = std::max(last_used_row_, row);
  restore_row_.store(std::min(last_used_row_ + 1, SCREEN_ROWS));
}

void TtyScreen::put(int row, int col, char ch, Colors colors) {
  if (row < 1 || row > SCREEN_ROWS || col < 1 || col > LINE_WIDTH) return;
  Cell& cell = cells_[row - 1][col - 1];
  cell = Cell{shown_char(ch), colors, false};
  draw(row, col, cell);
  use_row(row);
}

void TtyScreen::erase(int row, int col, Colors colors) {
  put(row, col, ' ', colors);
}

void TtyScreen::leave_row(int row) {
  use_row(row);
}

void TtyScreen::scroll(Colors colors) {
  for (int r = 0; r + 1 < TEXT_ROWS; ++r)
    cells_[r] = cells_[r + 1];
  move_to(TEXT_ROWS, 1);
  append(SCROLL_UP);  // the cursor stays at row 24, column 1
  for (int c = 1; c <= LINE_WIDTH; ++c) {
    Cell& cell = cells_[TEXT_ROWS - 1][c - 1];
    cell = Cell{' ', colors, false};
    draw(TEXT_ROWS, c, cell);
  }
  // What was used moved up with the rows; the new row 24 is blank.
  last_used_row_ = std::max(last_used_row_ - 1, 0);
  restore_row_.store(last_used_row_ + 1);
}

void TtyScreen::clear(bool with_key_row, Colors colors) {
  const int rows = with_key_row ? SCREEN_ROWS : TEXT_ROWS;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= LINE_WIDTH; ++c) {
      Cell& cell = cells_[r - 1][c - 1];
      cell = Cell{' ', colors, false};
      draw(r, c, cell);
    }
  }
  last_used_row_ = 0;
  restore_row_.store(1);
}

void TtyScreen::key_line(bool on, Colors colors) {
  for (int c = 1; c <= LINE_WIDTH; ++c) {
    Cell& cell = cells_[SCREEN_ROWS - 1][c - 1];
    if (on) {
      const KeyLabelCell label = key_label_cell(c);
      cell = Cell{shown_char(label.ch), colors, label.reverse};
    } else {
      cell = Cell{' ', colors, false};
    }
    draw(SCREEN_ROWS, c, cell);
  }
}

void TtyScreen::show_cursor(int row, int col) {
  cursor_row_ = std::clamp(row, 1, SCREEN_ROWS);
  cursor_col_ = std::clamp(col, 1, LINE_WIDTH);
  if (term_row_ != cursor_row_ || term_col_ != cursor_col_) move_to(cursor_row_, cursor_col_);
  flush();
}

void TtyScreen::redraw() {
  stale_.store(false);
  out_.discard();
  append(REDRAW_HEAD);
  term_row_ = 0;
  term_col_ = 0;
  term_attr_.reset();
  for (int r = 1; r <= SCREEN_ROWS; ++r)
    for (int c = 1; c <= LINE_WIDTH; ++c)
      draw(r, c, cells_[r - 1][c - 1]);
  show_cursor(cursor_row_, cursor_col_);
}

void TtyScreen::show_too_small(int cols, int rows) {
  mark_stale();
  out_.discard();
  append(MESSAGE_HEAD);
  const std::string lines[] = {
      "This program needs a terminal of " + std::to_string(LINE_WIDTH) + "x" +
          std::to_string(SCREEN_ROWS) + ".",
      "This terminal is " + std::to_string(cols) + "x" + std::to_string(rows) + ".",
      "Make it larger, or press Ctrl-C to end.",
  };
  int row = 1;
  for (const std::string& line : lines) {
    move_to(row++, 1);
    append(line);
  }
  // Where the screen stands now is unknown to the next redraw, which starts afresh anyway.
  term_row_ = 0;
  term_col_ = 0;
  term_attr_.reset();
  out_.flush();
}

void TtyScreen::flush() {
  if (!stale_.load()) {
    out_.flush();
    return;
  }
  out_.discard();
  if (!repaint_ || repainting_) return;
  // Repaint now rather than at the next wait for a key: with the answers from a file there is
  // no such wait, and a table goes on printing.
  repainting_ = true;
  try {
    repaint_();
  } catch (...) {
    repainting_ = false;
    throw;
  }
  repainting_ = false;
}

}  // namespace kv
