#include "rangecard/terminal_canvas.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv::rangecard {
namespace {

// The braille dots are numbered 1 to 8 down the left column (1, 2, 3, 7) and the right one
// (4, 5, 6, 8); dot n is bit n - 1 of the offset from U+2800.
TEST(TerminalCanvas, BrailleDotsByTheirNumbers) {
  const struct {
    int x, y;
    std::string cell;
  } dots[] = {
      {0, 0, "\xE2\xA0\x81"},  // dot 1: U+2801
      {0, 2, "\xE2\xA0\x84"},  // dot 3: U+2804
      {0, 3, "\xE2\xA1\x80"},  // dot 7: U+2840
      {1, 0, "\xE2\xA0\x88"},  // dot 4: U+2808
      {1, 3, "\xE2\xA2\x80"},  // dot 8: U+2880
  };
  for (const auto& d : dots) {
    TerminalCanvas canvas(2, 1, false);
    canvas.plot(d.x, d.y, '*');
    EXPECT_EQ(canvas.to_lines(), (std::vector<std::string>{d.cell + " "})) << d.x << "," << d.y;
  }
  TerminalCanvas full(1, 1, false);
  for (int x = 0; x < 2; ++x) {
    for (int y = 0; y < 4; ++y)
      full.plot(x, y, '*');
  }
  EXPECT_EQ(full.to_lines()[0], "\xE2\xA3\xBF");  // U+28FF, all eight
}

// A line takes at each column the row nearest to the straight line (y = x / 3 here, with no
// ties): both ends included, nothing off the canvas.
TEST(TerminalCanvas, LinesIncludeBothEndsAndStayOnTheCanvas) {
  TerminalCanvas canvas(7, 3, true);
  EXPECT_EQ(canvas.dots_x(), 7);
  EXPECT_EQ(canvas.dots_y(), 3);
  canvas.line(0, 0, 6, 2, '*');
  EXPECT_EQ(canvas.to_lines(), (std::vector<std::string>{"**     ", "  ***  ", "     **"}));
  // The last curve through a cell marks it; a dot off the canvas is left out.
  canvas.line(6, 2, 6, -5, 'o');
  canvas.plot(7, 0, '#');
  canvas.plot(-1, 1, '#');
  EXPECT_EQ(canvas.to_lines(), (std::vector<std::string>{"**    o", "  *** o", "     *o"}));
}

TEST(TerminalCanvas, TextCoversDotsAndFillsOnlyBlankCells) {
  TerminalCanvas canvas(4, 2, false);
  EXPECT_EQ(canvas.dots_x(), 8);
  EXPECT_EQ(canvas.column_of(5), 2);
  canvas.plot(2, 4, '*');  // row 1, column 1
  canvas.put(3, 1, "Z");
  canvas.fill_blank(1, "-");
  canvas.put(9, 0, "Z");  // off the canvas
  EXPECT_EQ(canvas.to_lines(), (std::vector<std::string>{"    ", "-\xE2\xA0\x81-Z"}));
}

}  // namespace
}  // namespace kv::rangecard
