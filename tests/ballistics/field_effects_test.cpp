// The shot beyond a level line in still air: look angle, cant, the earth's rotation, the drift
// of a spinning bullet and the powder temperature. Expected values come from the drag-free
// flight worked out in closed form, from the formulas by hand, or from the level run.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

#include "ballistics/sight_view.hpp"
#include "ballistics/trajectory_internal.hpp"
#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"
#include "kovalt/trajectory.hpp"

namespace kv {

namespace {

using detail::SightView;

struct Recorder : TrajectoryObserver {
  std::vector<TrajectoryRow> rows;
  std::vector<FlightState> states;
  void row(const TrajectoryRow& r) override { rows.push_back(r); }
  void state(const FlightState& s) override { states.push_back(s); }
};

DragTable make_table(std::initializer_list<DragPair> pairs) {
  return DragTable::from_pairs(std::vector<DragPair>(pairs));
}

const DragTable SMALL_TABLE = make_table({{0, 0.2}, {1, 0.4}, {2, 0.3}, {10, 0.3}});

// 2800 ft/s at a fixed elevation, no drag (density ratio 0), no search, no wind.
TrajectoryInputs drag_free(double elevation) {
  TrajectoryInputs in;
  in.density_ratio = 0;
  in.elevation_moa = elevation;
  in.print_interval_yd_or_m = 100;
  in.max_range_yd_or_m = 1000;
  return in;
}

Recorder run(const TrajectoryInputs& in, const DragTable& table = SMALL_TABLE) {
  Recorder rec;
  compute_trajectory(in, table, rec);
  return rec;
}

// Without drag the bullet flies a parabola: from the muzzle at (x0, y0) (feet from the sight,
// level and up) at angle phi above level, its height at level distance x.
double parabola(double x, double x0, double y0, double phi, double v) {
  const double dx = x - x0;
  const double vx = v * std::cos(phi);
  return y0 + dx * std::tan(phi) - GRAVITY * dx * dx / (2 * vx * vx);
}

TEST(LookAngle, DragFreeRowsLieOnTheParabolaSeenAcrossTheLineOfSight) {
  for (double look : {30.0, -30.0, 60.0, -5.5}) {
    SCOPED_TRACE(look);
    TrajectoryInputs in = drag_free(4);
    in.look_angle_deg = look;
    const Recorder rec = run(in);
    const double a = look * RADIANS_PER_DEGREE;
    const double h = 1.5 / 12;
    const double x0 = h * std::sin(a), y0 = -h * std::cos(a);
    const double phi = a + 4 / MINUTES_PER_RADIAN;
    ASSERT_EQ(rec.rows.size(), 11u);
    EXPECT_DOUBLE_EQ(rec.rows[0].height_in, -1.5);
    EXPECT_EQ(rec.rows[0].range_yd_or_m, 0);
    EXPECT_FALSE(std::signbit(rec.rows[0].deflection_in));  // shown as 0, not -0
    // A row lies on the chord between the two steps around it: off the parabola by at most
    // its curvature g / vx^2 times an eighth of the square of a step (about 3 ft), 5e-6 ft.
    for (std::size_t k = 1; k < rec.rows.size(); ++k) {
      const TrajectoryRow& row = rec.rows[k];
      const double x = row.horizontal_yd_or_m * 3;
      const double y = parabola(x, x0, y0, phi, 2800);
      EXPECT_EQ(row.range_yd_or_m, 100.0 * k);  // at the print distance, along the line of sight
      EXPECT_NEAR(row.range_yd_or_m, (x * std::cos(a) + y * std::sin(a)) / 3, 5e-6);
      EXPECT_NEAR(row.height_in, (y * std::cos(a) - x * std::sin(a)) * 12, 6e-5);
      EXPECT_NEAR(row.air_height_ft, y, 5e-6);
    }
  }
}

// Along a slope the steps fall anywhere: each row is the state at its print distance, every
// value a straight line between the two states around it.
TEST(LookAngle, RowsFallAtEachPrintDistanceBetweenTheStatesAroundIt) {
  TrajectoryInputs in = start_up_case();
  in.look_angle_deg = 20;
  in.print_interval_yd_or_m = 25;
  const Recorder rec = run(in);
  const SightView view(in);
  std::size_t row = 1;
  for (std::size_t i = 1; i < rec.states.size(); ++i) {
    const double d0 = view.distance(rec.states[i - 1]), d1 = view.distance(rec.states[i]);
    const double at = 25.0 * static_cast<double>(row);
    if (!(d1 >= at)) continue;
    ASSERT_LT(d0, at);
    ASSERT_LT(row, rec.rows.size());
    const double u = (at - d0) / (d1 - d0);
    const TrajectoryRow& r = rec.rows[row];
    const TrajectoryRow a = view.row(rec.states[i - 1]), b = view.row(rec.states[i]);
    EXPECT_EQ(r.range_yd_or_m, at);
    EXPECT_NEAR(r.time_s, a.time_s + u * (b.time_s - a.time_s), 1e-15);
    EXPECT_NEAR(r.height_in, a.height_in + u * (b.height_in - a.height_in), 1e-9);
    EXPECT_NEAR(r.deflection_in, a.deflection_in + u * (b.deflection_in - a.deflection_in), 1e-9);
    EXPECT_NEAR(r.vy_fps, a.vy_fps + u * (b.vy_fps - a.vy_fps), 1e-9);
    EXPECT_GT(r.time_s, a.time_s);  // between the two, never beyond either
    EXPECT_LE(r.time_s, b.time_s);
    ++row;
  }
  EXPECT_EQ(row, rec.rows.size());
  EXPECT_EQ(rec.rows.back().range_yd_or_m, 500);
  EXPECT_GE(view.distance(rec.states.back()), 500);
  EXPECT_LT(view.distance(rec.states[rec.states.size() - 2]), 500);
}

// An interval shorter than a step has no two states around each row to take it between: the
// rows are the steps, as on a level shot.
TEST(LookAngle, AnIntervalShorterThanAStepGivesARowAtEveryStep) {
  TrajectoryInputs in = start_up_case();
  in.look_angle_deg = -25;
  in.print_interval_yd_or_m = 0.5;
  in.max_range_yd_or_m = 40;
  const Recorder rec = run(in);
  ASSERT_EQ(rec.rows.size(), rec.states.size());  // the muzzle row and one per step
  for (std::size_t k = 1; k < rec.rows.size(); ++k)
    EXPECT_EQ(rec.rows[k].time_s, rec.states[k].t_s);
}

TEST(LookAngle, ZeroedOnALevelLineThenFiredUpOrDownStrikesHigh) {
  TrajectoryInputs level;
  level.match_range_yd_or_m = 200;
  const TrajectoryResult flat = compute_trajectory(level, SMALL_TABLE);
  const Recorder flat_rows = run(level);
  for (double look : {30.0, -30.0}) {
    SCOPED_TRACE(look);
    TrajectoryInputs in = level;
    in.look_angle_deg = look;
    Recorder rec;
    const TrajectoryResult r = compute_trajectory(in, SMALL_TABLE, rec);
    // The same trials, so the same elevation to the bit.
    EXPECT_EQ(r.elevation_moa, flat.elevation_moa);
    EXPECT_EQ(r.trial_count, flat.trial_count);
    ASSERT_EQ(rec.rows.size(), flat_rows.rows.size());
    // Gravity pulls across the line of sight by cos(A) of its level pull: the bullet rises
    // above the level shot's path, more the farther it goes.
    double gain_before = 0;
    for (std::size_t k = 2; k < rec.rows.size(); ++k) {
      const double gain = rec.rows[k].height_in - flat_rows.rows[k].height_in;
      EXPECT_GT(gain, gain_before);
      gain_before = gain;
    }
    EXPECT_GT(gain_before, 5);  // inches at 500 yards
  }
}

TEST(Cant, DragFreeElevationSplitsIntoUpAndSideways) {
  for (double cant : {10.0, -10.0, 90.0}) {
    SCOPED_TRACE(cant);
    TrajectoryInputs in = drag_free(20);
    in.cant_deg = cant;
    const Recorder rec = run(in);
    const double c = cant * RADIANS_PER_DEGREE;
    const double theta = 20 / MINUTES_PER_RADIAN;
    const double h = 1.5 / 12;
    const double vx = 2800 * std::cos(theta);
    const double vy = 2800 * std::sin(theta) * std::cos(c);
    const double vz = 2800 * std::sin(theta) * std::sin(c);
    EXPECT_NEAR(rec.rows[0].height_in, -1.5 * std::cos(c), 1e-12);
    EXPECT_NEAR(rec.rows[0].deflection_in, -1.5 * std::sin(c), 1e-12);
    for (std::size_t k = 1; k < rec.rows.size(); ++k) {
      const double x = rec.rows[k].range_yd_or_m * 3;
      EXPECT_EQ(rec.rows[k].range_yd_or_m, 100.0 * k);  // level: whole yards
      const double y = -h * std::cos(c) + x * vy / vx - GRAVITY * x * x / (2 * vx * vx);
      const double z = -h * std::sin(c) + x * vz / vx;
      EXPECT_NEAR(rec.rows[k].height_in, y * 12, 1e-7);
      EXPECT_NEAR(rec.rows[k].deflection_in, z * 12, 1e-7);
    }
  }
}

TEST(Cant, ZeroedUprightThenCantedRightHitsRightAndLow) {
  TrajectoryInputs in;
  in.match_range_yd_or_m = 200;
  const TrajectoryResult zero = compute_trajectory(in, SMALL_TABLE);
  const Recorder upright = run(in);
  in.cant_deg = 15;
  EXPECT_EQ(compute_trajectory(in, SMALL_TABLE).elevation_moa, zero.elevation_moa);
  const Recorder canted = run(in);
  const TrajectoryRow& a = upright.rows.back();
  const TrajectoryRow& b = canted.rows.back();
  EXPECT_GT(b.deflection_in, a.deflection_in + 1);
  EXPECT_LT(b.height_in, a.height_in - 0.5);
}

// The flat-fire estimates of the Coriolis drift: with the downrange distance x = v t and no
// drag, 2 Omega sin(latitude) times the integral of x over time is Omega sin(lat) v t^2
// sideways, and Omega cos(lat) sin(azimuth) v t^2 up.
TEST(Coriolis, DragFreeDriftMatchesTheFlatFireEstimate) {
  struct Case {
    double latitude, azimuth;
    int right_sign, up_sign;  // of the drift: +1, -1, or 0 for none to speak of
  };
  const Case cases[] = {
      {45, 0, +1, 0},    {-45, 0, -1, 0}, {45, 90, +1, +1},
      {45, 270, +1, -1}, {0, 90, 0, +1},  {-60, -90, -1, -1},
  };
  const TrajectoryInputs plain = drag_free(3);
  const Recorder still = run(plain);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latitude);
    SCOPED_TRACE(c.azimuth);
    TrajectoryInputs in = plain;
    in.coriolis = true;
    in.latitude_deg = c.latitude;
    in.azimuth_deg = c.azimuth;
    const Recorder turning = run(in);
    ASSERT_EQ(turning.rows.size(), still.rows.size());
    for (std::size_t k = 3; k < still.rows.size(); k += 3) {
      const double t = still.rows[k].time_s;
      const double vt2 = EARTH_ROTATION * 2800 * std::cos(3 / MINUTES_PER_RADIAN) * t * t * 12;
      const double right = vt2 * std::sin(c.latitude * RADIANS_PER_DEGREE);
      const double up = vt2 * std::cos(c.latitude * RADIANS_PER_DEGREE) *
                        std::sin(c.azimuth * RADIANS_PER_DEGREE);
      const double dz = turning.rows[k].deflection_in - still.rows[k].deflection_in;
      const double dy = turning.rows[k].height_in - still.rows[k].height_in;
      if (c.right_sign != 0) {
        EXPECT_EQ(dz > 0, c.right_sign > 0);
        EXPECT_NEAR(dz, right, std::fabs(right) * 0.02);
      } else {
        EXPECT_LT(std::fabs(dz), 0.01);
      }
      if (c.up_sign != 0) {
        EXPECT_EQ(dy > 0, c.up_sign > 0);
        EXPECT_NEAR(dy, up, std::fabs(up) * 0.02);
      } else {
        EXPECT_LT(std::fabs(dy), 0.01);
      }
    }
  }
}

