/*
 * Checks the paper copy of a case byte for byte. Each test prints through an OutputChannel into a
 * MemoryPrinter and compares the collected bytes with lines built by at_columns and paper. The
 * whole copy is spelled out once for the start-up inputs; the other tests look only at the
 * elevation's line or at the end of the table.
 */
#include "report/printer_copy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/memory_platform.hpp"
#include "kovalt/error.hpp"
#include "report/report_places.hpp"
#include "support/copy_fixtures.hpp"

namespace kv {
namespace {

// One printed line: each text at its 1-based column, spaces between, nothing after the last.
std::string at_columns(std::vector<std::pair<int, std::string>> texts) {
  std::string line;
  for (const auto& [column, text] : texts) {
    // resize also shortens, so columns must be given in rising order and each text must end before
    // the next one's column, or its tail would be cut off.
    line.resize(column - 1, ' ');
    line += text;
  }
  return line;
}

// The bytes of printed lines, each ended by CR LF.
std::string paper(const std::vector<std::string>& lines) {
  // An empty string in the list becomes a bare CR LF, that is, a blank line on the paper.
  std::string bytes;
  for (const std::string& line : lines)
    bytes += line + "\r\n";
  return bytes;
}

const std::string MUZZLE_LINE =
    "     0      -1.5         0.0    2800.0    0.000   2800.0      0.0    0.0";
// With no drag the velocity stays at 2800 ft/s, and 300 ft then take 300 / 2800 = 0.107 s.
const std::string DRAG_FREE_100_LINE =
    "   100      -3.7         0.0    2800.0    0.107   2800.0     -3.4    0.0";

using testing::three_pairs;
using testing::two_rows;

// The first value line of the copy for the start-up inputs with `elevation` as printed: the
// long coefficient pushes the sight height to column 43 and the elevation to 57.
std::string first_value_line(const std::string& elevation) {
  // The coefficient's digits are those of 0.4 held in single precision and widened to double.
  return at_columns({{1, " 2800 "}, {15, " .400000005960464 "}, {43, " 1.5 "}, {57, elevation}});
}

TEST(PrinterCopy, StartUpCaseWithThreePairsAndTwoRows) {
  MemoryPrinter device;
  OutputChannel printer(device);
  print_copy(printer, CaseInputs{}, 12.34567, three_pairs(), two_rows());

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
  // 1.0625 is exact in binary, so times 1000 it is a true half: 1062.5 goes up to 1063, and
  // -1062.5 goes up to -1062. Likewise 0.4999 falls to 0 while 0.5 reaches 1, printed as .001
  // without a leading zero. A minus sign takes the place of the leading blank.
  const Case cases[] = {
      {1.0625, " 1.063 "}, {-1.0625, "-1.062 "}, {0, " 0 "}, {0.0004999, " 0 "}, {0.0005, " .001 "},
  };
  for (const Case& c : cases) {
    MemoryPrinter device;
    OutputChannel printer(device);
    print_copy(printer, CaseInputs{}, c.elevation, three_pairs(), two_rows());
    // The line ends on both sides make the whole line match, not just a part of it, and the
    // density ratio must follow on its own line.
    EXPECT_NE(device.bytes().find("\r\n" + first_value_line(c.printed) + "\r\n 1 \r\n"),
              std::string::npos)
        << "elevation " << c.elevation;
  }

  MemoryPrinter device;
  OutputChannel printer(device);
  // The expected error is caught by hand so that its place can be checked along with its code.
  try {
    // Times 1000 is beyond the double range.
    print_copy(printer, CaseInputs{}, 1e306, three_pairs(), two_rows());
    ADD_FAILURE() << "no error";
  } catch (const Error& stop) {
    EXPECT_EQ(stop.code, ErrorCode::overflow);
    EXPECT_EQ(stop.place, report_place::printer_elevation);
  }
}

TEST(PrinterCopy, RowsBeyondTheStoreAreCountedOnPaper) {
  RowStore store;
  TrajectoryRow row;
  row.vx_fps = 2800;
  row.velocity_fps = 2800;
  // Keeps 108 rows, ranges 0 to 107. The store holds 101 of them, so 100 is the last range printed
  // and 7 rows are only counted.
  for (int r = 0; r <= 107; ++r) {
    row.range_yd_or_m = r;
    store.keep(row);
  }
  EXPECT_EQ(store.row_count, MAX_TABLE_LINES);
  EXPECT_EQ(store.rows_not_stored, 7);

  MemoryPrinter device;
  OutputChannel printer(device);
  print_copy(printer, CaseInputs{}, 0, three_pairs(), store);
  const std::string tail = paper({
      "    99       0.0         0.0    2800.0    0.000   2800.0      0.0    0.0",
      "   100       0.0         0.0    2800.0    0.000   2800.0      0.0    0.0",
      "( 7 LATER ROWS NOT STORED)",
      "",
      "",
      "",
  });
  const std::string& bytes = device.bytes();
  // Guards the subtraction below, which is unsigned and would wrap round if the copy were shorter
  // than the tail.
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

}  // namespace
}  // namespace kv
