/*
 * Checks the report header row by row as it stands on the text screen. row_of builds expected rows
 * at full width, and default_header_rows holds the start-up case, which other tests copy and
 * change by index to describe their variation. The Header fixture prints old text before the
 * header and then compares the text rows down to the bottom and the cursor, so leftovers and extra
 * lines show up. The atmosphere line is also tested by itself, without a screen.
 */
#include "trajectory/report_header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/memory_platform.hpp"

namespace kv {
namespace {

// An 80-column screen row with each text placed at its 1-based column.
std::string row_of(std::vector<std::pair<int, std::string>> texts) {
  std::string row(LINE_WIDTH, ' ');
  // Overwrites blanks in place, so the row keeps its width only while each text ends by the last
  // column: 52 characters from column 29 just fit.
  for (const auto& [column, text] : texts)
    row.replace(column - 1, text.size(), text);
  return row;
}

const std::string BLANK(LINE_WIDTH, ' ');

// The header of the start-up case with the atmosphere line, rows 1 to 19.
std::vector<std::string> default_header_rows() {
  // Index i holds screen row i + 1. The tests below change rows by index, so adding or removing a
  // row here means adjusting them.
  return {
      BLANK,
      BLANK,
      row_of({{1, "ARMY STANDARD METRO"}}),
      row_of({{1, "DRAG FUNCTION:  G1"}}),
      row_of({{1, "PROJECTILE IDENTIFICATION:  NONE"}}),
      BLANK,
      row_of({{1, "MUZ VEL"}, {15, "  BC"}, {29, "   H0"}, {43, "  ELEV"}, {57, "DENSITY"}}),
      row_of(
          {{1, "(FT/SEC)"}, {15, "(LB/IN2)"}, {29, "(INCHES)"}, {43, "(MINUTES)"}, {57, " RATIO"}}),
      row_of({{1, "--------"},
              {15, "--------"},
              {29, "--------"},
              {43, "---------"},
              {57, "-------"}}),
      row_of({{2, "2800.0"}, {15, "  0.400"}, {30, " 1.50"}, {44, "   0.00"}, {57, " 1.000"}}),
      BLANK,
      row_of({{1, " TEMP"}, {15, "RANGEWIND"}, {29, "CROSSWIND"}, {43, "RMATCH"}, {57, "HMATCH"}}),
      row_of({{1, "(DEG,F)"}, {15, "  (MPH)"}, {29, "  (MPH)"}, {43, "(YARDS)"}, {57, "(INCHES)"}}),
      row_of(
          {{1, "-------"}, {15, "--------"}, {29, "--------"}, {43, "-------"}, {57, "--------"}}),
      row_of({{3, "59.0"}, {17, " 0.0"}, {31, "10.0"}, {42, "  200.0"}, {57, "  0.00"}}),
      BLANK,
      row_of({{2, "RANGE"},
              {11, "HEIGHT"},
              {24, "DEFL."},
              {34, "VEL"},
              {42, "TIME"},
              {52, "VX"},
              {61, "VY"},
              {69, "VZ"}}),
      row_of({{1, "(YARDS)"},
              {12, "(IN)"},
              {24, "(IN)"},
              {33, "(FPS)"},
              {42, "(SEC)"},
              {51, "(FPS)"},
              {60, "(FPS)"},
              {68, "(FPS)"}}),
      row_of({{1, "-------"},
              {11, "-------"},
              {23, "-------"},
              {32, "-------"},
              {41, "-------"},
              {50, "-------"},
              {59, "-------"},
              {67, "-------"}}),
  };
}

class Header : public ::testing::Test {
 protected:
  // Prints the header over a screen that already holds text, so the clearing shows.
  void print() {
    out.print_text("OLD TEXT");
    print_report_header(out, inputs);
  }
  void expect_rows(const std::vector<std::string>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(screen.row_text(static_cast<int>(i) + 1), rows[i]) << "row " << i + 1;
    // The rows under the header must be blank as well, which catches old text that survived and
    // lines printed in excess.
    for (int r = static_cast<int>(rows.size()) + 1; r <= TEXT_ROWS; ++r)
      EXPECT_EQ(screen.row_text(r), BLANK) << "row " << r;
    EXPECT_EQ(out.row(), static_cast<int>(rows.size()) + 1);
    EXPECT_EQ(out.column(), 1);
  }
  MemoryScreen screen;
  OutputChannel out{screen};
  CaseInputs inputs;
};

TEST_F(Header, StartUpCaseFillsNineteenRows) {
  print();
  expect_rows(default_header_rows());
}

TEST_F(Header, OtherAtmosphereAnswerLeavesOutItsLine) {
  inputs.atmosphere_answer = "X";
  print();
  std::vector<std::string> rows = default_header_rows();
  // Index 2 is the atmosphere line on row 3. Erasing it moves the later rows up by one, so the
  // header has 18 rows and no gap is left.
  rows.erase(rows.begin() + 2);
  expect_rows(rows);
}

TEST_F(Header, MetersLabelKeepsTheColumnsAfterIt) {
  inputs.unit_label = "(METERS)";
  print();
  std::vector<std::string> rows = default_header_rows();
  // "(METERS)" is one character longer than "(YARDS)", yet the texts after it stay at the columns
  // they have in the default rows, 57 here and 12 in the range heading.
  rows[12] = row_of(
      {{1, "(DEG,F)"}, {15, "  (MPH)"}, {29, "  (MPH)"}, {43, "(METERS)"}, {57, "(INCHES)"}});
  rows[17] = row_of({{1, "(METERS)"},
                     {12, "(IN)"},
                     {24, "(IN)"},
                     {33, "(FPS)"},
                     {42, "(SEC)"},
                     {51, "(FPS)"},
                     {60, "(FPS)"},
                     {68, "(FPS)"}});
  expect_rows(rows);
}

TEST_F(Header, ValueTooWideForItsFieldShiftsTheRestOfTheLine) {
  inputs.muzzle_velocity = 10000;
  inputs.elevation = -12.5;
  print();
  // 10000.0 needs seven characters where 2800.0 filled six, so it is printed in full behind a
  // percent sign. Those eight characters push the later values two columns right: 15 to 17, 30 to
  // 32, 44 to 46, 57 to 59. The elevation -12.50 still fits its field and adds no shift.
  EXPECT_EQ(
      screen.row_text(10),
      row_of({{2, "%10000.0"}, {17, "  0.400"}, {32, " 1.50"}, {46, " -12.50"}, {59, " 1.000"}}));
}

TEST_F(Header, ProjectileTooLongForTheLabelLineMovesOrRunsOn) {
  struct Case {
    int length;
    std::string row5, row6;
  };
  // The label takes 28 columns and leaves 52. An identification of 52 characters fills the row to
  // its end, and row 6 stays empty. One of 53 no longer fits and moves whole to row 6. One of 81
  // is wider than a full row, so it starts behind the label and its last 29 characters run on.
  const Case cases[] = {
      {52, row_of({{1, "PROJECTILE IDENTIFICATION:  "}, {29, std::string(52, 'P')}}), BLANK},
      {53, row_of({{1, "PROJECTILE IDENTIFICATION:  "}}), row_of({{1, std::string(53, 'P')}})},
      {81, row_of({{1, "PROJECTILE IDENTIFICATION:  "}, {29, std::string(52, 'P')}}),
       row_of({{1, std::string(29, 'P')}})},
  };
  for (const Case& c : cases) {
    MemoryScreen fresh;
    OutputChannel channel(fresh);
    inputs.projectile_id = std::string(c.length, 'P');
    print_report_header(channel, inputs);
    EXPECT_EQ(fresh.row_text(5), c.row5) << "length " << c.length;
    EXPECT_EQ(fresh.row_text(6), c.row6) << "length " << c.length;
    // The empty line after the projectile, then the first input block, one row lower.
    EXPECT_EQ(fresh.row_text(7), BLANK) << "length " << c.length;
    EXPECT_EQ(fresh.row_text(8).substr(0, 7), "MUZ VEL") << "length " << c.length;
  }
}

TEST(AtmosphereLine, OnlyTheFourLettersNameAnAtmosphere) {
  struct Case {
    std::string_view answer, line;
  };
  // The whole answer has to match, not just its first letter: "S " with a space and "ICAO" both
  // give an empty line.
  const Case cases[] = {
      {"S", "ARMY STANDARD METRO"},
      {"s", "ARMY STANDARD METRO"},
      {"I", "ICAO STANDARD ATMOSPHERE"},
      {"i", "ICAO STANDARD ATMOSPHERE"},
      {"S ", ""},
      {"ICAO", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(atmosphere_line(c.answer), c.line) << c.answer;
}

}  // namespace
}  // namespace kv
