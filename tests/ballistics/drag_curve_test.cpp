// Drag curves in the common text form (any length, the usual line ends and separators, faults
// named by line and column), their text written back, and the curve implied by BCs by Mach.

#include "kovalt/drag_curve.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kovalt/error.hpp"
#include "kovalt/standard_drag_tables.hpp"
#include "kovalt/trajectory.hpp"

namespace kv {
namespace {

using Pairs = std::vector<DragPair>;

// Comparing bit patterns is stricter than ==: 0.0 and -0.0 are equal as numbers but differ here.
std::uint64_t bits(double value) {
  return std::bit_cast<std::uint64_t>(value);
}

// Gives back the Error that f throws, or nullopt when f returns normally. Exceptions of other
// types pass through, so they fail the test instead of counting as the expected stop.
template <class F>
std::optional<Error> stop_of(F&& f) {
  try {
    f();
  } catch (const Error& error) {
    return error;
  }
  return std::nullopt;
}

void expect_pairs(const DragTable& table, const Pairs& expected, const char* layout) {
  ASSERT_EQ(table.pairs().size(), expected.size()) << layout;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(table.pairs()[k].mach, expected[k].mach) << layout << ", point " << k;
    EXPECT_EQ(table.pairs()[k].cd, expected[k].cd) << layout << ", point " << k;
  }
}

// Binary mode keeps the line ends as they stand in the file, since the parser has to deal with
// them. A file that cannot be opened yields empty text, which the caller's point count then
// catches.
std::string file_text(const std::string& name) {
  std::ifstream in(std::filesystem::path(KV_SOURCE_DIR) / "tests" / "data" / "drag_curves" / name,
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DragCurveText, CommonLayoutsLoad) {
  const Pairs two = {{0.5, 0.2}, {1.5, 0.35}};
  struct Case {
    const char* layout;
    std::string text;
  };
  // The byte-order mark is a literal of its own because a hex escape runs on while hex digits
  // follow: written together, the 0 of 0.5 would become part of the last escape.
  const Case cases[] = {
      {"LF", "0.5,0.2\n1.5,0.35\n"},
      {"CR LF", "0.5,0.2\r\n1.5,0.35\r\n"},
      {"CR", "0.5,0.2\r1.5,0.35\r"},
      {"no last line end", "0.5,0.2\n1.5,0.35"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "0.5,0.2\n1.5,0.35\n"},
      {"header", "mach,cd\n0.5,0.2\n1.5,0.35\n"},
      {"header in capitals, mark",
       "\xEF\xBB\xBF"
       "MACH,CD\r\n0.5,0.2\r\n1.5,0.35\r\n"},
      {"header with a tab", "Mach\tCd\n0.5\t0.2\n1.5\t0.35\n"},
      {"tabs", "0.5\t0.2\n1.5\t0.35\n"},
      {"blanks", "  0.5   0.2\n1.5 0.35  \n"},
      {"blanks around the comma", "0.5 , 0.2\n1.5,\t0.35\n"},
      {"comments and blank lines",
       "# from radar\n\nmach,cd # header\n0.5,0.2 # subsonic\n\n  \n1.5,0.35\n#end"},
      {"signs and exponents", "+5e-1,2E-1\n1.50,+.35\n"},
  };
  for (const Case& c : cases)
    expect_pairs(parse_drag_curve(c.text, "c.csv"), two, c.layout);
}

TEST(DragCurveText, MakerStyleFilesOfOneAndTwoHundredPointsLoad) {
  // Read here line by line with sscanf, apart from the parser.
  struct Case {
    const char* file;
    int points;
    const char* format;
  };
  const Case cases[] = {{"match_120.csv", 120, "%lf,%lf"}, {"match_200.txt", 200, "%lf\t%lf"}};
  for (const Case& c : cases) {
    const std::string text = file_text(c.file);
    Pairs expected;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      DragPair pair{};
      // Only lines where both conversions succeed count, so a header would drop out by itself. The
      // count check below keeps a wrong format from passing with no pairs.
      if (std::sscanf(line.c_str(), c.format, &pair.mach, &pair.cd) == 2) expected.push_back(pair);
    }
    ASSERT_EQ(static_cast<int>(expected.size()), c.points) << c.file;
    const DragTable table = parse_drag_curve(text, c.file);
    expect_pairs(table, expected, c.file);
    EXPECT_TRUE(table.mach_increases_strictly());
    // The lookup halfway between two points far past the dialogue's 90.
    const DragPair a = expected[c.points - 11];
    // For 120 points, a and b are numbers 109 and 110, counted from 0. Halfway between neighbours
    // a straight-line lookup gives the mean of their CDs.
    const DragPair b = expected[c.points - 10];
    EXPECT_NEAR(table.drag_coefficient((a.mach + b.mach) / 2), (a.cd + b.cd) / 2, 1e-15) << c.file;
  }
}

TEST(DragCurveText, TenThousandPointsLoadAndLookUp) {
  std::string text = "mach,cd\n";
  for (int k = 0; k < 10000; ++k)
    text += std::to_string(k) + "e-3," + std::to_string(100 + k) + "e-3\n";
  const DragTable table = parse_drag_curve(text);
  // The points run from Mach 0 to 9.999, so the lookups below at 0.0005 and 9.9985 fall in the
  // first and the last segment.
  ASSERT_EQ(table.count(), 10000);
  // CD = Mach + 0.1 on every segment.
  for (double m : {0.0005, 1.2345, 7.5, 9.9985})
    EXPECT_NEAR(table.drag_coefficient(m), m + 0.1, 1e-12) << m;
}

TEST(DragCurveText, FaultsNameLineColumnWhatWasFoundAndWhatWasExpected) {
  struct Case {
    const char* fault;
    std::string text;
    std::string message;
  };
  // Columns count from 1, so in "1.5,x" the x stands at 5. A missing value is placed just after
  // the last character that is not blank: "1.5" gives column 4 and "1.5, " gives 5. The byte-order
  // mark takes up no column, as the text behind it still starts at 1:1.
  const Case cases[] = {
      {"a word for a CD", "0.5,0.2\n1.5,x\n",
       "c.csv:2:5: found 'x', expected a CD (a decimal number)"},
      {"no CD", "0.5,0.2\n1.5\n",
       "c.csv:2:4: found the line's end, expected a CD after the Mach number"},
      {"a comma and nothing", "0.5,0.2\n1.5, \n",
       "c.csv:2:5: found the line's end, expected a value after ','"},
      {"two commas", "0.5,,0.2\n", "c.csv:1:5: found ',', expected a value after ','"},
      {"a leading comma", ",0.5,0.2\n", "c.csv:1:1: found ',', expected a Mach number"},
      {"three values", "0.5,0.2,9\n",
       "c.csv:1:9: found '9', expected the line's end (a Mach number and a CD)"},
      {"Mach falls", "0.5,0.2\r\n0.7,0.3\r\n0.6,0.3\r\n",
       "c.csv:3:1: found '0.6' after Mach 0.7, expected a Mach number above 0.7"},
      {"Mach repeats", "0.5,0.2\n0.5,0.3\n",
       "c.csv:2:1: found '0.5' after Mach 0.5, expected a Mach number above 0.5"},
      {"negative Mach", "-0.5,0.2\n",
       "c.csv:1:1: found '-0.5', expected a Mach number of 0 or more"},
      {"negative CD", "0.5,-0.2\n", "c.csv:1:5: found '-0.2', expected a CD of 0 or more"},
      {"beyond a double", "0.5,1e999\n",
       "c.csv:1:5: found '1e999', expected a CD within the range of a double"},
      {"not finite", "nan,0.2\n",
       "c.csv:1:1: found 'nan', expected a Mach number (a decimal number)"},
      {"a header after a point", "0.5,0.2\nmach,cd\n",
       "c.csv:2:1: found 'mach', expected a Mach number (a decimal number)"},
      {"one point", "mach,cd\n0.5,0.2\n",
       "c.csv:3:1: found the end of the text after 1 point, expected at least 2 points"},
      {"nothing", "",
       "c.csv:1:1: found the end of the text after 0 points, expected at least 2 points"},
      {"columns after a mark",
       "\xEF\xBB\xBF"
       "0.5;0.2\n",
       "c.csv:1:1: found '0.5;0.2', expected a Mach number (a decimal number)"},
      {"CR ends count lines", "0.5,0.2\r1.5,0.3\rx,1\r",
       "c.csv:3:1: found 'x', expected a Mach number (a decimal number)"},
  };
  for (const Case& c : cases) {
    const auto stop = stop_of([&] { parse_drag_curve(c.text, "c.csv"); });
    ASSERT_TRUE(stop) << c.fault;
    EXPECT_EQ(stop->code, ErrorCode::illegal_argument) << c.fault;
    EXPECT_EQ(stop->place, Place::drag_curve) << c.fault;
    EXPECT_EQ(stop->detail, c.message) << c.fault;
  }
  // Without a source the position alone leads.
  const auto stop = stop_of([] { parse_drag_curve("0.5,x\n"); });
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->detail, "1:5: found 'x', expected a CD (a decimal number)");
}

