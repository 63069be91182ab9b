// The shot as a whole: zeroed on another day, in winds that change along the range and blow up
// or down, with the jump a cross wind gives a spinning bullet, and failures told in plain
// words. Expected values come from the definitions (a case zeroed in other conditions is the
// elevation those conditions find), from the drag-free parabola, or from the formulas by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ballistics/trajectory_internal.hpp"
#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"
#include "kovalt/standard_drag_tables.hpp"
#include "kovalt/trajectory.hpp"

namespace kv {

namespace {

struct Recorder : TrajectoryObserver {
  std::vector<TrajectoryRow> rows;
  std::vector<FlightState> states;
  void row(const TrajectoryRow& r) override { rows.push_back(r); }
  void state(const FlightState& s) override { states.push_back(s); }
};

// Every number handed out, as bits.
struct BitRecorder : TrajectoryObserver {
  std::vector<std::uint64_t> bits;
  void put(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    bits.push_back(b);
  }
  void final_run(double elevation) override { put(elevation); }
  void row(const TrajectoryRow& r) override {
    for (double x : {r.range_yd_or_m, r.height_in, r.deflection_in, r.velocity_fps, r.time_s,
                     r.vx_fps, r.vy_fps, r.vz_fps, r.horizontal_yd_or_m, r.jump_in})
      put(x);
  }
  void state(const FlightState& s) override {
    for (double x : {s.range_yd_or_m, s.y_ft, s.z_ft, s.t_s, s.vx_fps, s.vy_fps, s.vz_fps})
      put(x);
  }
};

const DragTable& g7() {
  return standard_drag_table(DragFunction::G7);
}

std::vector<std::uint64_t> bits_of(const TrajectoryInputs& in, const DragTable& table = g7()) {
  BitRecorder rec;
  compute_trajectory(in, table, rec);
  return rec.bits;
}

Recorder run(const TrajectoryInputs& in, const DragTable& table = g7()) {
  Recorder rec;
  compute_trajectory(in, table, rec);
  return rec;
}

// A G7 load zeroed at 200 yards, to 800.
TrajectoryInputs load() {
  TrajectoryInputs in;
  in.muzzle_velocity_fps = 2710;
  in.ballistic_coefficient_lb_in2 = 0.243;
  in.match_range_yd_or_m = 200;
  in.max_range_yd_or_m = 800;
  in.print_interval_yd_or_m = 100;
  in.cross_wind_mph = 10;
  return in;
}

TEST(ZeroDay, ConditionsEqualToTheShotsGiveTheShotToTheBit) {
  const TrajectoryInputs plain = load();
  TrajectoryInputs same = plain;
  same.zero = {plain.density_ratio, plain.temperature_f, plain.muzzle_velocity_fps, 0.0};
  EXPECT_EQ(bits_of(same), bits_of(plain));
  const TrajectoryResult a = compute_trajectory(plain, g7());
  const TrajectoryResult b = compute_trajectory(same, g7());
  EXPECT_EQ(b.trial_count, a.trial_count);
  EXPECT_EQ(b.elevation_moa, a.elevation_moa);
}

// Zeroed in cold thin air with slower powder, then shot today: the elevation is the one the
// zero's own day finds, and the shot is today's run fired at it.
TEST(ZeroDay, TheSearchRunsInTheZerosConditionsAndTheShotIsFiredWithItsElevation) {
  const TrajectoryInputs today = load();
  TrajectoryInputs zeroed = today;
  zeroed.zero.density_ratio = 0.82;
  zeroed.zero.temperature_f = 20;
  zeroed.zero.muzzle_velocity_fps = 2650;

  TrajectoryInputs zero_day = today;
  zero_day.density_ratio = 0.82;
  zero_day.temperature_f = 20;
  zero_day.muzzle_velocity_fps = 2650;
  const TrajectoryResult found = compute_trajectory(zero_day, g7());

  TrajectoryInputs fired = today;
  fired.match_range_yd_or_m = 0;
  fired.elevation_moa = found.elevation_moa;

  BitRecorder zeroed_bits, fired_bits;
  const TrajectoryResult result = compute_trajectory(zeroed, g7(), zeroed_bits);
  compute_trajectory(fired, g7(), fired_bits);
  EXPECT_EQ(result.elevation_moa, found.elevation_moa);
  EXPECT_EQ(result.trial_count, found.trial_count);
  EXPECT_TRUE(result.zeroing);
  EXPECT_EQ(zeroed_bits.bits, fired_bits.bits);
  // Denser, warmer air and faster powder today: the shot is high at the zero range.
  const Recorder rows = run(zeroed);
  EXPECT_GT(rows.rows[2].height_in, 0.1);
}

// Without drag the zero on a slope of A is where the parabola from the muzzle crosses the line
// of sight at the match range along it. Found here by bisection on the closed form.
TEST(ZeroDay, AZeroOnASlopeMeetsItsLineOfSightAtTheMatchRange) {
  TrajectoryInputs in;
  in.density_ratio = 0;
  in.match_range_yd_or_m = 300;
  in.max_range_yd_or_m = 400;
  in.zero.look_angle_deg = 25;
  in.print_interval_yd_or_m = 100;
  const double a = 25 * RADIANS_PER_DEGREE;
  const double h = 1.5 / 12;
  const double x0 = h * std::sin(a), y0 = -h * std::cos(a);
  // Across the line of sight at 900 ft along it, for an elevation e (minutes).
  const auto across = [&](double e) {
    const double phi = a + e / MINUTES_PER_RADIAN;
    // The path meets the line's normal through the point 900 ft along it.
    double lo = 0, hi = 2000;
    const auto along = [&](double x) {
      const double dx = x - x0;
      const double vx = 2800 * std::cos(phi);
      const double y = y0 + dx * std::tan(phi) - GRAVITY * dx * dx / (2 * vx * vx);
      return std::pair{x * std::cos(a) + y * std::sin(a), y * std::cos(a) - x * std::sin(a)};
    };
    for (int k = 0; k < 200; ++k) {
      const double mid = (lo + hi) / 2;
      (along(mid).first < 900 ? lo : hi) = mid;
    }
    return along(lo).second;
  };
  double lo = 0, hi = 60;
  for (int k = 0; k < 200; ++k) {
    const double mid = (lo + hi) / 2;
    (across(mid) < 0 ? lo : hi) = mid;
  }
  const TrajectoryResult r = compute_trajectory(in, g7());
  EXPECT_TRUE(r.matched);
  EXPECT_NEAR(r.elevation_moa, lo, 1e-4);
  // Fired level, as the shot is: a rifle zeroed up a slope shoots low on the level.
  const Recorder level = run(in);
  EXPECT_LT(level.rows[3].height_in, -0.1);
}

TEST(Wind, FromAClockOrADirectionInComponents) {
  struct Case {
    double from_deg;
    double range_mph, cross_mph;
  };
  const double half = 10 / std::sqrt(2.0);
  const Case cases[] = {
      {0, -10, 0},    // from the target: a head wind
      {90, 0, -10},   // from the right (3 o'clock): towards negative deflection
      {180, 10, 0},   // from behind: a tail wind
      {270, 0, 10},   // from the left (9 o'clock)
      {-90, 0, 10},   // the same
      {720, -10, 0},  // two turns on
      {45, -half, -half}, {225, half, half},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from_deg);
    const WindZone zone = wind_from(300, 10, c.from_deg, 2);
    EXPECT_EQ(zone.start_yd_or_m, 300);
    EXPECT_NEAR(zone.range_wind_mph, c.range_mph, 1e-12);
    EXPECT_NEAR(zone.cross_wind_mph, c.cross_mph, 1e-12);
    EXPECT_EQ(zone.vertical_wind_mph, 2);
  }
  // The quarters exactly: a wind from 3 o'clock is a cross wind and nothing else.
  EXPECT_EQ(wind_from(0, 10, 90).range_wind_mph, 0);
  EXPECT_FALSE(std::signbit(wind_from(0, 10, 90).range_wind_mph));
  EXPECT_EQ(wind_from(0, 10, 0).cross_wind_mph, 0);
}

TEST(Wind, AZoneFromTheMuzzleIsTheCasesOwnWind) {
  TrajectoryInputs plain = load();
  plain.range_wind_mph = -4;
  plain.cross_wind_mph = 7.5;
  TrajectoryInputs zoned = plain;
  zoned.range_wind_mph = 0;
  zoned.cross_wind_mph = 0;
  zoned.wind_zones[0] = {0, -4, 7.5, 0};
  zoned.wind_zone_count = 1;
  EXPECT_EQ(bits_of(zoned), bits_of(plain));
}

// Still air to 300 yards and a cross wind after: every state before the zone is the still
// run's, to the bit, and the drift starts where the zone does.
TEST(Wind, EachZoneBlowsFromItsStart) {
  TrajectoryInputs still = load();
  still.cross_wind_mph = 0;
  still.match_range_yd_or_m = 0;
  still.elevation_moa = 5;
  TrajectoryInputs zoned = still;
  zoned.wind_zones[0] = {300, 0, 10, 0};
  zoned.wind_zones[1] = {600, 0, -10, 0};
  zoned.wind_zone_count = 2;
  const Recorder a = run(still), b = run(zoned);
  ASSERT_EQ(a.states.size(), b.states.size());
  for (std::size_t k = 0; k < a.states.size(); ++k) {
    if (a.states[k].range_yd_or_m <= 300) {
      EXPECT_EQ(b.states[k].z_ft, 0) << k;
      EXPECT_EQ(b.states[k].vx_fps, a.states[k].vx_fps) << k;
    }
  }
  // The drift grows with the first zone and turns back in the second.
  EXPECT_GT(b.rows[6].deflection_in, b.rows[4].deflection_in);
  EXPECT_GT(b.rows[4].deflection_in, 0);
  EXPECT_LT(b.rows[8].vz_fps, b.rows[6].vz_fps);
}

// The drag pulls the bullet along with the air: up with an up wind as sideways with a cross
// wind of the same speed, to within what gravity's share of the airspeed changes.
TEST(Wind, AVerticalWindMovesTheBulletAsACrossWindOfItsSpeed) {
  TrajectoryInputs still = load();
  still.cross_wind_mph = 0;
  still.match_range_yd_or_m = 0;
  still.elevation_moa = 8;
  TrajectoryInputs up = still, down = still, cross = still;
  up.vertical_wind_mph = 10;
  down.vertical_wind_mph = -10;
  cross.cross_wind_mph = 10;
  const Recorder s = run(still), u = run(up), d = run(down), c = run(cross);
  for (std::size_t k = 2; k < s.rows.size(); ++k) {
    const double drift = c.rows[k].deflection_in;
    EXPECT_NEAR(u.rows[k].height_in - s.rows[k].height_in, drift, 0.01 * drift);
    EXPECT_NEAR(s.rows[k].height_in - d.rows[k].height_in, drift, 0.01 * drift);
  }
}

// The 175 gr .308 bullet of the spin drift's test: SG 2.400309316 at 2600 ft/s (by hand there),
// length 1.24 / 0.308 calibres. The jump: 0.01 SG - 0.0024 L + 0.032 minutes per mph.
TEST(AerodynamicJump, TheFormulaByHandWithItsSignForEachTwistAndWind) {
  const double per_mph = 0.01 * 2.400309316 - 0.0024 * (1.24 / 0.308) + 0.032;
  struct Case {
    double twist, cross_wind;
    double sign;  // of the jump: up positive
  };
  // A right-hand twist in a wind from the right (negative cross wind) jumps up.
  const Case cases[] = {{10, -10, +1}, {10, 10, -1}, {-10, -10, -1}, {-10, 10, +1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.twist);
    SCOPED_TRACE(c.cross_wind);
    TrajectoryInputs in = load();
    in.muzzle_velocity_fps = 2600;
    in.spin = {c.twist, 0.308, 1.24, 175};
    in.cross_wind_mph = c.cross_wind;
    in.aerodynamic_jump = true;
    const double jump = aerodynamic_jump_moa(in);
    EXPECT_NEAR(jump, c.sign * per_mph * 10, 1e-9);
    // In every row's height: the angle over the distance along the line of sight.
    TrajectoryInputs without = in;
    without.aerodynamic_jump = false;
    const Recorder with_jump = run(in), plain = run(without);
    ASSERT_EQ(with_jump.rows.size(), plain.rows.size());
    EXPECT_EQ(with_jump.rows[0].height_in, plain.rows[0].height_in);
    for (std::size_t k = 1; k < plain.rows.size(); ++k) {
      const double inches = plain.rows[k].range_yd_or_m * 36 * std::tan(jump / MOA_PER_RADIAN);
      EXPECT_NEAR(with_jump.rows[k].jump_in, inches, 1e-12);
      EXPECT_NEAR(with_jump.rows[k].height_in, plain.rows[k].height_in + inches, 1e-12);
      EXPECT_EQ(with_jump.rows[k].deflection_in, plain.rows[k].deflection_in);
    }
  }
}

TEST(AerodynamicJump, NoneWithoutItsFlagATwistOrACrossWind) {
  TrajectoryInputs in = load();
  in.spin = {10, 0.308, 1.24, 175};
  EXPECT_EQ(aerodynamic_jump_moa(in), 0);  // the flag is off
  in.aerodynamic_jump = true;
  EXPECT_NE(aerodynamic_jump_moa(in), 0);
  TrajectoryInputs calm = in;
  calm.cross_wind_mph = 0;
  EXPECT_EQ(aerodynamic_jump_moa(calm), 0);
  TrajectoryInputs no_twist = in;
  no_twist.spin = {};
  EXPECT_EQ(aerodynamic_jump_moa(no_twist), 0);
  // The wind at the muzzle is the first zone's when it starts there.
  TrajectoryInputs zoned = in;
  zoned.cross_wind_mph = 0;
  zoned.wind_zones[0] = {0, 0, 10, 0};
  zoned.wind_zone_count = 1;
  EXPECT_EQ(aerodynamic_jump_moa(zoned), aerodynamic_jump_moa(in));
}

// The failure's message as compute_trajectory throws it, and the states handed out before.
struct Failure {
  Error error{ErrorCode{}, Place::none, {}};
  std::vector<FlightState> states;
};

Failure failure_of(const TrajectoryInputs& in, const DragTable& table) {
  Failure f;
  Recorder rec;
  try {
    compute_trajectory(in, table, rec);
    ADD_FAILURE() << "the case ran";
  } catch (const Error& error) {
    f.error = error;
  }
  f.states = rec.states;
  return f;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each in plain words: what happened, at the range of the last state that could be computed,
// and what to change; the number and place are the arithmetic's, as they always were.
TEST(Failures, AFailureInFlightSaysWhatHappenedWhereAndWhatToChange) {
  // 100 ft/s on a level bore: the bullet falls thousands of feet while it slows to nothing.
  TrajectoryInputs slow = start_up_case();
  slow.muzzle_velocity_fps = 100;
  slow.match_range_yd_or_m = 0;
  slow.max_range_yd_or_m = 1000;
  const Failure fell = failure_of(slow, standard_drag_table(DragFunction::G1));
  EXPECT_EQ(fell.error.code, ErrorCode::overflow);
  EXPECT_EQ(fell.error.place, Place::corrector);
  ASSERT_FALSE(fell.states.empty());
  const FlightState& last = fell.states.back();
  const std::string at = std::to_string(static_cast<int>(std::lround(last.range_yd_or_m)));
  const std::string& words = fell.error.detail;
  EXPECT_TRUE(has(words, "overflow: ")) << words;
  EXPECT_TRUE(has(words, "the bullet fell " +
                             std::to_string(static_cast<int>(std::lround(-last.y_ft))) +
                             " feet below the line of sight by " + at + " yards"))
      << words;
  EXPECT_TRUE(has(words, "it would have hit the ground")) << words;
  EXPECT_TRUE(has(words, "End the table nearer")) << words;

  // Steeply down a slope with a draggy bullet: it slows to its falling speed near the line of
  // sight and stops going downrange.
  TrajectoryInputs steep = slow;
  steep.look_angle_deg = -85;
  steep.muzzle_velocity_fps = 3000;
  steep.ballistic_coefficient_lb_in2 = 0.02;
  steep.max_range_yd_or_m = 3000;
  const Failure stopped = failure_of(steep, standard_drag_table(DragFunction::G1));
  const std::string stop_at =
      std::to_string(static_cast<int>(std::lround(stopped.states.back().range_yd_or_m)));
  EXPECT_TRUE(has(stopped.error.detail, "the bullet stopped going downrange at " + stop_at +
                                            " yards (0.1 ft/s downrange, "))
      << stopped.error.detail;
  EXPECT_TRUE(has(stopped.error.detail,
                  "Give it more velocity or a higher ballistic "
                  "coefficient, or end the table before " +
                      stop_at + " yards."))
      << stopped.error.detail;

  // A table from Mach 1 up, whose drag grows steeply below it: the bullet brakes hard once it
  // is slower than the table reaches.
  const DragTable steep_below = DragTable::from_pairs(std::vector<DragPair>{{1, 50}, {1.01, 0.3}});
  TrajectoryInputs edge = slow;
  edge.muzzle_velocity_fps = 1120;
  const Failure below = failure_of(edge, steep_below);
  EXPECT_TRUE(has(below.error.detail,
                  "the bullet fell below the drag table's lowest Mach number "
                  "(1) at "))
      << below.error.detail;
  EXPECT_TRUE(has(below.error.detail, "use a drag table that reaches lower Mach numbers"))
      << below.error.detail;
}

TEST(Failures, AMatchSearchThatFindsNoElevationSaysSo) {
  TrajectoryInputs slow = start_up_case();
  slow.muzzle_velocity_fps = 100;
  slow.max_range_yd_or_m = 1000;
  const Failure none = failure_of(slow, standard_drag_table(DragFunction::G1));
  EXPECT_EQ(none.error.code, ErrorCode::illegal_argument);
  EXPECT_EQ(none.error.place, Place::secant);
  EXPECT_TRUE(has(none.error.detail,
                  "no elevation brings the bullet to the match point at 200 "
                  "yards. Bring the match range nearer"))
      << none.error.detail;
}

// The dialogue computes what was typed and keeps its own lines: no words are added there.
TEST(Failures, TheDialoguesPathKeepsItsOwnMessage) {
  TrajectoryInputs slow = start_up_case();
  slow.muzzle_velocity_fps = 100;
  slow.match_range_yd_or_m = 0;
  slow.max_range_yd_or_m = 1000;
  Recorder rec;
  try {
    detail::compute_unchecked(slow, standard_drag_table(DragFunction::G1), rec);
    ADD_FAILURE() << "the case ran";
  } catch (const Error& error) {
    EXPECT_EQ(error.detail, "overflow: a result too large or not a number");
  }
}

}  // namespace

}  // namespace kv