// A .308 bullet of 175 grains, 1.24 in long, in a 1:10 twist, at 2600 ft/s. By hand:
// n = 10 / 0.308, l = 1.24 / 0.308, 30 * 175 / (n^2 0.308^3 l (1 + l^2)) = 2.460341762,
// times (2600 / 2800)^(1/3) = 2.400309316.
TrajectoryInputs spinning(double twist) {
  TrajectoryInputs in;
  in.match_range_yd_or_m = 200;
  in.muzzle_velocity_fps = 2600;
  in.spin = {twist, 0.308, 1.24, 175};
  return in;
}

TEST(SpinDrift, MillerStabilityWithItsVelocityAndAirCorrections) {
  EXPECT_NEAR(stability_factor(spinning(10)), 2.400309316, 1e-8);
  EXPECT_NEAR(stability_factor(spinning(-10)), 2.400309316, 1e-8);
  TrajectoryInputs thin = spinning(10);
  thin.density_ratio = 0.9;  // thinner air: more stable
  EXPECT_NEAR(stability_factor(thin), 2.400309316 / 0.9, 1e-8);
  EXPECT_EQ(stability_factor(spinning(0)), 0);
}

TEST(SpinDrift, DriftFormulaAndSigns) {
  // 1.25 (SG + 1.2) t^1.83: at t = 1 s and SG 2.4 that is 4.5 in; at 0.5 s 4.5 / 2^1.83.
  EXPECT_NEAR(spin_drift(2.4, 10, 1.0), 4.5, 1e-12);
  EXPECT_NEAR(spin_drift(2.4, 10, 0.5), 4.5 / std::pow(2.0, 1.83), 1e-12);
  EXPECT_NEAR(spin_drift(2.4, -10, 0.5), -4.5 / std::pow(2.0, 1.83), 1e-12);
  EXPECT_EQ(spin_drift(2.4, 0, 1.0), 0);
}