TEST(DragCurveText, WrittenTextReadsBackToTheSameBits) {
  const DragTable& g7 = standard_drag_table(DragFunction::G7);
  // Thirds and the double just above 1 need up to 17 significant digits to come back bit for bit,
  // and 1e-300 would vanish in a short fixed-point form.
  const Pairs odd = {{0, 0.1}, {1.0 / 3, 2.0 / 3}, {std::nextafter(1.0, 2.0), 1e-300}};
  for (const DragTable& table : {g7, DragTable::from_pairs(odd)}) {
    const std::string text = format_drag_curve(table);
    EXPECT_TRUE(text.starts_with("mach,cd\n"));
    const DragTable back = parse_drag_curve(text);
    ASSERT_EQ(back.count(), table.count());
    for (int k = 0; k < table.count(); ++k) {
      EXPECT_EQ(bits(back.pairs()[k].mach), bits(table.pairs()[k].mach)) << k;
      EXPECT_EQ(bits(back.pairs()[k].cd), bits(table.pairs()[k].cd)) << k;
    }
  }
  EXPECT_EQ(format_drag_curve(DragTable::from_pairs(Pairs{{0.5, 0.25}, {2, 0.125}})),
            "mach,cd\n0.5,0.25\n2,0.125\n");
}

// ---- the curve implied by several BCs ----

