/*
 * Checks the report header as it stands on an 80-column screen, row by row. Each test prints into
 * a MemoryScreen through an OutputChannel and compares full rows, trailing blanks included. The
 * start-up case is written out once in default_header_rows, and variants are made by altering just
 * the rows that should differ. The remaining tests cover values or names too wide for their place
 * and the choice of the atmosphere line.
 */
#include "report/report_header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/memory_platform.hpp"

namespace kv {
namespace {

// A screen row: the text, then spaces to column 80.
std::string row_of(const std::string& text) {
  // The text must fit in LINE_WIDTH; a longer one would wrap the unsigned subtraction and make the
  // string constructor throw.
  return text + std::string(LINE_WIDTH - text.size(), ' ');
}

const std::string BLANK(LINE_WIDTH, ' ');

// The header of the start-up case with the atmosphere line, rows 1 to 19.
std::vector<std::string> default_header_rows() {
  // Entry i is screen row i + 1, which is why tests that alter row 13 write rows[12].
  return {
      BLANK,
      BLANK,
      row_of("ARMY STANDARD METRO"),
      row_of("DRAG FUNCTION:  G1"),
      row_of("PROJECTILE IDENTIFICATION:  NONE"),
      BLANK,
      row_of("MUZ VEL         BC             H0           ELEV        DENSITY"),
      row_of("(FT/SEC)      (LB/IN2)      (INCHES)      (MINUTES)      RATIO"),
      row_of("--------      --------      --------      ---------     -------"),
      row_of(" 2800.0         0.400         1.50            0.00       1.000"),
      BLANK,
      row_of(" TEMP         RANGEWIND     CROSSWIND     RMATCH        HMATCH"),
      row_of("(DEG,F)         (MPH)         (MPH)       (YARDS)       (INCHES)"),
      row_of("-------       --------      --------      -------       --------"),
      row_of("  59.0           0.0          10.0         200.0          0.00"),
      BLANK,
      row_of(" RANGE    HEIGHT       DEFL.     VEL     TIME      VX       VY      VZ"),
      row_of("(YARDS)    (IN)        (IN)     (FPS)    (SEC)    (FPS)    (FPS)   (FPS)"),
      row_of("-------   -------     -------  -------  -------  -------  ------- -------"),
  };
}

// Gives each test a fresh screen, channel and start-up inputs. A test changes the inputs, calls
// print and then compares the screen.
class Header : public ::testing::Test {
 protected:
  // Prints the header over a screen that already holds text, so the clearing shows.
  void print() {
    out.print_text("OLD TEXT");
    print_report_header(out, inputs, elevation);
  }
  void expect_rows(const std::vector<std::string>& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(screen.row_text(static_cast<int>(i) + 1), rows[i]) << "row " << i + 1;
    // Rows below the header must be blank, and the cursor must wait at the start of the next row,
    // where the table will go on.
    for (int r = static_cast<int>(rows.size()) + 1; r <= TEXT_ROWS; ++r)
      EXPECT_EQ(screen.row_text(r), BLANK) << "row " << r;
    EXPECT_EQ(out.row(), static_cast<int>(rows.size()) + 1);
    EXPECT_EQ(out.column(), 1);
  }
  // Declared before out, which is constructed from it.
  MemoryScreen screen;
  OutputChannel out{screen};
  CaseInputs inputs;
  double elevation = 0;
};

TEST_F(Header, StartUpCaseFillsNineteenRows) {
  print();
  expect_rows(default_header_rows());
}

TEST_F(Header, OtherAtmosphereAnswerLeavesOutItsLine) {
  inputs.atmosphere_answer = "X";
  print();
  std::vector<std::string> rows = default_header_rows();
  // Removing the line leaves no gap: the later rows move up one and the header ends at row 18.
  rows.erase(rows.begin() + 2);
  expect_rows(rows);
}

TEST_F(Header, MetersLabelKeepsTheColumnsAfterIt) {
  inputs.unit_label = "(METERS)";
  print();
  std::vector<std::string> rows = default_header_rows();
  // "(METERS)" is one character longer than "(YARDS)", so one blank fewer follows it and the next
  // heading stays in its column.
  rows[12] = row_of("(DEG,F)         (MPH)         (MPH)       (METERS)      (INCHES)");
  rows[17] = row_of("(METERS)   (IN)        (IN)     (FPS)    (SEC)    (FPS)    (FPS)   (FPS)");
  expect_rows(rows);
}

TEST_F(Header, ValueTooWideForItsFieldShiftsTheRestOfTheLine) {
  inputs.physics.muzzle_velocity_fps = 10000;
  elevation = -12.5;
  print();
  // The percent sign marks a value too wide for its field. "%10000.0" is two characters longer
  // than "2800.0", so what follows moves right by two, while -12.50 still fits its own field.
  EXPECT_EQ(screen.row_text(10),
            row_of(" %10000.0         0.400         1.50          -12.50       1.000"));
}

TEST_F(Header, ProjectileTooLongForTheLabelLineMovesOrRunsOn) {
  struct Case {
    int length;
    std::string row5, row6;
  };
  // The label takes 28 columns and leaves 52. A name of 52 fills the row exactly, without an extra
  // line break. One of 53 moves to the next row whole. One of 81 would not fit on a row of its own
  // either, so it starts after the label and runs on, 52 and then 29 characters.
  const Case cases[] = {
      {52, "PROJECTILE IDENTIFICATION:  " + std::string(52, 'P'), BLANK},
      {53, row_of("PROJECTILE IDENTIFICATION:  "), row_of(std::string(53, 'P'))},
      {81, "PROJECTILE IDENTIFICATION:  " + std::string(52, 'P'), row_of(std::string(29, 'P'))},
  };
  for (const Case& c : cases) {
    MemoryScreen fresh;
    OutputChannel channel(fresh);
    inputs.projectile_id = std::string(c.length, 'P');
    print_report_header(channel, inputs, 0);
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
  // The match is exact, so a trailing blank or the full name gives an empty line.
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
