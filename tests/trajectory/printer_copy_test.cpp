/*
 * Compares the printed copy byte for byte with paper built by hand, and tests the question that
 * leads to it. An OutputChannel writes into a MemoryPrinter, which keeps the bytes and counts how
 * often it was opened; the expected bytes come from at_columns lines joined by paper. The Question
 * fixture connects a scripted keyboard and a memory screen through a Console, so a test passes its
 * answers to offer and then looks at the screen rows, the printer and the keys left over.
 */
#include "trajectory/printer_copy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/memory_platform.hpp"
#include "kovalt/error.hpp"

namespace kv {
namespace {

// One printed line: each text at its 1-based column, spaces between, nothing after the last.
std::string at_columns(std::vector<std::pair<int, std::string>> texts) {
  std::string line;
  for (const auto& [column, text] : texts) {
    // Pads up to the column before the text: after "MACH NO.", column 15 means 14 characters
    // first. The texts must come in ascending columns without overlap, because resize cuts a line
    // that is already longer.
    line.resize(column - 1, ' ');
    line += text;
  }
  return line;
}

// The bytes of printed lines, each ended by CR LF.
std::string paper(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines)
    bytes += line + "\r\n";
  return bytes;
}

const std::string MUZZLE_LINE =
    "     0      -1.5         0.0    2800.0    0.000   2800.0      0.0    0.0";
// The stored -3.716, 2800.002, 0.10714 and -3.4472 of two_rows appear here rounded to the decimals
// of their columns.
const std::string DRAG_FREE_100_LINE =
    "   100      -3.7         0.0    2800.0    0.107   2800.0     -3.4    0.0";

DragTable three_pairs() {
  const DragTable table =
      DragTable::from_pairs(std::vector<DragPair>{{0, 0.2629}, {0.5, 0.2032}, {1.2, 0.4805}});
  return table;
}

// The two rows of the drag-free case at an interval of 100 yards.
RowStore two_rows() {
  RowStore store;
  // Rows are stored from index 1, so row_count is also the index of the last row.
  store.rows[1] = {0, -1.5, 0, 2800, 0, 2800, 0, 0};
  store.rows[2] = {100, -3.716, 0, 2800.002, 0.10714, 2800, -3.4472, 0};
  store.row_count = 2;
  return store;
}

// The first value line of the copy for the start-up inputs with `elevation` as printed: the
// long coefficient pushes the sight height to column 43 and the elevation to 57.
std::string first_value_line(const std::string& elevation) {
  // The coefficient is 0.4 in single precision, shown with 15 digits. Its 18 characters from
  // column 15 end at column 32, past the start of the zone at 29, so the next value goes to 43.
  // The elevation then takes the last zone, and the density ratio has to go on a line of its own.
  return at_columns({{1, " 2800 "}, {15, " .400000005960464 "}, {43, " 1.5 "}, {57, elevation}});
}

TEST(PrinterCopy, StartUpCaseWithThreePairsAndTwoRows) {
  MemoryPrinter device;
  OutputChannel printer(device);
  CaseInputs inputs;
  inputs.elevation = 12.34567;
  print_copy(printer, inputs, three_pairs(), two_rows());

  const std::string expected = paper({
      "",
      "DRAG FUNCTION:  G1",
      "",
      at_columns({{1, "MACH NO."}, {15, "  CD"}}),
      at_columns({{1, " 0 "}, {15, " .2629 "}}),
      at_columns({{1, " .5 "}, {15, " .2032 "}}),
      at_columns({{1, " 1.2 "}, {15, " .4805 "}}),
      "",
      "ARMY STANDARD METRO",
      "",
      "PROJECTILE IDENTIFICATION:  NONE",
      "",
      at_columns({{1, "MUZ VEL"}, {15, "   C"}, {29, "   H0"}, {43, "  ELEV"}, {57, "DENSITY"}}),
      at_columns(
          {{1, "(FT/SEC)"}, {15, "(LB/IN2)"}, {29, "(INCHES)"}, {43, "(MINUTES)"}, {57, " RATIO"}}),
      "",
      first_value_line(" 12.346 "),
      " 1 ",  // the density ratio: no zone is left on the line above
      "",
      "",
      at_columns(
          {{1, " TEMP"}, {15, "RANGEWIND"}, {29, "CROSSWIND"}, {43, "RMATCH"}, {57, "HMATCH"}}),
      at_columns(
          {{1, "(DEG,F)"}, {15, "  (MPH)"}, {29, "  (MPH)"}, {43, "(YARDS)"}, {57, "(INCHES)"}}),
      "",
      at_columns({{1, " 59 "}, {15, " 0 "}, {29, " 10 "}, {43, " 200 "}, {57, " 0 "}}),
      "",
      "",
      at_columns({{1, "RANGE"},
                  {11, "HEIGHT"},
                  {23, "DEFL."},
                  {33, "VEL"},
                  {41, "TIME"},
                  {51, "VX"},
                  {60, "VY"},
                  {68, "VZ"}}),
      at_columns({{1, "(YARDS)"},
                  {12, "(IN)"},
                  {24, "(IN)"},
                  {32, "(FPS)"},
                  {40, "(SEC)"},
                  {50, "(FPS)"},
                  {59, "(FPS)"},
                  {67, "(FPS)"}}),
      "",
      MUZZLE_LINE,
      DRAG_FREE_100_LINE,
      "",
      "",
      "",
  });
  EXPECT_EQ(device.bytes(), expected);
}

TEST(PrinterCopy, ElevationIsBroughtToThousandthsHalvesGoingUp) {
  struct Case {
    double elevation;
    std::string printed;
  };
  // 1.0625 and -1.0625 are exact in binary, so times 1000 they are true ties: 1062.5 goes up to
  // 1063 and -1062.5 goes up to -1062. The last two cases lie on either side of half a thousandth.
  // A minus sign takes the place of the leading space.
  const Case cases[] = {
      {1.0625, " 1.063 "}, {-1.0625, "-1.062 "}, {0, " 0 "}, {0.0004999, " 0 "}, {0.0005, " .001 "},
  };
  for (const Case& c : cases) {
    MemoryPrinter device;
    OutputChannel printer(device);
    CaseInputs inputs;
    inputs.elevation = c.elevation;
    print_copy(printer, inputs, three_pairs(), two_rows());
    // The leading CR LF ties the match to the start of a line, and the " 1 " after it proves that
    // the density ratio still follows on the next line.
    EXPECT_NE(device.bytes().find("\r\n" + first_value_line(c.printed) + "\r\n 1 \r\n"),
              std::string::npos)
        << "elevation " << c.elevation;
  }

  MemoryPrinter device;
  OutputChannel printer(device);
  CaseInputs inputs;
  inputs.elevation = 1e306;  // times 1000 is beyond the double range
  try {
    print_copy(printer, inputs, three_pairs(), two_rows());
    ADD_FAILURE() << "no error";
  } catch (const Error& stop) {
    // Checking the place as well as the code keeps an overflow from some other step from passing
    // this test.
    EXPECT_EQ(stop.code, ERR_OVERFLOW);
    EXPECT_EQ(stop.place, Place::printer_elevation);
  }
}

TEST(PrinterCopy, RowsBeyondTheStoreAreCountedOnPaper) {
  MemoryScreen screen;
  OutputChannel out(screen);
  FakeClock clock;
  RowStore store;
  CaseInputs inputs;
  inputs.print_interval = 1;
  TableReport report(out, clock, inputs, store);
  report.final_run(0);
  TrajectoryRow row;
  row.vx = 2800;
  row.velocity = 2800;
  // Offers 108 rows, ranges 0 to 107. The store takes the first 101, up to range 100, which leaves
  // 7 to be counted on paper.
  for (int r = 0; r <= 107; ++r) {
    row.range = r;
    report.row(row);
  }
  report.end_table();

  MemoryPrinter device;
  OutputChannel printer(device);
  print_copy(printer, inputs, three_pairs(), store);
  const std::string tail = paper({
      "    99       0.0         0.0    2800.0    0.000   2800.0      0.0    0.0",
      "   100       0.0         0.0    2800.0    0.000   2800.0      0.0    0.0",
      "( 7 LATER ROWS NOT STORED)",
      "",
      "",
      "",
  });
  const std::string& bytes = device.bytes();
  // Must stop the test here: with fewer bytes than the tail, the unsigned subtraction below would
  // wrap and substr would throw.
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

class Question : public ::testing::Test {
 protected:
  void offer(std::string_view answers) {
    keys.answer(answers);
    offer_printer_copy(console, device, inputs, three_pairs(), two_rows());
  }
  // The order of these members matters: out refers to screen, and console to out, keys and clock,
  // so each must be built after what it uses. All of them last for the whole test, so repeated
  // offers continue on the same screen and printer.
  MemoryScreen screen;
  OutputChannel out{screen};
  ScriptedKeyboard keys;
  FakeClock clock;
  Console console{out, keys, clock};
  MemoryPrinter device;
  CaseInputs inputs;
};

std::string screen_row(const std::string& text) {
  // The text must fit in LINE_WIDTH, since the unsigned difference would wrap for a longer one.
  return text + std::string(LINE_WIDTH - text.size(), ' ');
}

TEST_F(Question, OtherAnswersAskAgainAfterAnEmptyLine) {
  offer("yes\nNO\nX\ny\n");
  int row = 1;
  // Each refused answer takes three rows: question, prompt with the typed text, empty row. The
  // rounds start at rows 1, 4 and 7, the accepted one at row 10, and the cursor ends on row 12.
  // Whole words are refused even when their first letter would do.
  for (const char* typed : {"yes", "NO", "X"}) {
    EXPECT_EQ(screen.row_text(row), screen_row("DO YOU WANT HARD COPY OF THIS OUTPUT?"));
    EXPECT_EQ(screen.row_text(row + 1),
              screen_row(std::string("ENTER Y FOR YES, N FOR NO: [ N ] ? ") + typed));
    EXPECT_EQ(screen.row_text(row + 2), screen_row(""));
    row += 3;
  }
  EXPECT_EQ(screen.row_text(row), screen_row("DO YOU WANT HARD COPY OF THIS OUTPUT?"));
  EXPECT_EQ(screen.row_text(row + 1), screen_row("ENTER Y FOR YES, N FOR NO: [ N ] ? y"));
  EXPECT_EQ(out.row(), row + 2);  // no empty line after the accepted answer
  EXPECT_EQ(device.copies(), 1);
  // 22 bytes are the empty line (2), the heading (18) and its CR LF (2).
  EXPECT_EQ(device.bytes().substr(0, 22), "\r\nDRAG FUNCTION:  G1\r\n");
  EXPECT_TRUE(keys.used_up());
}

TEST_F(Question, EnterAloneOrNoPrintsNothing) {
  // Enter alone takes the N shown in brackets. The printer is shared by the three rounds, so its
  // zero count covers the earlier rounds too.
  for (const char* typed : {"\n", "n\n", "N\n"}) {
    offer(typed);
    EXPECT_EQ(device.copies(), 0) << typed;
    EXPECT_TRUE(device.bytes().empty()) << typed;
  }
  EXPECT_EQ(out.row(), 7);  // two rows per question, nothing between them
}

TEST_F(Question, UpperCaseYPrints) {
  offer("Y\n");
  EXPECT_EQ(device.copies(), 1);
  EXPECT_FALSE(device.bytes().empty());
}

}  // namespace
}  // namespace kv