const DragTable& g7() {
  return standard_drag_table(DragFunction::G7);
}

TEST(BcAtMach, StepsHoldFromTheirMachUpPointsInterpolate) {
  const std::vector<BcKnot> knots = {{2.0, 0.30}, {1.0, 0.20}, {1.5, 0.25}};  // any order
  struct Case {
    double mach;
    double steps;
    double points;
  };
  // The two forms differ between knots: at Mach 1.25, halfway from 1.0 to 1.5, steps still hold
  // 0.20 while points give 0.225. At a knot both take its BC, and beyond the outer knots both hold
  // the nearest one, 0.20 below Mach 1 and 0.30 above Mach 2.
  const Case cases[] = {
      {0.5, 0.20, 0.20},   {1.0, 0.20, 0.20}, {1.25, 0.20, 0.225}, {1.5, 0.25, 0.25},
      {1.75, 0.25, 0.275}, {2.0, 0.30, 0.30}, {3.0, 0.30, 0.30},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(bc_at_mach(BcForm::steps, knots, c.mach), c.steps) << c.mach;
    EXPECT_DOUBLE_EQ(bc_at_mach(BcForm::points, knots, c.mach), c.points) << c.mach;
  }
}

// The implied curve lets one constant BC, the reference, stand for all the knots. Where the BC is
// 0.30 and the reference 0.35, the CD becomes 0.35 / 0.30, about 1.167 times the standard.
TEST(BcImpliedCurve, IsTheStandardTimesTheReferenceOverTheBc) {
  const std::vector<BcKnot> knots = {{1.2, 0.31}, {1.8, 0.30}, {2.3, 0.32}};
  for (const BcForm form : {BcForm::steps, BcForm::points}) {
    const DragTable curve = bc_implied_curve(g7(), form, knots, 0.35);
    EXPECT_TRUE(curve.mach_increases_strictly());
    EXPECT_EQ(curve.pairs().front().mach, g7().pairs().front().mach);
    EXPECT_EQ(curve.pairs().back().mach, g7().pairs().back().mach);
    // At every point, by the definition; between them the curve is a chord of it.
    for (const DragPair& pair : curve.pairs()) {
      const double bc = bc_at_mach(form, knots, pair.mach);
      EXPECT_NEAR(pair.cd, g7().drag_coefficient(pair.mach) * 0.35 / bc, 1e-15) << pair.mach;
    }
  }
}

