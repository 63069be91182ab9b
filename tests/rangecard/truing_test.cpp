// Truing: the fit recovers a known load from observations made with rangecard itself, its
// standard errors cover the truth as often as they should, it says what the observations cannot
// tell apart, and a maker's published table it did not see is predicted from a few of its rows.

#include "rangecard/truing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kovalt/drag_curve.hpp"
#include "kovalt/standard_drag_tables.hpp"
#include "kovalt/units.hpp"
#include "rangecard/compute.hpp"
#include "rangecard/field.hpp"
#include "rangecard/observations.hpp"

namespace kv::rangecard {
namespace {

const DragTable& g7() {
  return standard_drag_table(DragFunction::G7);
}

// A level G7 load zeroed at 100 yd, no wind.
TrajectoryInputs load(double velocity, double bc) {
  // Only these three fields are set and the rest keep their defaults. The drag function is not
  // among them, so each caller hands the drag table to predict or true_load separately.
  TrajectoryInputs in;
  in.muzzle_velocity_fps = velocity;
  in.ballistic_coefficient_lb_in2 = bc;
  in.match_range_yd_or_m = 100;
  return in;
}

// Neither sd nor line is set here. The value stays 0 when the observation only asks predict for a
// quantity instead of reporting a measured one.
Observation observed(double range, ObservedKind kind, double value = 0) {
  Observation o;
  o.range = range;
  o.kind = kind;
  o.value = value;
  return o;
}

// G7 times a smooth factor of Mach that no knot grid can follow exactly.
DragTable smooth_truth() {
  std::vector<DragPair> pairs;
  // The 501 pairs run from Mach 0 to Mach 5. Counting in integers keeps rounding from piling up
  // along the grid. At Mach 2 the factor is 1 + 0.05 * sin(4.4) - 0.02 * 0.5, about 0.942, so the
  // true drag there is nearly 6 % below G7.
  for (int k = 0; k <= 500; ++k) {
    const double m = k * 0.01;
    pairs.push_back(
        {m, g7().drag_coefficient(m) * (1 + 0.05 * std::sin(2.2 * m) - 0.02 * (m - 1.5))});
  }
  return DragTable::from_pairs(pairs);
}

// Observations of `truth`: a chronograph velocity and the come-ups at `ranges`.
std::vector<Observation> made_with(const TrajectoryInputs& truth, const DragTable& table,
                                   std::vector<double> ranges) {
  // The velocity at range 0 is the chronograph reading and comes first, so a fit on these
  // observations has one more of them than there are ranges.
  std::vector<Observation> obs = {observed(0, ObservedKind::velocity)};
  for (const double r : ranges)
    obs.push_back(observed(r, ObservedKind::come_up));
  // The observations serve first as questions with value 0. predict answers in their order, so
  // values[i] belongs to obs[i] and can be written back as the measured value, free of noise.
  const std::vector<double> values = predict(truth, table, obs);
  for (std::size_t i = 0; i < obs.size(); ++i)
    obs[i].value = values[i];
  return obs;
}

// The values are left at 0: callers either use the list as questions for predict or fill in the
// values themselves.
std::vector<Observation> come_ups(std::vector<double> ranges) {
  std::vector<Observation> obs;
  for (const double r : ranges)
    obs.push_back(observed(r, ObservedKind::come_up));
  return obs;
}

// Flies the same load once through compute_trajectory and once through predict, so that a fit
// works on the very numbers a printed table would show.
TEST(Predict, IsTheRowAtTheRange) {
  const TrajectoryInputs in = load(2700, 0.3);
  TrajectoryInputs table_case = in;
  table_case.max_range_yd_or_m = 600;
  // An interval of 300 up to 600 gives the rows at 0, 300 and 600 yd, so rows[1] is 300 yd and
  // rows[2] is 600 yd below.
  table_case.print_interval_yd_or_m = 300;
  std::vector<TrajectoryRow> rows;
  RowCallback keep([&](const TrajectoryRow& row) { rows.push_back(row); });
  compute_trajectory(table_case, g7(), keep);
  ASSERT_EQ(rows.size(), 3u);
  // The farther range is asked first and each range twice, so the answers must come back in the
  // order of the questions and not sorted by range.
  const std::vector<Observation> obs = {
      observed(600, ObservedKind::height), observed(600, ObservedKind::come_up),
      observed(300, ObservedKind::velocity), observed(300, ObservedKind::time)};
  const std::vector<double> v = predict(in, g7(), obs);
  // Exact equality is meant here and for velocity and time: the value has to be the row's own, not
  // one interpolated near it.
  EXPECT_EQ(v[0], rows[2].height_in);
  // The come-up is the height's angle from the gun, upwards: atan(-h / range).
  EXPECT_DOUBLE_EQ(v[1], -std::atan(rows[2].height_in / (600 * 36)) * MOA_PER_RADIAN);
  EXPECT_EQ(v[2], rows[1].velocity_fps);
  EXPECT_EQ(v[3], rows[1].time_s);
}

TEST(Truing, RecoversAChangedVelocityAndBc) {
  const TrajectoryInputs truth = load(2750, 0.33);
  const std::vector<Observation> obs = made_with(truth, g7(), {300, 500, 700, 1000});
  // The start is 50 fps too slow and its BC about 6 % too high, two errors that partly offset each
  // other in the come-ups. The request's members are velocity, BC and the Mach knots, here none.
  const TruingResult result = true_load(load(2700, 0.351), g7(), obs, {true, true, {}});
  EXPECT_NEAR(result.velocity_fps, 2750, 1.0);
  EXPECT_NEAR(result.bc / 0.33, 1, 0.002);
  EXPECT_TRUE(result.warnings.empty());
  // The observations carry no noise, so nearly the whole misfit must vanish; a fit that merely
  // improved would not pass.
  EXPECT_LT(result.rms_after, 0.01 * result.rms_before);
}

TEST(Truing, DragFactorsFollowASmoothTrueDragAtEveryOtherRange) {
  // The true bullet: another velocity and BC, and a drag of its own shape.
  const TrajectoryInputs truth = load(2750, 0.33);
  const DragTable true_drag = smooth_truth();
  const std::vector<Observation> seen = made_with(truth, true_drag, {300, 500, 700, 800, 1000});
  // The BC already starts at the true 0.33 and is not asked for, because a free BC would compete
  // with the drag factors. That leaves five unknowns, the velocity and four factors, against six
  // observations.
  FitRequest request;
  request.velocity = true;
  request.knots = {1.4, 1.75, 2.1, 2.45};
  const TruingResult result = true_load(load(2700, 0.33), g7(), seen, request);
  EXPECT_NEAR(result.velocity_fps, 2750, 1.0);
  EXPECT_TRUE(result.warnings.empty());

  // The fitted velocity, BC and curve belong together: the curve is flown below with the load
  // built from this same result.
  TrajectoryInputs trued = load(result.velocity_fps, result.bc);
  std::vector<double> others;
  // These are 19 ranges, of which the fit saw five, so the test mostly asks about ranges between
  // and below the observed ones. Steps of 50 are exact in a double, so 1000 is included.
  for (double r = 100; r <= 1000; r += 50)
    others.push_back(r);
  const std::vector<Observation> asked = come_ups(others);
  const std::vector<double> expected = predict(truth, true_drag, asked);
  const std::vector<double> got = predict(trued, result.curve, asked);
  for (std::size_t i = 0; i < asked.size(); ++i)
    EXPECT_NEAR(got[i], expected[i], 0.05) << asked[i].range << " yd";
}

// Repeats the fit on 200 noisy copies of one set of observations and counts how often the error
// stays within one or two of the standard errors the fit itself reports.
TEST(Truing, StandardErrorsCoverTheTruthAsOftenAsTheyShould) {
  const TrajectoryInputs truth = load(2750, 0.33);
  const std::vector<Observation> exact = made_with(truth, g7(), {300, 450, 600, 750, 900, 1000});
  // The fixed seed makes each run draw the same noise. The standard fixes the engine's sequence
  // but not the algorithm of normal_distribution, so another standard library may give slightly
  // different counts.
  std::mt19937_64 random(2024);
  std::normal_distribution<double> unit_noise(0, 1);
  constexpr int SEEDS = 200;
  int velocity_in_one = 0;
  int bc_in_one = 0;
  int velocity_in_two = 0;
  for (int seed = 0; seed < SEEDS; ++seed) {
    // Each round starts again from the exact values; adding noise to the previous round's copy
    // would let it build up.
    std::vector<Observation> noisy = exact;
    for (Observation& o : noisy) {
      // The sd told to the fit is the one that scales the noise, 8 fps for the velocity and 0.15
      // MOA for a come-up. The coverage counts mean something only while the two agree.
      o.sd = o.kind == ObservedKind::velocity ? 8.0 : 0.15;
      o.value += *o.sd * unit_noise(random);
    }
    const TruingResult r = true_load(load(2700, 0.351), g7(), noisy, {true, true, {}});
    // values[0] is the velocity and values[1] the BC, in the order of the request. Both standard
    // errors are optional and are dereferenced below, so the test stops here if one is absent.
    ASSERT_TRUE(r.values[0].standard_error && r.values[1].standard_error);
    const double ev = std::abs(r.velocity_fps - 2750) / *r.values[0].standard_error;
    // The fitted BC value is a factor on the starting BC, not the BC itself, so its true value is
    // 0.33 / 0.351, about 0.940.
    const double eb = std::abs(r.values[1].value - 0.33 / 0.351) / *r.values[1].standard_error;
    velocity_in_one += ev < 1;
    velocity_in_two += ev < 2;
    bc_in_one += eb < 1;
  }
  // 68.3 % and 95.4 % of normal errors; 200 draws put a fair count within about +-7 %.
  EXPECT_NEAR(velocity_in_one / double(SEEDS), 0.683, 0.08);
  EXPECT_NEAR(bc_in_one / double(SEEDS), 0.683, 0.08);
  // A share this near 1 scatters less: sqrt(0.954 * 0.046 / 200) is about 0.015, against 0.033 for
  // the 68.3 % counts, so the band is narrower.
  EXPECT_NEAR(velocity_in_two / double(SEEDS), 0.954, 0.04);
}

TEST(Truing, SaysWhatTheObservationsCannotTellApart) {
  const TrajectoryInputs truth = load(2750, 0.33);
  struct Case {
    const char* what;
    std::vector<Observation> observations;
    FitRequest request;
    std::string warning;  // a part of it
  };
  // One observation for two unknowns: many pairs of velocity and BC give the same come-up at 600
  // yd.
  std::vector<Observation> one_range = come_ups({600});
  one_range[0].value = predict(truth, g7(), one_range)[0];
  std::vector<Observation> wide = come_ups({300, 600, 1000});
  const std::vector<double> wide_values = predict(truth, g7(), wide);
  for (std::size_t i = 0; i < wide.size(); ++i)
    wide[i].value = wide_values[i];
  // Here three observations face two unknowns, so the count is sufficient. The trouble is that a
  // single factor scales the drag at every Mach number, just as a change of BC does, and no range
  // can separate them.
  FitRequest bc_and_one_factor{false, true, {2.0}};
  const Case cases[] = {
      {"velocity and BC from one range",
       one_range,
       {true, true, {}},
       "1 observation cannot determine 2"},
      {"a BC scale and a single drag factor are one", wide, bc_and_one_factor,
       "cannot tell the parameters apart"},
  };
  for (const Case& c : cases) {
    const TruingResult result = true_load(load(2700, 0.351), g7(), c.observations, c.request);
    // Must stop the test on failure, since warnings[0] is read next.
    ASSERT_EQ(result.warnings.size(), 1u) << c.what;
    EXPECT_NE(result.warnings[0].find(c.warning), std::string::npos)
        << c.what << ": " << result.warnings[0];
    // An undetermined fit still lists its values but must give none of them a standard error, as a
    // number there would claim knowledge the observations do not hold.
    for (const FittedValue& v : result.values)
      EXPECT_FALSE(v.standard_error) << c.what;
  }
  // Come-ups at many ranges separate velocity and BC.
  const TruingResult fine = true_load(load(2700, 0.351), g7(), wide, {true, true, {}});
  EXPECT_TRUE(fine.warnings.empty());
}

// ---- a maker's published tables ----

// Range (yd) to drop (in) of a published table.
std::map<double, double> published(const std::string& file) {
  // A file that cannot be opened gives an empty map and no error; the truing test's checks for 21
  // rows catch that.
  std::ifstream in(std::filesystem::path(KV_SOURCE_DIR) / "tests/data/published" / file);
  std::map<double, double> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string range;
    std::string drop;
    if (std::getline(fields, range, ';') && std::getline(fields, drop, ';')) {
      char* end = nullptr;
      const double r = std::strtod(range.c_str(), &end);
      // The range field must be a number to its last character, which drops headings and other
      // text lines. If a range occurs twice, the later row replaces the earlier.
      if (end != range.c_str() && *end == '\0') rows[r] = std::strtod(drop.c_str(), nullptr);
    }
  }
  return rows;
}

// The published load in rangecard's options, at the table's conditions; the BC referred to
// ICAO-like dry sea-level air.
TrajectoryInputs published_load(bool high, double bc = 0.351) {
  // The load is built from option texts, as a user would type them, and goes through resolve, so
  // the conditions are handled by the program's own rules and not by a copy of them here.
  CaseTexts texts;
  const auto set = [&texts](const char* name, std::string text) {
    texts[*key_named(name)] = Cell{std::move(text), {}};
  };
  set("icao", "");
  set("velocity", "2700");
  set("bc", std::to_string(bc));
  set("sight-height", "1.5");
  set("zero", "100");
  set("cross-wind", "0");
  set("standard-temperature", "59");
  set("standard-pressure", "29.92");
  set("standard-humidity", "0");
  set("altitude", high ? "10000" : "0");
  set("field-temperature", high ? "10" : "59");
  set("humidity", high ? "20" : "50");
  set("station-pressure", high ? "20.58" : "29.92");
  auto resolved = resolve(texts);
  // Throws std::bad_variant_access if resolve returned anything but a case, so a mistake in the
  // texts above fails the test at once.
  ResolvedCase c = std::get<ResolvedCase>(resolved);
  // Has to run before physics is read, so that the load returned carries the field conditions.
  apply_field_conditions(c);
  return c.record.physics;
}

// The worst miss in MOA of `table` flown from `in` against the published rows but `skip`.
double worst_miss(const TrajectoryInputs& in, const DragTable& table,
                  const std::map<double, double>& rows, const std::vector<double>& skip = {}) {
  std::vector<Observation> asked;
  for (const auto& [range, drop] : rows) {
    // The row at range 0 has no angle and would divide by zero below. Comparing doubles exactly
    // works for the skipped ranges because they are whole yards.
    if (range > 0 && std::find(skip.begin(), skip.end(), range) == skip.end())
      asked.push_back(observed(range, ObservedKind::height, drop));
  }
  const std::vector<double> got = predict(in, table, asked);
  double worst = 0;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    // The drop in inches becomes an angle so that near and far misses weigh alike: one inch is
    // about 0.95 MOA at 100 yd but 0.095 MOA at 1000 yd.
    const double range_in = asked[i].range * 36;
    worst = std::max(worst,
                     std::abs(std::atan(got[i] / range_in) - std::atan(asked[i].value / range_in)) *
                         MOA_PER_RADIAN);
  }
  // Stays 0 when no row was asked, which would pass any upper limit; a caller needs to know that
  // its table has rows.
  return worst;
}

