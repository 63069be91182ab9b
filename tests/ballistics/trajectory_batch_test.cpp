/*
 * Checks that flying many trajectories as one batch gives each case exactly what flying it alone
 * gives: the same observer calls, result and error, compared as bits and not within a tolerance.
 * Seeded random inputs are paired with drag tables by index, flown one by one for reference, then
 * flown again through compute_trajectories with the path under test. Further tests pin which
 * inputs and tables the lanes accept, how an observer's error stays with its own case, and what a
 * stop flag set beforehand leaves behind. Jobs hold plain pointers to inputs, tables and
 * observers, so those must stay in place until the batch returns.
 */
#include "kovalt/trajectory_batch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"
#include "kovalt/standard_drag_tables.hpp"
#include "kovalt/trajectory.hpp"

namespace kv {
namespace {

// Every call of the final run, as bits: a tag, then the values.
struct Recorder : TrajectoryObserver {
  std::vector<std::uint64_t> calls;
  // Copies whole 8-byte words only. The start index is taken after the tag is pushed, so the
  // values land behind it: final_run adds two entries, the tag 1 and the bits of one double.
  void put(std::uint64_t tag, const void* p, std::size_t bytes) {
    calls.push_back(tag);
    const std::size_t words = bytes / 8;
    const std::size_t start = calls.size();
    calls.resize(start + words);
    std::memcpy(calls.data() + start, p, words * 8);
  }
  void final_run(double e) override { put(1, &e, sizeof e); }
  void row(const TrajectoryRow& r) override { put(2, &r, sizeof r); }
  void state(const FlightState& s) override { put(3, &s, sizeof s); }
};

// What a computation gave, as one comparable text: the result's values as bits, or the error.
std::string summary(const TrajectoryResult& r, const std::optional<Error>& error) {
  // With an error the result is left out of the text, so two failing cases agree when number,
  // place and detail agree, whatever their results hold.
  if (error)
    return "Error " + std::to_string(error->number()) + " at " +
           std::to_string(error->place_number()) + ": " + error->detail;
  std::string text;
  // The bit pattern keeps apart values that == would call equal, such as 0.0 and -0.0, and lets a
  // NaN equal itself.
  const auto bits = [&text](double x) {
    text += std::to_string(std::bit_cast<std::uint64_t>(x)) + " ";
  };
  bits(r.elevation_moa);
  text += std::to_string(r.zeroing) + std::to_string(r.matched) + std::to_string(r.stopped) + " " +
          std::to_string(r.trial_count) + " " + std::to_string(r.row_count) + " ";
  for (const MatchTrial& trial : r.recorded_trials()) {
    bits(trial.elevation_moa);
    bits(trial.height_ft);
  }
  bits(r.stability_factor);
  for (const double x :
       {r.last.range_yd_or_m, r.last.y_ft, r.last.z_ft, r.last.t_s, r.last.vx_fps, r.last.vy_fps,
        r.last.vz_fps, r.last.slope_vx_per_ft, r.last.slope_vy_per_ft, r.last.slope_vz_per_ft})
    bits(x);
  return text;
}

const DragTable& g1() {
  return standard_drag_table(DragFunction::G1);
}
const DragTable& g7() {
  return standard_drag_table(DragFunction::G7);
}
// Mach numbers that fall back: the lanes do not take it.
const DragTable FALLING =
    DragTable::from_pairs(std::vector<DragPair>{{0, 0.2}, {1, 0.4}, {0.8, 0.35}, {3, 0.3}});
// A short table the bullets leave below and above.
const DragTable SHORT =
    DragTable::from_pairs(std::vector<DragPair>{{0.9, 0.3}, {1.1, 0.4}, {2.5, 0.3}});

// Varied random cases: mostly level and zeroed, some with the field's or the zero day's
// features, some that fail in flight or in the search, some the input check refuses.
std::vector<TrajectoryInputs> random_cases(int count, std::uint64_t seed) {
  // One generator feeds all draws in order, and the number of draws varies with the branches
  // taken. Adding, removing or moving a draw therefore changes everything after it, and with it
  // the mix that the tests count.
  std::mt19937_64 random(seed);
  const auto uniform = [&random](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  const auto chance = [&random](double p) { return std::bernoulli_distribution(p)(random); };
  std::vector<TrajectoryInputs> cases;
  for (int k = 0; k < count; ++k) {
    TrajectoryInputs in;
    in.unit = chance(0.6) ? RangeUnit::yards : RangeUnit::meters;
    in.atmosphere =
        chance(0.4) ? StandardAtmosphere::icao : StandardAtmosphere::army_standard_metro;
    in.muzzle_velocity_fps = uniform(600, 4200);
    in.ballistic_coefficient_lb_in2 = uniform(0.08, 1.2);
    in.sight_height_in = chance(0.1) ? 0 : uniform(0, 3);
    in.elevation_moa = chance(0.7) ? 0 : uniform(-20, 90);
    in.density_ratio = chance(0.05) ? 0 : uniform(0.6, 1.3);
    in.temperature_f = uniform(-40, 120);
    in.print_interval_yd_or_m = chance(0.2) ? uniform(0.5, 30) : 50;
    in.max_range_yd_or_m =
        chance(0.1) ? uniform(1, 3000) : static_cast<double>(100 + random() % 1400);
    in.range_wind_mph = chance(0.5) ? 0 : uniform(-20, 20);
    in.cross_wind_mph = uniform(-25, 25);
    // A match range of 0 turns the search off in about 20% of cases. About 16% get a range from 5
    // to 1500 that is rarely whole, and the other 64% a whole one from 100 to 599.
    in.match_range_yd_or_m =
        chance(0.2) ? 0 : (chance(0.2) ? uniform(5, 1500) : 100 + random() % 500);
    in.match_height_in = chance(0.5) ? 0 : uniform(-30, 30);
    if (chance(0.1))
      in.spin = {chance(0.5) ? 10.0 : -9.0, 0.308, uniform(0.9, 1.5), uniform(120, 230)};
    if (chance(0.05)) in.look_angle_deg = uniform(-40, 40);
    if (chance(0.03)) in.cant_deg = uniform(-20, 20);
    if (chance(0.03)) in.vertical_wind_mph = uniform(-5, 5);
    if (chance(0.03)) in.zero.temperature_f = uniform(0, 100);
    // These last changes overwrite earlier draws, and a later one wins: a case drawn for both
    // coefficients flies with 0.01, and 5000 turns the search on even where the match range was 0.
    if (chance(0.02)) in.ballistic_coefficient_lb_in2 = 0;     // refused by the input check
    if (chance(0.03)) in.ballistic_coefficient_lb_in2 = 0.01;  // stops short of the range
    if (chance(0.02)) in.match_range_yd_or_m = 5000;           // the search cannot reach it
    cases.push_back(in);
  }
  return cases;
}

// Returns references to long-lived tables, because the jobs keep their addresses. Of nine cases in
// a row the last two get the special tables; the rest go by the parity of k itself, so remainder 0
// means G1 for k = 0 but G7 for k = 9.
const DragTable& table_for(std::size_t k) {
  switch (k % 9) {
    case 7:
      return FALLING;
    case 8:
      return SHORT;
    default:
      return k % 2 == 0 ? g1() : g7();
  }
}

// Every case of the batch is the case alone: its calls, its result, its error.
void expect_batch_is_alone(const std::vector<TrajectoryInputs>& cases, BatchPath path) {
  // Both are sized up front: the jobs point at elements of batch, and growing it would move them.
  std::vector<Recorder> alone(cases.size()), batch(cases.size());
  std::vector<std::string> expected;
  std::vector<TrajectoryJob> jobs;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    std::optional<Error> error;
    TrajectoryResult result;
    try {
      result = compute_trajectory(cases[k], table_for(k), alone[k]);
    } catch (const Error& e) {
      error = e;
    }
    expected.push_back(summary(result, error));
    jobs.push_back({&cases[k], &table_for(k), &batch[k]});
  }
  std::vector<TrajectoryOutcome> outcomes(jobs.size());
  compute_trajectories(jobs, outcomes, nullptr, path);
  int differing = 0;
  std::size_t taken = 0, in_lanes = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    // The calls are compared for failing cases too, so what a case handed out before its error
    // must also match.
    const bool same = summary(outcomes[k].result, outcomes[k].error) == expected[k] &&
                      batch[k].calls == alone[k].calls;
    // The count goes up for each differing case, but only the first three are printed.
    if (!same && ++differing <= 3)
      ADD_FAILURE() << "case " << k << ": alone " << expected[k] << "\nin the batch "
                    << summary(outcomes[k].result, outcomes[k].error) << "\ncalls "
                    << alone[k].calls.size() << " and " << batch[k].calls.size();
    // A case the lanes accept but whose run alone ends in an error must not be reported as
    // finished in them.
    const bool fits = lanes_take(cases[k], table_for(k)) && !expected[k].starts_with("Error");
    taken += fits;
    in_lanes += outcomes[k].in_lanes;
    if (!fits || path == BatchPath::scalar || !batch_lanes_available()) {
      EXPECT_FALSE(outcomes[k].in_lanes) << k;
    }
  }
  EXPECT_EQ(differing, 0);
  // Every case the lanes take and that does not fail ends in them.
  if (path == BatchPath::lanes && batch_lanes_available()) {
    // The loop has already checked that no unfit case ended in lanes, so equal totals mean that
    // exactly the fitting cases did.
    EXPECT_EQ(in_lanes, taken);
  }
}

TEST(ComputeTrajectories, LanesGiveEachCaseItsBitsAlone) {
  const std::vector<TrajectoryInputs> cases = random_cases(1500, 21);
  // The mix reaches every way out of a lane.
  int level = 0, failing = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    level += lanes_take(cases[k], table_for(k));
    try {
      compute_trajectory(cases[k], table_for(k));
    } catch (const Error&) {
      ++failing;
    }
  }
  // Guards the mix itself: were the draws to change so that few cases fit or fail, the comparison
  // below would pass while testing little.
  EXPECT_GT(level, 1000);
  EXPECT_GT(failing, 50);
  expect_batch_is_alone(cases, BatchPath::lanes);
}