TEST(BcImpliedCurve, AStepJumpsAtItsMachNumber) {
  // With the reference 0.4, the first BC of 0.2 doubles the standard CD and the second of 0.4
  // leaves it unchanged, hence the factors 2 and 1 expected below.
  const std::vector<BcKnot> knots = {{0, 0.2}, {1.5, 0.4}};
  const DragTable curve = bc_implied_curve(g7(), BcForm::steps, knots, 0.4);
  // The largest double below 1.5 still belongs to the lower step, so the jump must not be spread
  // over a wider segment.
  const double below = std::nextafter(1.5, 0.0);
  EXPECT_DOUBLE_EQ(curve.drag_coefficient(below), g7().drag_coefficient(below) * 2);
  EXPECT_DOUBLE_EQ(curve.drag_coefficient(1.5), g7().drag_coefficient(1.5));
  EXPECT_DOUBLE_EQ(curve.drag_coefficient(1.2), g7().drag_coefficient(1.2) * 2);
  EXPECT_DOUBLE_EQ(curve.drag_coefficient(2.5), g7().drag_coefficient(2.5));
}

// The height at every 100 yd of a G7 load to 3000 yd, zeroed at 100, with `table` and `bc`.
std::vector<double> heights(const DragTable& table, double bc) {
  TrajectoryInputs in;
  in.muzzle_velocity_fps = 3000;
  in.ballistic_coefficient_lb_in2 = bc;
  in.match_range_yd_or_m = 100;
  in.max_range_yd_or_m = 3000;
  in.print_interval_yd_or_m = 100;
  std::vector<double> out;
  // Inputs other than the table and the BC are the same in every call of this helper, so the tests
  // can compare two results entry by entry.
  RowCallback keep([&](const TrajectoryRow& row) { out.push_back(row.height_in); });
  compute_trajectory(in, table, keep);
  return out;
}

TEST(BcImpliedCurve, TheNumberOfPointsTakenDoesNotMatter) {
  // BCs that change fast across the transonic region, where a coarse curve shows; to 3000 yd,
  // far into the subsonic.
  const std::vector<BcKnot> knots = {{0.9, 0.25}, {1.1, 0.33}, {1.6, 0.30}, {2.6, 0.34}};
  // Gives the largest height difference in inches, over the printed ranges, between a curve taken
  // at the given step and one taken at a Mach step of 1e-4. The flight's BC equals the reference
  // 0.3, as it must for the two to cancel.
  const auto worst_against_finest = [&](BcForm form, double step) {
    const std::vector<double> finest = heights(bc_implied_curve(g7(), form, knots, 0.3, 1e-4), 0.3);
    const std::vector<double> h = heights(bc_implied_curve(g7(), form, knots, 0.3, step), 0.3);
    double worst = 0;
    for (std::size_t k = 0; k < finest.size(); ++k)
      worst = std::max(worst, std::abs(h[k] - finest[k]));
    return worst;
  };
  for (const BcForm form : {BcForm::steps, BcForm::points}) {
    const char* name = form == BcForm::steps ? "steps" : "points";
    // Twenty-five times the points change no height by 0.005 inch (a printed digit is 0.1).
    EXPECT_LT(worst_against_finest(form, IMPLIED_CURVE_MACH_STEP), 0.006) << name;
    EXPECT_LT(worst_against_finest(form, IMPLIED_CURVE_MACH_STEP / 2), 0.002) << name;
  }
  // Interpolated BCs need the points: a sixteenth of them moves the far heights.
  EXPECT_GT(worst_against_finest(BcForm::points, 0.04), 0.1);
}