TEST(SpinDrift, RowsCarryItInTheirDeflectionAndTheFlightIsUnchanged) {
  const Recorder plain = run(spinning(0));
  for (double twist : {10.0, -10.0}) {
    SCOPED_TRACE(twist);
    Recorder rec;
    const TrajectoryResult r = compute_trajectory(spinning(twist), SMALL_TABLE, rec);
    EXPECT_NEAR(r.stability_factor, 2.400309316, 1e-8);
    ASSERT_EQ(rec.rows.size(), plain.rows.size());
    EXPECT_EQ(rec.rows[0].spin_drift_in, 0);
    for (std::size_t k = 1; k < rec.rows.size(); ++k) {
      const TrajectoryRow& row = rec.rows[k];
      EXPECT_EQ(row.time_s, plain.rows[k].time_s);
      EXPECT_EQ(row.height_in, plain.rows[k].height_in);
      const double drift = 1.25 * (2.400309316 + 1.2) * std::pow(row.time_s, 1.83);
      EXPECT_NEAR(row.spin_drift_in, twist > 0 ? drift : -drift, 1e-7);
      EXPECT_NEAR(row.deflection_in, plain.rows[k].deflection_in + row.spin_drift_in, 1e-12);
    }
    EXPECT_EQ(rec.rows.back().spin_drift_in > 0, twist > 0);
  }
}

