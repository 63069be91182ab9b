/*
 * Tests the text plot of trajectories for terminals by splitting the output of terminal_plot into
 * lines and reading them as a grid. Most tests run over the sets of loads from assorted_loads, in
 * ASCII and in braille, and check the size, the characters and the height axis. The layout they
 * count on is a height label in the first seven columns, the axis mark in column 7 and the plot
 * from column 8 on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "rangecard/chart_scale.hpp"
#include "rangecard/computed_case.hpp"
#include "rangecard/pictures.hpp"

namespace kv::rangecard {
namespace {

using testing::computed_case;
using testing::lines_of;

// Gives sets that strain the layout in different ways: an ordinary load, a far one with a name
// wider than the screen, a range of 7 yards, a steep shot with non-ASCII letters in its name, and
// five loads together.
std::vector<std::vector<CaseReport>> assorted_loads() {
  TrajectoryInputs far = start_up_case();
  far.unit = RangeUnit::meters;
  far.max_range_yd_or_m = 2000;
  far.print_interval_yd_or_m = 100;
  far.match_range_yd_or_m = 300;
  TrajectoryInputs short_range;
  short_range.max_range_yd_or_m = 7;
  short_range.print_interval_yd_or_m = 1;
  TrajectoryInputs steep;
  steep.elevation_moa = 300;
  steep.max_range_yd_or_m = 1500;
  std::vector<CaseReport> five;
  for (int k = 0; k < 5; ++k) {
    TrajectoryInputs in = start_up_case();
    in.muzzle_velocity_fps = 2400 + 200 * k;
    five.push_back(computed_case(in, std::string(30, 'a' + k), k % 2 ? "G7" : "G1", k + 1));
  }
  // The set of five must stay last, since the test of numbered loads fetches it with back().
  return {{computed_case(start_up_case())},
          {computed_case(far, std::string(200, 'W'), "G7")},
          {computed_case(short_range)},
          {computed_case(steep, "steep \xE2\x80\x94 \xC3\xBC")},
          five};
}

TEST(TerminalPlot, FitsEightyColumnsByTwentyFourLines) {
  for (const auto& loads : assorted_loads()) {
    for (const bool ascii : {false, true}) {
      const std::string plot = terminal_plot(loads, ascii);
      ASSERT_EQ(plot.back(), '\n');
      const std::vector<std::string> lines = lines_of(plot);
      EXPECT_LE(lines.size(), 24u) << plot;
      EXPECT_GE(lines.size(), 18u) << plot;  // the room is used, not left empty
      // Counts characters, not bytes: a braille cell takes three bytes in UTF-8, so a full line is
      // far longer than 80 bytes.
      for (const std::string& line : lines)
        EXPECT_LE(text_length(line), 80) << line;
    }
  }
}

TEST(TerminalPlot, AsciiDrawsWithPlainAsciiOnly) {
  for (const auto& loads : assorted_loads()) {
    const std::string plot = terminal_plot(loads, true);
    // Bytes of UTF-8 sequences fail on either kind of char: they are negative where char is signed
    // and above 0x7F where it is not.
    for (const char c : plot) {
      ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c) << "\n" << plot;
    }
  }
  // Unicode by default: braille cells for the curve.
  const CaseReport load = computed_case(start_up_case());
  EXPECT_NE(terminal_plot(std::span(&load, 1), false).find("\xE2\xA0"), std::string::npos);
}

TEST(TerminalPlot, ZeroPointOnTheLineOfSightWithLabelledAxes) {
  const CaseReport load = computed_case(start_up_case());
  const std::vector<std::string> lines = lines_of(terminal_plot(std::span(&load, 1), true));
  // The row labelled 0 carries the line of sight and, at 200 of 500 yards, the zero point.
  int zero_row = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("     0 +", 0) == 0) zero_row = static_cast<int>(i);
  }
  ASSERT_GE(zero_row, 0);
  const std::string& row = lines[zero_row];
  EXPECT_NE(row.find("---"), std::string::npos) << row;
  const std::size_t z = row.find('Z');
  ASSERT_NE(z, std::string::npos) << row;
  // The 70 columns from column 8 on span 500 yards, about 7.1 yards each. The zero at 200 yards
  // belongs in column 36, as (36 - 8) / 70 * 500 = 200, and may be off by one column.
  const double plot_from = 8, plot_to = 8 + 70;
  EXPECT_NEAR((z - plot_from) / (plot_to - plot_from) * 500, 200, 500.0 / 70) << row;
  // The curve ends below the row labelled -40 (the drop at 500 yards is 48.6 inches).
  int below = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("   -40 +", 0) == 0) below = static_cast<int>(i);
  }
  ASSERT_GT(below, zero_row);
  bool curve_below = false;
  for (std::size_t i = below + 1; i < lines.size(); ++i) {
    curve_below = curve_below || lines[i].find('*') != std::string::npos;
  }
  EXPECT_TRUE(curve_below);
  const std::string all = terminal_plot(std::span(&load, 1), true);
  for (const char* text :
       {"range (yards)", "line of sight", "Z zero 200 yd", " 500\n", "height (inches)"}) {
    EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
  }
}

// The height's labels stand on evenly spaced rows (as many rows apart each time) and step by
// one round value (1, 2 or 5 times a power of ten), whatever the extent.
TEST(TerminalPlot, HeightLabelsEvenlySpacedAtRoundValues) {
  std::vector<std::vector<CaseReport>> all = assorted_loads();
  for (const double to : {300.0, 1000.0, 1500.0, 2300.0}) {
    TrajectoryInputs in = start_up_case();
    in.max_range_yd_or_m = to;
    all.push_back({computed_case(in)});
  }
  for (const auto& loads : all) {
    for (const bool ascii : {true, false}) {
      const std::string plot = terminal_plot(loads, ascii);
      std::vector<int> rows;
      std::vector<double> values;
      const std::vector<std::string> lines = lines_of(plot);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        // A label before the axis; the range axis below starts with blanks.
        if (l.size() < 8 || l.find_first_not_of(' ') >= 7) continue;
        // Labels are plain ASCII, so byte 7 is also column 7 in both modes. The braille plot's
        // axis mark is one character of three bytes, hence the longer comparison. The size check
        // above keeps the position inside the line.
        const bool tick = ascii ? l.compare(7, 1, "+") == 0 : l.compare(7, 3, "\xE2\x94\xA4") == 0;
        if (!tick) continue;
        rows.push_back(static_cast<int>(i));
        values.push_back(std::stod(l.substr(0, 7)));
      }
      SCOPED_TRACE(plot);
      ASSERT_GE(rows.size(), 3u);
      // Labels fall from top to bottom, so the step is positive, as the logarithm needs. For a
      // step of 20 the power is 10 and the mantissa 2.
      const double step = values[0] - values[1];
      const double power = std::pow(10.0, std::floor(std::log10(step)));
      const double mantissa = step / power;
      EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                  std::fabs(mantissa - 5) < 1e-9)
          << step;
      for (std::size_t k = 1; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k] - rows[k - 1], rows[1] - rows[0]);
        EXPECT_NEAR(values[k - 1] - values[k], step, step * 1e-9);
        // Labels must also be whole multiples of the step, so that zero falls on the grid: with a
        // step of 20, -40 passes and -50 does not.
        EXPECT_NEAR(values[k] / step, std::round(values[k] / step), 1e-9);
      }
    }
  }
}

TEST(TerminalPlot, SeveralLoadsAreNumberedAtTheirEnds) {
  // Copies the set out of the returned vector, which is gone after this line.
  const auto loads = assorted_loads().back();
  const std::string plot = terminal_plot(loads, true);
  for (const char* key : {"1 * ", "2 o ", "3 + ", "4 x ", "5 # "}) {
    EXPECT_NE(plot.find(key), std::string::npos) << key << "\n" << plot;
  }
  // Counts each mark in the whole plot. The names of these loads use only the letters a to e, so
  // they add nothing to the counts of o and x.
  for (const char mark : {'*', 'o', '+', 'x', '#'}) {
    EXPECT_GT(std::count(plot.begin(), plot.end(), mark), 3) << mark;
  }
}

}  // namespace
}  // namespace kv::rangecard