TEST(BcImpliedCurve, OneBcIsTheStandardAndTheReferenceCancels) {
  const std::vector<double> plain = heights(g7(), 0.3);
  // A single knot gives the same BC at every Mach number, and with an equal reference the factor
  // is 0.3 / 0.3 = 1, so the standard's own heights must come out.
  const std::vector<BcKnot> one = {{2.0, 0.3}};
  const std::vector<BcKnot> many = {{1.0, 0.28}, {2.0, 0.33}};
  for (const BcForm form : {BcForm::steps, BcForm::points}) {
    const std::vector<double> same = heights(bc_implied_curve(g7(), form, one, 0.3), 0.3);
    for (std::size_t k = 0; k < plain.size(); ++k)
      EXPECT_NEAR(same[k], plain[k], 1e-9) << k;
    // The CD grows with the reference and the flight's BC divides it out again: 0.3 / 0.3 and 0.45
    // / 0.45 are both 1, so a and b may differ only by rounding.
    const std::vector<double> a = heights(bc_implied_curve(g7(), form, many, 0.3), 0.3);
    const std::vector<double> b = heights(bc_implied_curve(g7(), form, many, 0.45), 0.45);
    for (std::size_t k = 0; k < a.size(); ++k)
      EXPECT_NEAR(a[k], b[k], 1e-7) << k;
  }
}

TEST(BcImpliedCurve, KnotsThatImplyNoCurveStop) {
  // from_pairs accepts both of these tables, so bc_implied_curve has to turn them down itself.
  // They must outlive the cases, which hold their standard by reference.
  const DragTable unordered = DragTable::from_pairs(Pairs{{1, 0.2}, {0.5, 0.3}});
  const DragTable short_table = DragTable::from_pairs(Pairs{{1, 0.2}});
  struct Case {
    const char* fault;
    const DragTable& standard;
    std::vector<BcKnot> knots;
    double reference;
    double step;
  };
  // Each row spoils one input and keeps the others usable, so the stop can be put down to the
  // fault it names.
  const Case cases[] = {
      {"no knot", g7(), {}, 0.3, 0.01},
      {"BC 0", g7(), {{1, 0}}, 0.3, 0.01},
      {"BC not finite", g7(), {{1, INFINITY}}, 0.3, 0.01},
      {"Mach below 0", g7(), {{-1, 0.3}}, 0.3, 0.01},
      {"Mach NaN", g7(), {{NAN, 0.3}}, 0.3, 0.01},
      {"one Mach twice", g7(), {{1, 0.3}, {1, 0.4}}, 0.3, 0.01},
      {"reference 0", g7(), {{1, 0.3}}, 0, 0.01},
      {"step 0", g7(), {{1, 0.3}}, 0.3, 0},
      {"unordered standard", unordered, {{1, 0.3}}, 0.3, 0.01},
      {"one-pair standard", short_table, {{1, 0.3}}, 0.3, 0.01},
  };
  for (const Case& c : cases) {
    const auto stop = stop_of(
        [&] { bc_implied_curve(c.standard, BcForm::points, c.knots, c.reference, c.step); });
    ASSERT_TRUE(stop) << c.fault;
    EXPECT_EQ(stop->code, ErrorCode::illegal_argument) << c.fault;
    EXPECT_EQ(stop->place, Place::bc_curve) << c.fault;
  }
}

TEST(StandardSoundSpeed, IsTheSpeedOfSoundAt59F) {
  // 49.19 and 49.0223 ft/s per root of a degree Rankine, at 518.67 R.
  EXPECT_NEAR(standard_sound_speed_fps(StandardAtmosphere::army_standard_metro), 1120.27, 0.01);
  // The square root of 518.67 is about 22.774, and 49.0223 times that gives 1116.45.
  EXPECT_NEAR(standard_sound_speed_fps(StandardAtmosphere::icao), 1116.45, 0.01);
}

}  // namespace
}  // namespace kv
