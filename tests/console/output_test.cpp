/*
 * Checks where OutputChannel puts text, zones, tabs and the key line on a screen of 25 rows by 80
 * columns, and which bytes it sends to a printer. The cursor carries over from call to call, so
 * the columns expected in a test hold only for its order of calls. Screen tests read the cells
 * back, while printer tests compare the whole run of bytes, blanks and line ends included.
 */
#include <gtest/gtest.h>

#include "console/memory_platform.hpp"
#include "console/output/output_channel.hpp"
#include "kovalt/error.hpp"

namespace kv {
namespace {

// The channel writes to screen, so screen is declared first and outlives it.
class ScreenChannel : public ::testing::Test {
 protected:
  MemoryScreen screen;
  OutputChannel out{screen};
};

TEST_F(ScreenChannel, TextThatExactlyFillsTheLineStays) {
  out.print_text(std::string(70, 'a'));
  out.print_text("0123456789");
  EXPECT_EQ(out.row(), 2);
  EXPECT_EQ(out.column(), 1);  // the wrap after column 80
  EXPECT_EQ(screen.row_text(1), std::string(70, 'a') + "0123456789");
}

TEST_F(ScreenChannel, OneCharacterMoreMovesTheWholeText) {
  out.print_text(std::string(70, 'a'));
  // 70 + 11 = 81 is one column too many. The text is not split: it starts on row 2 and leaves
  // columns 71 to 80 blank.
  out.print_text("0123456789X");
  EXPECT_EQ(screen.row_text(1), std::string(70, 'a') + std::string(10, ' '));
  EXPECT_EQ(screen.row_text(2).substr(0, 12), "0123456789X ");
}

TEST_F(ScreenChannel, TextLongerThanALineRunsOnWhereItStands) {
  out.print_text("ab");
  // A text of 81 would not fit on a fresh line either, so it is not moved: 78 go on row 1 and 3 on
  // row 2.
  out.print_text(std::string(81, 'x'));
  EXPECT_EQ(screen.row_text(1), "ab" + std::string(78, 'x'));
  EXPECT_EQ(screen.row_text(2).substr(0, 4), "xxx ");
}

TEST_F(ScreenChannel, EightyCharactersThenLineEndLeaveAnEmptyLine) {
  out.print_text(std::string(80, 'z'));
  // The 80th character has already wrapped the cursor to row 2, so this ends that empty row and
  // the next text goes to row 3.
  out.end_line();
  out.print_text("next");
  EXPECT_EQ(screen.row_text(2), std::string(80, ' '));
  EXPECT_EQ(screen.row_text(3).substr(0, 4), "next");
}

TEST_F(ScreenChannel, NextZoneMovesToZoneStartsAndEndsTheLineFrom57) {
  // Zones start every 14 columns: 1, 15, 29, 43 and 57. From 56 there is still the start at 57 to
  // go to; from 57 on a new line begins.
  out.next_zone();
  EXPECT_EQ(out.column(), 15);
  out.next_zone();
  EXPECT_EQ(out.column(), 29);
  out.tab_to(20);  // already beyond: a new line, then column 20
  EXPECT_EQ(out.row(), 2);
  EXPECT_EQ(out.column(), 20);
  out.tab_to(57);
  out.next_zone();
  EXPECT_EQ(out.row(), 3);
  EXPECT_EQ(out.column(), 1);
  out.tab_to(56);
  out.next_zone();
  EXPECT_EQ(out.row(), 3);
  EXPECT_EQ(out.column(), 57);
}

TEST_F(ScreenChannel, TabToWrapsLargeColumnsAndTakesOneForOthers) {
  struct Case {
    int n;
    int column;
  };
  // Up to 256 the column is (n - 1) % 80 + 1, so 100 gives 20 and 256 gives 16. By that rule 257
  // would give 17, but it is out of range and gives 1, as 0 and -3 do.
  for (const Case c : {Case{1, 1}, Case{80, 80}, Case{81, 1}, Case{100, 20}, Case{256, 16},
                       Case{257, 1}, Case{0, 1}, Case{-3, 1}}) {
    MemoryScreen fresh;
    OutputChannel channel(fresh);
    channel.tab_to(c.n);
    EXPECT_EQ(channel.column(), c.column) << "tab_to " << c.n;
    EXPECT_EQ(channel.row(), 1) << "tab_to " << c.n;
  }
  out.tab_to(5);
  out.tab_to(5);  // the current column: nothing happens
  EXPECT_EQ(out.column(), 5);
  EXPECT_EQ(out.row(), 1);
}

TEST_F(ScreenChannel, ScrollingLeavesTheKeyLineInPlace) {
  out.show_key_line(true);
  for (int i = 1; i <= 30; ++i) {
    out.print_text("line " + std::to_string(i));
    out.end_line();
  }
  // 30 line ends from row 1: rows 1-24 hold lines 8..30 and an empty row 24.
  EXPECT_EQ(screen.row_text(1).substr(0, 7), "line 8 ");
  EXPECT_EQ(screen.row_text(23).substr(0, 7), "line 30");
  EXPECT_EQ(screen.row_text(24), std::string(80, ' '));
  EXPECT_EQ(screen.row_text(25).substr(0, 10), "1       2 ");
  EXPECT_TRUE(screen.at(25, 1).reverse);
  EXPECT_FALSE(screen.at(25, 8).reverse);
}

TEST_F(ScreenChannel, KeyLineShowsTheNumbersAtEveryEighthColumn) {
  out.show_key_line(true);
  std::string expected;
  for (int k = 1; k <= 10; ++k)
    expected += std::to_string(k % 10) + "       ";
  EXPECT_EQ(screen.row_text(25), expected.substr(0, 80));
  // The tenth number, shown as 0, starts at column 9 * 8 + 1 = 73. Seven columns are in reverse
  // and the eighth is a plain gap, as column 8 is after the first.
  for (int col = 73; col <= 79; ++col)
    EXPECT_TRUE(screen.at(25, col).reverse) << col;
  EXPECT_FALSE(screen.at(25, 80).reverse);
  out.show_key_line(false);
  EXPECT_EQ(screen.row_text(25), std::string(80, ' '));
}

TEST_F(ScreenChannel, ClearScreenUsesTheBackgroundAndSparesAShownKeyLine) {
  out.set_colors(7, 1, 8);
  out.show_key_line(true);
  out.print_text("x");
  out.clear_screen();
  EXPECT_EQ(out.row(), 1);
  EXPECT_EQ(out.column(), 1);
  // The far corner of the text area held no text, yet it must have the current colours too.
  EXPECT_EQ(screen.at(24, 80).colors, (Colors{7, 1}));
  EXPECT_EQ(screen.at(1, 1).ch, ' ');
  EXPECT_EQ(screen.at(25, 1).ch, '1');
  EXPECT_EQ(screen.border_color(), 8);
}

TEST_F(ScreenChannel, ColoursOutOfRangeStopWithError5) {
  // One value in each triple is out of range, so each limit is tested by itself.
  for (const auto& [fg, bg, border] : {std::tuple{32, 1, 1}, {7, 16, 1}, {7, 1, 16}}) {
    try {
      out.set_colors(fg, bg, border);
      ADD_FAILURE() << "no stop for " << fg << ',' << bg << ',' << border;
    } catch (const Error& stop) {
      EXPECT_EQ(stop.code, ErrorCode::illegal_argument);
    }
  }
  // 9 is accepted as a background but kept as 9 % 8 = 1.
  out.set_colors(31, 9, 15);  // background taken modulo 8
  EXPECT_EQ(out.colors(), (Colors{31, 1}));
}

TEST_F(ScreenChannel, EraseBackCrossesARowBoundary) {
  out.print_text(std::string(80, 'q'));
  out.echo('r');
  // This takes away the r on row 2; the next call steps back to row 1 and blanks the 80th q.
  out.erase_back();
  out.erase_back();
  EXPECT_EQ(out.row(), 1);
  EXPECT_EQ(out.column(), 80);
  EXPECT_EQ(screen.row_text(1), std::string(79, 'q') + " ");
  EXPECT_EQ(screen.row_text(2), std::string(80, ' '));
}

TEST(PrinterChannel, LinesEndWithCarriageReturnAndLineFeed) {
  MemoryPrinter printer;
  OutputChannel out(printer);
  out.print_text("AB");
  // From column 3 the zone start at 15 is 12 blanks away; the number then brings a blank on either
  // side of its own.
  out.next_zone();
  out.print_number(0.5, DOUBLE_DIGITS);
  out.end_line();
  EXPECT_EQ(printer.bytes(), "AB" + std::string(12, ' ') + " .5 \r\n");
}

TEST(PrinterChannel, EightyPrintableCharactersEndTheLineAtOnce) {
  MemoryPrinter printer;
  OutputChannel out(printer);
  out.print_text(std::string(80, 'p'));
  // The 80th character has already sent a line end, so this one adds an empty line, as on the
  // screen.
  out.end_line();
  EXPECT_EQ(printer.bytes(), std::string(80, 'p') + "\r\n\r\n");
}

TEST(PrinterChannel, ZonesAndTabsFollowThePrinterCount) {
  MemoryPrinter printer;
  OutputChannel out(printer);
  // Tabs reach the printer as blanks: 56 of them put the x in column 57.
  out.tab_to(57);
  out.print_text("x");
  out.next_zone();  // from column 58 the next zone start is 71: a new line
  out.tab_to(3);
  out.print_text("y");
  EXPECT_EQ(printer.bytes(), std::string(56, ' ') + "x\r\n  y");
}

TEST(FormattedPrint, EachPieceFollowsTheFitRule) {
  MemoryScreen screen;
  OutputChannel out(screen);
  out.print_text(std::string(75, '.'));
  // Five columns are left and the first field needs seven, so it moves to row 2 whole and the rest
  // follows it there.
  out.print_formatted("###.### ###", {0.5, 12});
  EXPECT_EQ(screen.row_text(1), std::string(75, '.') + std::string(5, ' '));
  EXPECT_EQ(screen.row_text(2).substr(0, 12), "  0.500  12 ");
}

}  // namespace
}  // namespace kv