// Miller's rule divides by the diameter, the length and the density ratio. The library's check
// refuses a twist without a bullet's size before the run; the rule itself stops on the division.
TEST(SpinDrift, ABulletWithoutSizeCannotSpin) {
  const auto code_and_place = [](const auto& compute) {
    try {
      compute();
    } catch (const Error& e) {
      return std::pair{e.code, e.place};
    }
    ADD_FAILURE() << "no error";
    return std::pair{ErrorCode{}, Place::none};
  };
  for (const SpinInputs spin : {SpinInputs{10, 0, 1.24, 175}, SpinInputs{10, 0.308, 0, 175}}) {
    TrajectoryInputs in = spinning(10);
    in.spin = spin;
    EXPECT_EQ(code_and_place([&] { stability_factor(in); }),
              std::pair(ErrorCode::division_by_zero, Place::spin));
    EXPECT_EQ(code_and_place([&] { compute_trajectory(in, SMALL_TABLE); }),
              std::pair(ErrorCode::illegal_argument, Place::case_inputs));
  }
  TrajectoryInputs airless = spinning(10);
  airless.density_ratio = 0;  // no air: the correction divides by it
  EXPECT_EQ(code_and_place([&] { compute_trajectory(airless, SMALL_TABLE); }),
            std::pair(ErrorCode::division_by_zero, Place::spin));
}

TEST(PowderTemperature, VelocityMovesWithThePowder) {
  EXPECT_EQ(velocity_at_powder_temperature(2800, 1.5, 100, 59), 2861.5);
  EXPECT_EQ(velocity_at_powder_temperature(2800, 1.5, 19, 59), 2740);
  EXPECT_EQ(velocity_at_powder_temperature(2800, 0, 100, 59), 2800);
}

