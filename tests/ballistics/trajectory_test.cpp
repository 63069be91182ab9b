#include "kovalt/trajectory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ballistics/trajectory_internal.hpp"
#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"

namespace kv {

namespace {

// Keeps everything the final run hands out.
struct Recorder : TrajectoryObserver {
  int final_runs = 0;
  double elevation = -1;
  std::vector<TrajectoryRow> rows;
  std::vector<FlightState> states;  // the muzzle first

  void final_run(double e) override {
    ++final_runs;
    elevation = e;
  }
  void row(const TrajectoryRow& r) override { rows.push_back(r); }
  void state(const FlightState& s) override { states.push_back(s); }

  const FlightState& muzzle() const { return states.at(0); }
  // The state after the step that reached `range` (ranges are whole numbers from 1).
  const FlightState& at(int range) const { return states.at(static_cast<std::size_t>(range)); }
  std::size_t steps() const { return states.empty() ? 0 : states.size() - 1; }
};

DragTable make_table(std::initializer_list<DragPair> pairs) {
  return DragTable::from_pairs(std::vector<DragPair>(pairs));
}

const DragTable SMALL_TABLE = make_table({{0, 0.2}, {1, 0.4}, {2, 0.3}, {10, 0.3}});

// An atmosphere without lapse, so that no height can overflow the density or temperature.
constexpr AtmosphereCoefficients UNIFORM_AIR{0, 0, 0, 0, -0.0002048757, 49.19};

// Yards, 2800 ft/s, sight 1.5 in, no drag (density ratio 0), no matching, 10 mph cross wind.
TrajectoryInputs drag_free_case() {
  TrajectoryInputs in;
  in.density_ratio = 0;
  in.cross_wind_mph = 10;
  return in;
}

// Height after `feet` of drag-free flight at `elevation` minutes, muzzle 1.5 in below sight.
double parabola(double feet, double elevation) {
  const double theta = elevation / MINUTES_PER_RADIAN;
  const double vx = 2800 * std::cos(theta);
  return -0.125 + feet * std::tan(theta) - GRAVITY * feet * feet / (2 * vx * vx);
}

TrajectoryResult run(const TrajectoryInputs& in, const DragTable& table, Recorder& recorder,
                     const AtmosphereCoefficients* air = nullptr) {
  return detail::compute_trajectory_in(in, air != nullptr ? *air : coefficients_of(in.atmosphere),
                                       table, recorder);
}

Error stop_of(const TrajectoryInputs& in, const DragTable& table, Recorder& recorder,
              const AtmosphereCoefficients* air) {
  try {
    run(in, table, recorder, air);
  } catch (const Error& stop) {
    return stop;
  }
  ADD_FAILURE() << "the case ran to its end";
  return Error{ErrorCode{}, Place::none, {}};
}

TEST(DragFreeRun, FollowsTheParabolaExactly) {
  const TrajectoryInputs in = drag_free_case();
  Recorder sink;
  const TrajectoryResult result = run(in, SMALL_TABLE, sink);

  EXPECT_FALSE(result.zeroing);
  EXPECT_EQ(result.trial_count, 0);
  EXPECT_EQ(result.elevation_moa, 0);
  EXPECT_EQ(sink.final_runs, 1);
  EXPECT_EQ(sink.muzzle().range_yd_or_m, 0);
  EXPECT_EQ(sink.muzzle().y_ft, -0.125);
  EXPECT_EQ(sink.muzzle().vx_fps, 2800);
  EXPECT_EQ(sink.muzzle().vy_fps, 0);
  ASSERT_EQ(sink.steps(), 500u);
  EXPECT_EQ(result.last.range_yd_or_m, 500);
  EXPECT_EQ(result.last.y_ft, sink.at(500).y_ft);

  const FlightState& s100 = sink.at(100);
  EXPECT_EQ(s100.range_yd_or_m, 100);
  EXPECT_NEAR(s100.y_ft, -0.3096725, 5e-8);
  EXPECT_NEAR(s100.y_ft, parabola(300, 0), 1e-12 * 0.31);
  EXPECT_NEAR(s100.t_s, 300.0 / 2800, 1e-12 * 0.11);
  EXPECT_NEAR(s100.vy_fps, -3.447220, 5e-7);
  EXPECT_NEAR(s100.vy_fps, -GRAVITY * 300 / 2800, 1e-12 * 3.45);
  EXPECT_EQ(s100.slope_vy_per_ft, -GRAVITY / 2800);

  const FlightState& s500 = sink.at(500);
  EXPECT_EQ(s500.range_yd_or_m, 500);
  EXPECT_NEAR(s500.y_ft, -4.741812, 5e-7);
  EXPECT_NEAR(s500.t_s, 0.5357143, 5e-8);
  for (const FlightState& s : sink.states) {
    ASSERT_EQ(s.vx_fps, 2800) << "at range " << s.range_yd_or_m;
    ASSERT_EQ(s.vz_fps, 0) << "at range " << s.range_yd_or_m;
    ASSERT_EQ(s.z_ft, 0) << "at range " << s.range_yd_or_m;
  }
}

TEST(DragFreeRun, MetersStepThreePointTwoEightFeet) {
  TrajectoryInputs in = drag_free_case();
  in.unit = RangeUnit::meters;
  Recorder sink;
  run(in, SMALL_TABLE, sink);

  const double feet = 100 * 3.280839895013123;
  const FlightState& s = sink.at(100);
  EXPECT_EQ(s.range_yd_or_m, 100);
  EXPECT_NEAR(s.t_s, feet / 2800, 1e-12 * 0.12);
  EXPECT_NEAR(s.y_ft, parabola(feet, 0), 1e-12 * 0.35);
}

TEST(RunEnd, LastStepIsTheFirstAtOrBeyondTheEndRange) {
  struct Case {
    double max_range;
    double last_range;
  };
  for (const Case c : {Case{500, 500}, Case{100.5, 101}, Case{0, 1}, Case{-5, 1}}) {
    TrajectoryInputs in = drag_free_case();
    in.max_range_yd_or_m = c.max_range;
    Recorder sink;
    run(in, SMALL_TABLE, sink);
    ASSERT_FALSE(sink.states.empty());
    EXPECT_EQ(sink.states.back().range_yd_or_m, c.last_range) << "max_range " << c.max_range;
    EXPECT_EQ(sink.steps(), static_cast<size_t>(c.last_range));
  }
}

TEST(MatchSearch, SecantMeetsTheMatchPointAtTheThirdTrial) {
  TrajectoryInputs in = drag_free_case();
  in.match_range_yd_or_m = 200;
  in.match_height_in = 0;
  const TrajectoryInputs given = in;
  Recorder sink;
  const TrajectoryResult search = run(in, SMALL_TABLE, sink);

  EXPECT_TRUE(search.zeroing);
  EXPECT_TRUE(search.matched);
  ASSERT_EQ(search.trial_count, 2);
  EXPECT_EQ(search.trials[0].elevation_moa, 0);
  EXPECT_EQ(search.trials[1].elevation_moa, 2.0);
  EXPECT_NEAR(search.trials[0].height_ft, parabola(600, 0), 1e-12);
  EXPECT_NEAR(search.trials[1].height_ft, parabola(600, 2), 1e-12);
  EXPECT_EQ(in, given);  // the search never writes the elevation it found into the inputs

  // The drag-free root: tan(theta) solves K u^2 - 600 u + (0.125 + K) = 0.
  const double k = GRAVITY * 600 * 600 / (2 * 2800.0 * 2800.0);
  const double u = (600 - std::sqrt(600 * 600 - 4 * k * (0.125 + k))) / (2 * k);
  EXPECT_NEAR(search.elevation_moa, 4.949, 5e-4);
  EXPECT_NEAR(search.elevation_moa, std::atan(u) * MINUTES_PER_RADIAN, 1e-4);

  // Only the final run reaches the observer, from the muzzle, to max_range.
  EXPECT_EQ(sink.final_runs, 1);
  EXPECT_EQ(sink.elevation, search.elevation_moa);
  EXPECT_EQ(sink.muzzle().vy_fps, std::sin(search.elevation_moa / MINUTES_PER_RADIAN) * 2800);
  ASSERT_EQ(sink.steps(), 500u);
  EXPECT_NEAR(sink.at(200).y_ft, 0, 1e-5);
}

TEST(MatchSearch, RecordsNoTrialWhenOffOrMetAtOnce) {
  // Off: match range 0, whatever the match height.
  TrajectoryInputs off = drag_free_case();
  off.match_height_in = 100;
  Recorder off_sink;
  const TrajectoryResult off_result = run(off, SMALL_TABLE, off_sink);
  EXPECT_EQ(off_result.trial_count, 0);
  EXPECT_FALSE(off_result.zeroing);
  EXPECT_EQ(off_result.elevation_moa, 0);

  // Met by the entered elevation: no trial recorded, the elevation kept.
  TrajectoryInputs met = drag_free_case();
  met.elevation_moa = 3;
  met.match_range_yd_or_m = 200;
  met.match_height_in = parabola(600, 3) * 12;
  Recorder met_sink;
  const TrajectoryResult met_result = run(met, SMALL_TABLE, met_sink);
  EXPECT_EQ(met_result.trial_count, 0);
  EXPECT_TRUE(met_result.matched);
  EXPECT_EQ(met_result.elevation_moa, 3);
  EXPECT_EQ(met_sink.final_runs, 1);
  EXPECT_EQ(met_sink.muzzle().vy_fps, std::sin(3 / MINUTES_PER_RADIAN) * 2800);
}

TEST(MatchSearch, ComparesTheHeightAtTheFirstWholeRangeBeyondAFractionalMatchRange) {
  TrajectoryInputs in = drag_free_case();
  in.match_range_yd_or_m = 150.5;
  in.match_height_in = 0;
  Recorder sink;
  const TrajectoryResult search = run(in, SMALL_TABLE, sink);
  ASSERT_GE(search.trial_count, 1);
  EXPECT_NEAR(search.trials[0].height_ft, parabola(151 * 3, 0), 1e-12);
}

TEST(MatchSearch, StopsAfterTwentyTrialsWithTheTwentiethElevation) {
  // At 100 ft/s no elevation lifts the bullet above about -424 ft at 200 yards.
  TrajectoryInputs in = drag_free_case();
  in.muzzle_velocity_fps = 100;
  in.match_range_yd_or_m = 200;
  in.match_height_in = 0;
  Recorder sink;
  const TrajectoryResult search = run(in, SMALL_TABLE, sink, &UNIFORM_AIR);

  ASSERT_EQ(search.trial_count, MAX_MATCH_TRIALS);
  EXPECT_FALSE(search.matched);
  for (const MatchTrial& trial : search.recorded_trials())
    EXPECT_LT(trial.height_ft, -423) << trial.elevation_moa;
  EXPECT_EQ(search.elevation_moa, search.trials[MAX_MATCH_TRIALS - 1].elevation_moa);
  EXPECT_EQ(sink.final_runs, 1);
  EXPECT_EQ(sink.muzzle().vy_fps, std::sin(search.elevation_moa / MINUTES_PER_RADIAN) * 100);
}

TEST(Wind, CrossWindDriftsOutwardAndTailWindKeepsSpeed) {
  TrajectoryInputs in;
  in.cross_wind_mph = 10;
  Recorder sink;
  run(in, SMALL_TABLE, sink);
  double last_z = 0;
  for (std::size_t k = 1; k < sink.states.size(); ++k) {
    const FlightState& s = sink.states[k];
    ASSERT_GT(s.z_ft, last_z) << "at range " << s.range_yd_or_m;
    ASSERT_GT(s.vz_fps, 0) << "at range " << s.range_yd_or_m;
    last_z = s.z_ft;
  }

  TrajectoryInputs tail = in;
  tail.range_wind_mph = 10;
  Recorder tail_sink;
  run(tail, SMALL_TABLE, tail_sink);
  EXPECT_GT(tail_sink.at(500).vx_fps, sink.at(500).vx_fps);
}

// The default shot through the shipped G1 table. The figures come from a separate solution of
// the same equations of motion in time, by a fourth-order method with a 10 microsecond step.
TEST(StandardShot, DefaultCaseMatchesAnIndependentSolution) {
  const DragTable g1 = load_drag_table(std::filesystem::path(KV_SOURCE_DIR) / "data" / "KvG1.DAT");
  TrajectoryInputs in = start_up_case();
  in.match_range_yd_or_m = 0;
  Recorder sink;
  compute_trajectory(in, g1, sink);
  struct Row {
    int range;
    double velocity, height_in, deflection_in;
  };
  for (const Row& r :
       {Row{100, 2573.664, -3.84493, 0.81297}, Row{300, 2153.346, -25.32603, 7.96227},
        Row{500, 1775.613, -77.20602, 24.27542}}) {
    const FlightState& s = sink.at(r.range);
    EXPECT_NEAR(std::sqrt(s.vx_fps * s.vx_fps + s.vy_fps * s.vy_fps + s.vz_fps * s.vz_fps),
                r.velocity, 0.01)
        << r.range;
    EXPECT_NEAR(s.y_ft * 12, r.height_in, 0.001) << r.range;
    EXPECT_NEAR(s.z_ft * 12, r.deflection_in, 0.001) << r.range;
  }
}

TEST(Atmosphere, FallsOffWithHeightAsEachStandardPrescribes) {
  struct Case {
    AtmosphereCoefficients c;
    double h, temperature, sound_speed, density;
  };
  for (const Case& c : {
           Case{STANDARD_METRO_COEFFICIENTS, 0, 59, 1120.269, 1},
           Case{ICAO_COEFFICIENTS, 0, 59, 1116.450, 1},
           Case{STANDARD_METRO_COEFFICIENTS, -1000, 62.12920, 1123.643, 1.032084},
           Case{ICAO_COEFFICIENTS, 10000, 23.27938, 1077.319, 0.7388946},
       }) {
    const AirAtHeight air = atmosphere_at(c.c, 59, c.h);
    EXPECT_NEAR(air.temperature_f, c.temperature, 1e-5) << "h " << c.h;
    EXPECT_NEAR(air.sound_speed_fps, c.sound_speed, 1e-3) << "h " << c.h;
    EXPECT_NEAR(air.density_factor, c.density, 1e-6) << "h " << c.h;
  }
}

TEST(Failures, StopTheProgramWithTheArithmeticError) {
  // Below Mach 0.83 no drag, above it a heavy one: the corrector swings across the edge.
  const DragTable edge = make_table({{0, 0}, {0.83, 0}, {0.8301, 1.6}, {10, 1.6}});
  struct Case {
    std::string what;
    TrajectoryInputs in = start_up_case();
    const DragTable* table;
    const AtmosphereCoefficients* air;
    ErrorCode code;
    Place place;
    bool shown;  // header and muzzle row already on the screen
  };
  std::vector<Case> cases;
  auto add = [&](std::string what, auto change, const DragTable* table, ErrorCode code, Place place,
                 bool shown, const AtmosphereCoefficients* air = nullptr) {
    TrajectoryInputs in = drag_free_case();
    change(in);
    cases.push_back({std::move(what), in, table, air, code, place, shown});
  };
  add(
      "zero muzzle velocity", [](TrajectoryInputs& in) { in.muzzle_velocity_fps = 0; },
      &SMALL_TABLE, ErrorCode::division_by_zero, Place::slopes, true);
  add(
      "zero muzzle velocity in a trial",
      [](TrajectoryInputs& in) {
        in.muzzle_velocity_fps = 0;
        in.match_range_yd_or_m = 200;
      },
      &SMALL_TABLE, ErrorCode::division_by_zero, Place::slopes, false);
  add(
      "zero ballistic coefficient",
      [](TrajectoryInputs& in) { in.ballistic_coefficient_lb_in2 = 0; }, &SMALL_TABLE,
      ErrorCode::division_by_zero, Place::drag_factor, true);
  add(
      "zero ballistic coefficient in a trial",
      [](TrajectoryInputs& in) {
        in.ballistic_coefficient_lb_in2 = 0;
        in.match_range_yd_or_m = 200;
      },
      &SMALL_TABLE, ErrorCode::division_by_zero, Place::drag_factor, false);
  // 1e20 ft below the sight line every step is lost in the rounding: both trials end alike.
  add(
      "equal trial heights",
      [](TrajectoryInputs& in) {
        in.sight_height_in = 12e20;
        in.match_range_yd_or_m = 200;
      },
      &SMALL_TABLE, ErrorCode::division_by_zero, Place::secant, false, &UNIFORM_AIR);
  // The drag lookup comes before the division by vx: a table too short stops first.
  const DragTable one_pair = make_table({{0, 0.2}});
  add(
      "zero muzzle velocity with a one-pair table",
      [](TrajectoryInputs& in) { in.muzzle_velocity_fps = 0; }, &one_pair, ErrorCode::subscript,
      Place::drag_lookup, true);
  add(
      "airspeed beyond the double range",
      [](TrajectoryInputs& in) { in.muzzle_velocity_fps = 1e200; }, &SMALL_TABLE,
      ErrorCode::overflow, Place::slopes, true);
  add(
      "corrector that never settles",
      [](TrajectoryInputs& in) {
        in.density_ratio = 1;
        in.ballistic_coefficient_lb_in2 = 0.01;
        in.muzzle_velocity_fps = 1000;
        in.cross_wind_mph = 0;
      },
      &edge, ErrorCode::overflow, Place::corrector_bound, true);

  for (const Case& c : cases) {
    Recorder sink;
    const Error stop = stop_of(c.in, *c.table, sink, c.air);
    EXPECT_EQ(stop.code, c.code) << c.what;
    EXPECT_EQ(stop.place, c.place) << c.what;
    EXPECT_EQ(sink.final_runs, c.shown ? 1 : 0) << c.what;
    EXPECT_EQ(sink.rows.size(), c.shown ? 1u : 0u) << c.what;  // the muzzle row alone
  }
}

// 100,000 steps of a fast bullet of very low drag, steep enough to stay in flight the whole way.
TrajectoryInputs long_run() {
  TrajectoryInputs in;
  in.max_range_yd_or_m = 100000;
  in.print_interval_yd_or_m = 1000;
  in.muzzle_velocity_fps = 4000;
  in.ballistic_coefficient_lb_in2 = 50;
  in.elevation_moa = 1000;
  return in;
}

// At its 1000th state the run wakes another thread and waits until that thread has set the
// flag: the run must end at the next step, with nothing more handed out.
TEST(StopFlag, AnotherThreadEndsALongRunAtTheNextStep) {
  struct Handshake : Recorder {
    std::mutex mutex;
    std::condition_variable asked;
    bool at_1000 = false;
    std::atomic<bool>* stop = nullptr;
    void state(const FlightState& s) override {
      Recorder::state(s);
      if (states.size() != 1000) return;
      {
        const std::lock_guard lock(mutex);
        at_1000 = true;
      }
      asked.notify_one();
      while (!stop->load())
        std::this_thread::yield();
    }
  };
  std::atomic<bool> stop{false};
  Handshake handshake;
  handshake.stop = &stop;
  std::thread setter([&] {
    std::unique_lock lock(handshake.mutex);
    handshake.asked.wait(lock, [&] { return handshake.at_1000; });
    stop.store(true);
  });
  const TrajectoryResult result = compute_trajectory(long_run(), SMALL_TABLE, handshake, &stop);
  setter.join();
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(handshake.states.size(), 1000u);  // the muzzle and 999 steps of 100,000
  EXPECT_EQ(handshake.rows.size(), 1u);       // the muzzle row; the first is due at 1000 yards
  EXPECT_EQ(result.row_count, 1);
}

// A flag set before the run: a search stops in its first trial, before the final run starts; a
// run without a search hands out its start and stops at its first step.
TEST(StopFlag, SetBeforeTheRunStopsAtTheFirstStep) {
  const std::atomic<bool> stop{true};
  Recorder zeroing;
  const TrajectoryResult search = compute_trajectory(start_up_case(), SMALL_TABLE, zeroing, &stop);
  EXPECT_TRUE(search.stopped);
  EXPECT_EQ(search.trial_count, 0);
  EXPECT_EQ(zeroing.final_runs, 0);
  EXPECT_TRUE(zeroing.rows.empty());

  Recorder level;
  const TrajectoryResult run = compute_trajectory(long_run(), SMALL_TABLE, level, &stop);
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(level.final_runs, 1);
  EXPECT_EQ(level.states.size(), 1u);
  EXPECT_EQ(level.rows.size(), 1u);
}

// A flag that stays false changes nothing: the same states and result, bit for bit.
TEST(StopFlag, AFlagNeverSetLeavesTheRunAsItWas) {
  const std::atomic<bool> stop{false};
  Recorder with_flag, without;
  const TrajectoryResult a = compute_trajectory(start_up_case(), SMALL_TABLE, with_flag, &stop);
  const TrajectoryResult b = compute_trajectory(start_up_case(), SMALL_TABLE, without);
  EXPECT_FALSE(a.stopped);
  EXPECT_TRUE(a.matched);
  EXPECT_EQ(a.elevation_moa, b.elevation_moa);
  EXPECT_EQ(a.trial_count, b.trial_count);
  EXPECT_EQ(a.row_count, b.row_count);
  EXPECT_EQ(std::memcmp(&a.last, &b.last, sizeof a.last), 0);
  ASSERT_EQ(with_flag.states.size(), without.states.size());
  EXPECT_EQ(std::memcmp(with_flag.states.data(), without.states.data(),
                        without.states.size() * sizeof(FlightState)),
            0);
}

// The first two trials fly side by side; where the second fails, the search is flown again one
// trial after the other, so that a first trial that meets the match point ends it without the
// second's failure. An air whose density overflows above 14.1 feet (exp(50.34 h)) stops the
// second trial, at 62 minutes (14.4 feet at 300 yards, drag-free), and not the first, at 60
// (13.9 feet).
constexpr AtmosphereCoefficients DENSE_ABOVE{50.34, 0, 0, 0, -0.0002048757, 49.19};

TrajectoryInputs climbing_case() {
  TrajectoryInputs in = drag_free_case();
  in.elevation_moa = 60;
  in.max_range_yd_or_m = 300;
  in.match_range_yd_or_m = 300;
  return in;
}

TEST(MatchSearch, AFirstTrialThatMeetsTheMatchPointHidesTheSecondsFailure) {
  TrajectoryInputs in = climbing_case();
  in.match_range_yd_or_m = 0;
  Recorder shot;
  run(in, SMALL_TABLE, shot, &DENSE_ABOVE);
  const double height = shot.at(300).y_ft;
  EXPECT_NEAR(height, parabola(900, 60), 1e-3);
  TrajectoryInputs second = in;
  second.elevation_moa = 62;
  Recorder failed;
  EXPECT_EQ(stop_of(second, SMALL_TABLE, failed, &DENSE_ABOVE).place, Place::atmosphere);
  in.match_range_yd_or_m = 300;
  in.match_height_in = height * 12;
  Recorder recorder;
  const TrajectoryResult result = run(in, SMALL_TABLE, recorder, &DENSE_ABOVE);
  EXPECT_TRUE(result.matched);
  EXPECT_EQ(result.trial_count, 0);
  EXPECT_EQ(result.elevation_moa, 60);
  EXPECT_EQ(recorder.states.size(), shot.states.size());
}

TEST(MatchSearch, ASecondTrialThatFailsFailsTheSearchAfterTheFirst) {
  Recorder recorder;
  const Error stop = stop_of(climbing_case(), SMALL_TABLE, recorder, &DENSE_ABOVE);
  EXPECT_EQ(stop.code, ErrorCode::overflow);
  EXPECT_EQ(stop.place, Place::atmosphere);
  EXPECT_TRUE(recorder.states.empty());
}

}  // namespace
}  // namespace kv