TEST(PublishedTable, TruedOnFourRangesPredictsTheRestAndTheOtherAltitude) {
  const auto sea = published("eldm-147gr-sea-level.txt");
  const auto high = published("eldm-147gr-10000ft.txt");
  // Without rows the upper limits below would hold for nothing, so both tables must be complete
  // before they are used.
  ASSERT_EQ(sea.size(), 21u);
  ASSERT_EQ(high.size(), 21u);
  // The box BC alone misses both tables by 0.8 to 1.7 MOA.
  EXPECT_GT(worst_miss(published_load(false), g7(), sea), 1.2);
  EXPECT_GT(worst_miss(published_load(true), g7(), high), 0.8);
  EXPECT_LT(worst_miss(published_load(true), g7(), high), 1.7);

  const std::vector<double> seen = {400, 600, 800, 1000};
  std::vector<Observation> obs;
  for (const double r : seen)
    obs.push_back(observed(r, ObservedKind::height, sea.at(r)));
  FitRequest request;
  // Three factors are fitted to four drops. Velocity and BC are not set in the request, and the
  // fitted curve is afterwards flown with the published load's own velocity and BC.
  request.knots = {1.3, 1.8, 2.3};
  const TruingResult result = true_load(published_load(false), g7(), obs, request);
  EXPECT_TRUE(result.warnings.empty());
  // The four fitted ranges are skipped, so the limit applies to rows the fit never saw.
  EXPECT_LT(worst_miss(published_load(false), result.curve, sea, seen), 0.1);
  // The 10,000 ft table was not seen at all.
  EXPECT_LT(worst_miss(published_load(true), result.curve, high), 0.1);
}