TEST(ComputeTrajectories, ScalarPathGivesEachCaseItsBitsAlone) {
  expect_batch_is_alone(random_cases(300, 2121), BatchPath::scalar);
}

TEST(ComputeTrajectories, FewerCasesThanLanesAndNone) {
  expect_batch_is_alone(random_cases(3, 7), BatchPath::lanes);
  expect_batch_is_alone({}, BatchPath::lanes);
}

TEST(ComputeTrajectories, TheDefaultCaseInLanes) {
  // More copies than lanes, which all end together.
  const std::vector<TrajectoryInputs> cases(11, start_up_case());
  expect_batch_is_alone(cases, BatchPath::lanes);
}

TEST(ComputeTrajectories, LanesTakeTheLevelShotOnly) {
  struct Row {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(TrajectoryInputs&);
    bool taken;
  };
  const Row rows[] = {
      {"the default case", [](TrajectoryInputs&) {}, true},
      {"no search", [](TrajectoryInputs& in) { in.match_range_yd_or_m = 0; }, true},
      {"a twist",
       [](TrajectoryInputs& in) {
         in.spin = {10, 0.308, 1.2, 175};
       },
       true},
      {"a look angle", [](TrajectoryInputs& in) { in.look_angle_deg = 5; }, false},
      {"a cant", [](TrajectoryInputs& in) { in.cant_deg = 5; }, false},
      {"Coriolis", [](TrajectoryInputs& in) { in.coriolis = true; }, false},
      {"a vertical wind", [](TrajectoryInputs& in) { in.vertical_wind_mph = 1; }, false},
      {"a wind zone", [](TrajectoryInputs& in) { in.wind_zone_count = 1; }, false},
      {"a zero day of its own", [](TrajectoryInputs& in) { in.zero.density_ratio = 0.9; }, false},
      {"a zero day the same as the shot's",
       [](TrajectoryInputs& in) { in.zero.density_ratio = in.density_ratio; }, true},
      {"a zero day without a search",
       [](TrajectoryInputs& in) {
         in.match_range_yd_or_m = 0;
         in.zero.temperature_f = 0;
       },
       true},
  };
  for (const Row& row : rows) {
    // Each row starts from a fresh default case, so changes do not add up.
    TrajectoryInputs in = start_up_case();
    row.change(in);
    EXPECT_EQ(lanes_take(in, g1()), row.taken) << row.what;
  }
  EXPECT_FALSE(lanes_take(start_up_case(), FALLING));
  EXPECT_FALSE(lanes_take(start_up_case(), DragTable{}));
}

