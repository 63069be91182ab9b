#pragma once
// A grid of character cells for the terminal plot. In Unicode a cell holds braille dots, two
// across by four down; in ASCII a cell is one dot, drawn with the mark of its curve. Text put
// in a cell covers its dots.

#include <string>
#include <string_view>
#include <vector>

namespace kv::rangecard {

class TerminalCanvas {
 public:
  TerminalCanvas(int columns, int rows, bool ascii);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // The dots across and down: the plot's pixels.
  int dots_x() const { return columns_ * (ascii_ ? 1 : 2); }
  int dots_y() const { return rows_ * (ascii_ ? 1 : 4); }
  // The cell column of dot column x.
  int column_of(int x) const { return x / (ascii_ ? 1 : 2); }

  // Sets dot (x, y), counted from the top left; `mark` is what ASCII draws it with (the last
  // curve through a cell wins). A dot off the canvas is left out.
  void plot(int x, int y, char mark);
  // Every dot on the straight line from (x0, y0) to (x1, y1), both ends included.
  void line(int x0, int y0, int x1, int y1, char mark);
  // `text` (one character wide) in the cell, over its dots; off the canvas it is left out.
  void put(int column, int row, std::string_view text);
  // `text` in every cell of the row that holds no dot and no text.
  void fill_blank(int row, std::string_view text);
  // Each row as text, one character a cell, a blank cell a space.
  std::vector<std::string> to_lines() const;

 private:
  int columns_, rows_;
  bool ascii_;
  std::vector<unsigned> bits_;  // braille dots, or the ASCII mark, of each cell
  std::vector<std::string> text_;
};

}  // namespace kv::rangecard