TEST(PublishedTable, BcByMachPointsReproduceTheSeaLevelTable) {
  const auto sea = published("eldm-147gr-sea-level.txt");
  const std::vector<BcKnot> knots = {{1.30, 0.312}, {1.75, 0.308}, {2.30, 0.323}};
  // The reference BC 0.323 is given both to the curve and to the load. They must agree, because
  // the drag on the bullet depends on the ratio of the drag coefficient to the BC.
  const DragTable curve = bc_implied_curve(g7(), BcForm::points, knots, 0.323);
  EXPECT_LT(worst_miss(published_load(false, 0.323), curve, sea), 0.08);
}

// ---- the observation file ----

TEST(ObservationFile, KindsUnitsAndLayouts) {
  // One text mixes what real files contain: a byte order mark, comments, a heading row, CR LF and
  // LF line ends, commas, blanks and tabs as separators, and a last line with no line end.
  const std::string text =
      "\xEF\xBB\xBF# chronograph and a day at the range\r\n"
      "Range,What,Value,SD\r\n"
      "0,velocity,850m/s,5fps\r\n"
      "600 come-up 4.2mil\r\n"
      "550m\tcome-up\t40clicks # 0.25 MOA clicks\r\n"
      "1000,height,-12cm\n"
      "1000,time,1.4s,0.01";
  const auto parsed = parse_observations(text, RangeUnit::yards, 0.25);
  // The message is built only when the assertion fails, so the std::get for the fault does not
  // throw on a good parse.
  ASSERT_TRUE(std::holds_alternative<std::vector<Observation>>(parsed))
      << std::get<ObservationFault>(parsed).message("o.csv");
  const auto& obs = std::get<std::vector<Observation>>(parsed);
  ASSERT_EQ(obs.size(), 5u);
  EXPECT_EQ(obs[0].line, 3);
  EXPECT_EQ(obs[0].kind, ObservedKind::velocity);
  EXPECT_DOUBLE_EQ(obs[0].value, 850 / METERS_PER_FOOT);
  EXPECT_EQ(*obs[0].sd, 5);
  // A mil is a thousandth of a radian, so 4.2 mil is about 14.44 MOA, the unit in which come-ups
  // are kept.
  EXPECT_DOUBLE_EQ(obs[1].value, 4.2 * MOA_PER_RADIAN / 1000);
  EXPECT_DOUBLE_EQ(obs[2].range, 550 / METERS_PER_YARD);
  // 40 clicks of the 0.25 MOA passed to the parser.
  EXPECT_EQ(obs[2].value, 10);
  EXPECT_DOUBLE_EQ(obs[3].value, -12 / CM_PER_INCH);
  EXPECT_EQ(obs[4].kind, ObservedKind::time);
  EXPECT_EQ(obs[4].value, 1.4);
  EXPECT_EQ(*obs[4].sd, 0.01);
  EXPECT_EQ(obs[4].line, 7);
}

