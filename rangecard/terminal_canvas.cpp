/*
 * Keeps a plot as two row-major arrays of equal length, one of dot bits or ASCII marks and one of
 * text, and merges them only when the rows are read out. Lines are stepped dot by dot into plot,
 * which drops what lies outside. fill_blank looks at both arrays, so it has to come after the
 * curves and text whose cells it should leave alone.
 */
#include "rangecard/terminal_canvas.hpp"

#include <array>
#include <cstdlib>

namespace kv::rangecard {

namespace {

// Bit of the braille dot at column dx (0, 1) and row dy (0..3) of a cell.
constexpr std::array<std::array<unsigned, 4>, 2> BRAILLE_BITS = {
    {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}}};

// The dot bits are added to U+2800 and written as three UTF-8 bytes: bits 0x41 give U+2841, which
// goes out as E2 A1 81.
std::string braille(unsigned bits) {
  const char32_t cp = 0x2800 + bits;
  std::string out;
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
  return out;
}

}  // namespace

TerminalCanvas::TerminalCanvas(int columns, int rows, bool ascii)
    : columns_(columns),
      rows_(rows),
      ascii_(ascii),
      bits_(static_cast<std::size_t>(columns) * rows, 0),
      text_(bits_.size()) {}

void TerminalCanvas::plot(int x, int y, char mark) {
  if (x < 0 || y < 0 || x >= dots_x() || y >= dots_y()) return;
  if (ascii_) {
    bits_[static_cast<std::size_t>(y) * columns_ + x] = static_cast<unsigned char>(mark);
  } else {
    // Dots add up in a braille cell where an ASCII mark replaces the last: dot (3, 5) sets 0x10 in
    // the cell at column 1, row 1.
    bits_[static_cast<std::size_t>(y / 4) * columns_ + x / 2] |= BRAILLE_BITS[x % 2][y % 4];
  }
}

// Bresenham's algorithm: dy is kept negative so that one error term serves every direction, and
// both steps may be taken in one pass. From (0, 0) to (2, 1) the dots are (0, 0), (1, 1) and (2,
// 1).
void TerminalCanvas::line(int x0, int y0, int x1, int y1, char mark) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(x0, y0, mark);
    if (x0 == x1 && y0 == y1) return;
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

void TerminalCanvas::put(int column, int row, std::string_view text) {
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_) return;
  text_[static_cast<std::size_t>(row) * columns_ + column] = text;
}

// The row must lie on the canvas, since it is not checked here as put checks its own.
void TerminalCanvas::fill_blank(int row, std::string_view text) {
  for (int c = 0; c < columns_; ++c) {
    const std::size_t at = static_cast<std::size_t>(row) * columns_ + c;
    if (bits_[at] == 0 && text_[at].empty()) text_[at] = text;
  }
}

std::vector<std::string> TerminalCanvas::to_lines() const {
  std::vector<std::string> lines;
  for (int r = 0; r < rows_; ++r) {
    std::string line;
    for (int c = 0; c < columns_; ++c) {
      const std::size_t at = static_cast<std::size_t>(r) * columns_ + c;
      if (!text_[at].empty()) {
        line += text_[at];
      } else if (bits_[at] == 0) {
        line += ' ';
      } else if (ascii_) {
        line += static_cast<char>(bits_[at]);
      } else {
        line += braille(bits_[at]);
      }
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace kv::rangecard