// Every number of a run as bits, in the order handed out.
struct BitRecorder : TrajectoryObserver {
  std::vector<std::uint64_t> bits;
  void put(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    bits.push_back(b);
  }
  void final_run(double elevation) override { put(elevation); }
  void row(const TrajectoryRow& r) override {
    for (double x :
         {r.range_yd_or_m, r.height_in, r.deflection_in, r.velocity_fps, r.time_s, r.vx_fps,
          r.vy_fps, r.vz_fps, r.horizontal_yd_or_m, r.spin_drift_in, r.air_height_ft})
      put(x);
  }
  void state(const FlightState& s) override {
    for (double x : {s.range_yd_or_m, s.y_ft, s.z_ft, s.t_s, s.vx_fps, s.vy_fps, s.vz_fps})
      put(x);
  }
};

// With every effect at 0 the field shot's path does the level shot's arithmetic: a cosine of 1,
// sines and rotation terms of 0. So whichever path a level case takes, its bits are the same.
TEST(FieldShot, ItsPathGivesALevelCaseTheLevelBits) {
  std::mt19937_64 random(20261223);
  auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  const DragTable table = make_table({{0, 0.25}, {0.8, 0.27}, {1.0, 0.4}, {1.5, 0.36}, {5, 0.2}});
  int errors = 0;
  for (int n = 0; n < 400; ++n) {
    TrajectoryInputs in = start_up_case();
    in.unit = n % 3 == 0 ? RangeUnit::meters : RangeUnit::yards;
    in.atmosphere = n % 2 == 0 ? StandardAtmosphere::icao : StandardAtmosphere::army_standard_metro;
    in.muzzle_velocity_fps = uniform(800, 4000);
    in.ballistic_coefficient_lb_in2 = uniform(0.1, 1.0);
    in.sight_height_in = uniform(0, 3);
    in.elevation_moa = uniform(-5, 60);
    in.density_ratio = uniform(0.7, 1.2);
    in.temperature_f = uniform(-30, 110);
    in.print_interval_yd_or_m = n % 4 == 0 ? uniform(0.5, 20) : 50;
    in.max_range_yd_or_m = uniform(50, 1500);
    in.range_wind_mph = uniform(-20, 20);
    in.cross_wind_mph = uniform(-25, 25);
    in.match_range_yd_or_m = n % 3 == 1 ? 0 : uniform(25, 600);
    in.match_height_in = uniform(-10, 10);
    BitRecorder level, field;
    int failures = 0;
    // The elevation found, as bits, or nothing when the run fails.
    auto run_on = [&](bool field_path, BitRecorder& recorder) -> std::uint64_t {
      try {
        const TrajectoryResult r = detail::compute_trajectory_in(
            in, coefficients_of(in.atmosphere), table, recorder, {.field_path = field_path});
        std::uint64_t bits;
        std::memcpy(&bits, &r.elevation_moa, sizeof bits);
        return bits;
      } catch (const Error&) {
        ++failures;
        return 0;
      }
    };
    const std::uint64_t level_result = run_on(false, level);
    const std::uint64_t field_result = run_on(true, field);
    errors += failures;
    ASSERT_NE(failures, 1) << "case " << n << ": only one path failed";
    ASSERT_EQ(level.bits, field.bits) << "case " << n;
    ASSERT_EQ(level_result, field_result) << "case " << n;
  }
  EXPECT_LT(errors, 40);  // most cases run to their end
}

// The library's check refuses it before the run (232); the unchecked path stops at the start
// of its field shot (220).
TEST(FieldShot, ALookAngleOfNinetyDegreesOrMoreIsRefused) {
  for (double look : {90.0, -90.0, 135.0, std::nan("")}) {
    TrajectoryInputs in = start_up_case();
    in.look_angle_deg = look;
    for (const bool checked : {true, false}) {
      try {
        Recorder rec;
        if (checked) {
          compute_trajectory(in, SMALL_TABLE, rec);
        } else {
          detail::compute_unchecked(in, SMALL_TABLE, rec);
        }
        ADD_FAILURE() << look;
      } catch (const Error& e) {
        EXPECT_EQ(e.code, ErrorCode::illegal_argument);
        EXPECT_EQ(e.place, checked ? Place::case_inputs : Place::case_values);
      }
    }
  }
}

}  // namespace

}  // namespace kv