TEST(ObservationFile, FaultsNameLineAndColumn) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns count from 1 and point at the start of the offending field. A missing value is placed
  // just past the text: "300,come-up" has 11 characters, so the fault is at column 12. A file
  // without observations is faulted on the line after its last line end.
  const Case cases[] = {
      {"300,come-up,x\n", "o.csv:1:13: found 'x', expected a come-up (MOA, mil, clicks)"},
      {"range,what,value\n300,drift,2\n",
       "o.csv:2:5: found 'drift', expected come-up, height, velocity or time"},
      {"300,come-up\n", "o.csv:1:12: found the line's end, expected its value"},
      {"0,come-up,2\n", "o.csv:1:1: found '0', expected a range above 0 for a come-up"},
      {"-5,height,2\n", "o.csv:1:1: found '-5', expected a range from 0 to 100000"},
      {"300,come-up,3,0\n", "o.csv:1:15: found '0', expected an sd above 0"},
      {"300,come-up,3clicks\n",
       "o.csv:1:13: found '3clicks', expected MOA or mil (clicks need --click)"},
      {"300,velocity,-2\n", "o.csv:1:14: found '-2', expected a velocity (fps, ft/s, m/s) above 0"},
      {"300,,2\n", "o.csv:1:5: found ',', expected a value after ','"},
      {"300,time,1,1,1\n",
       "o.csv:1:14: found '1', expected the line's end (range, what, value, sd)"},
      {"# nothing\n\n", "o.csv:3:1: found no observation, expected at least one"},
  };
  for (const Case& c : cases) {
    // No click size is given, which is why "3clicks" is refused here although the layout test
    // accepts clicks.
    const auto parsed = parse_observations(c.text, RangeUnit::yards, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<ObservationFault>(parsed)) << c.text;
    EXPECT_EQ(std::get<ObservationFault>(parsed).message("o.csv"), c.message);
  }
}

}  // namespace
}  // namespace kv::rangecard