// Fails with Error at its n-th call.
struct FailingObserver : TrajectoryObserver {
  int left;
  explicit FailingObserver(int n) : left(n) {}
  // Rows and states share one countdown, and final_run is not counted. Only the call that brings
  // it to exactly 0 fails; later calls go negative and pass.
  void tick() {
    if (--left == 0) error_stop(ErrorCode::device_io, Place::none, "observer");
  }
  void row(const TrajectoryRow&) override { tick(); }
  void state(const FlightState&) override { tick(); }
};

TEST(ComputeTrajectories, AnObserversErrorIsItsCasesOutcome) {
  std::vector<TrajectoryInputs> cases(10, start_up_case());
  // A million is far beyond the calls of one default run, so only the observer changed below
  // fails, at its fifth row or state.
  std::vector<FailingObserver> observers(cases.size(), FailingObserver(1000000));
  observers[3].left = 5;
  std::vector<TrajectoryJob> jobs;
  for (std::size_t k = 0; k < cases.size(); ++k)
    jobs.push_back({&cases[k], &g1(), &observers[k]});
  std::vector<TrajectoryOutcome> outcomes(jobs.size());
  compute_trajectories(jobs, outcomes, nullptr, BatchPath::lanes);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    if (k == 3) {
      ASSERT_TRUE(outcomes[k].error);
      EXPECT_EQ(outcomes[k].error->detail, "observer");
    } else {
      EXPECT_FALSE(outcomes[k].error) << k;
      EXPECT_EQ(outcomes[k].result.row_count, 11) << k;  // 0 to 500 by 50
    }
  }
}

TEST(ComputeTrajectories, AStopFlagSetBeforeStopsEveryCase) {
  const std::vector<TrajectoryInputs> cases(20, start_up_case());
  std::vector<TrajectoryJob> jobs;
  // Iterates by reference, so that the address taken is that of the element in cases and not of a
  // loop copy.
  for (const TrajectoryInputs& in : cases)
    jobs.push_back({&in, &g1(), nullptr});
  std::vector<TrajectoryOutcome> outcomes(jobs.size());
  const std::atomic<bool> stop{true};
  compute_trajectories(jobs, outcomes, &stop, BatchPath::lanes);
  for (const TrajectoryOutcome& outcome : outcomes) {
    EXPECT_TRUE(outcome.result.stopped);
    // No rows, because the default case has a search and stops in its first trial, before the
    // final run. A case without a search would already have handed out its muzzle row.
    EXPECT_EQ(outcome.result.row_count, 0);
  }
}

}  // namespace
}  // namespace kv
