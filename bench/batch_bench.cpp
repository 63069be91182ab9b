// The batch engine against one case at a time, on the same 10,000 varied random zeroed level
// cases (every drag table, both units and atmospheres, winds, match ranges from 50 to 600):
// cases per second on one core.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "kovalt/standard_drag_tables.hpp"
#include "kovalt/trajectory.hpp"
#include "kovalt/trajectory_batch.hpp"

namespace {

// A fixed list of zeroed cases is built once, on first use and outside the timed loops, then
// shared read-only by the three benchmarks. One benchmark hands the jobs to compute_trajectory one
// by one. The other two go through batch, which gives the whole list to compute_trajectories, and
// they differ only in the path they ask for. All three count iterations times jobs as items, so
// their rates compare directly.
struct Cases {
  std::vector<kv::TrajectoryInputs> inputs;
  std::vector<kv::TrajectoryJob> jobs;
};

const Cases& zeroed_cases() {
  static const Cases cases = [] {
    Cases c;
    // The fixed seed gives the same cases on every run, so timings from separate runs can be
    // compared.
    std::mt19937_64 random(0x21b);
    const auto uniform = [&random](double low, double high) {
      return std::uniform_real_distribution<double>(low, high)(random);
    };
    for (int k = 0; k < 10000; ++k) {
      kv::TrajectoryInputs in;
      in.unit = random() % 2 == 0 ? kv::RangeUnit::yards : kv::RangeUnit::meters;
      in.atmosphere = random() % 3 == 0 ? kv::StandardAtmosphere::icao
                                        : kv::StandardAtmosphere::army_standard_metro;
      in.muzzle_velocity_fps = uniform(1800, 3600);
      in.ballistic_coefficient_lb_in2 = uniform(0.2, 0.8);
      in.sight_height_in = uniform(0.5, 3);
      in.density_ratio = uniform(0.7, 1.2);
      in.temperature_f = uniform(-10, 100);
      in.max_range_yd_or_m = static_cast<double>(300 + random() % 1200);
      in.range_wind_mph = uniform(-10, 10);
      in.cross_wind_mph = uniform(-20, 20);
      // 50 + (0 to 550) gives whole ranges from 50 to 600, while the maximum range above starts at
      // 300, so a match range may lie beyond it.
      in.match_range_yd_or_m = static_cast<double>(50 + random() % 551);
      in.match_height_in = random() % 2 == 0 ? 0 : uniform(-3, 3);
      c.inputs.push_back(in);
    }
    // Jobs hold pointers into inputs, so they are made only once inputs has stopped growing; a
    // later push_back could move the elements and leave the pointers dangling.
    for (std::size_t k = 0; k < c.inputs.size(); ++k)
      c.jobs.push_back(
          {&c.inputs[k], &kv::standard_drag_table(kv::STANDARD_DRAG_FUNCTIONS[k % 9]), nullptr});
    return c;
  }();
  return cases;
}

void ZeroedCasesOneAtATime(benchmark::State& state) {
  const Cases& cases = zeroed_cases();
  kv::TrajectoryObserver nothing;
  for (auto _ : state)
    for (const kv::TrajectoryJob& job : cases.jobs)
      benchmark::DoNotOptimize(kv::compute_trajectory(*job.inputs, *job.table, nothing));
  state.SetItemsProcessed(state.iterations() * static_cast<long>(cases.jobs.size()));
}
BENCHMARK(ZeroedCasesOneAtATime)->Unit(benchmark::kMillisecond);

void batch(benchmark::State& state, kv::BatchPath path) {
  const Cases& cases = zeroed_cases();
  // Allocated once and overwritten by each iteration, which keeps this allocation out of the
  // timing.
  std::vector<kv::TrajectoryOutcome> outcomes(cases.jobs.size());
  for (auto _ : state) {
    kv::compute_trajectories(cases.jobs, outcomes, nullptr, path);
    benchmark::DoNotOptimize(outcomes.data());
  }
  // Taken from the last iteration's outcomes, so the counter is a number of cases, not a sum over
  // iterations.
  long in_lanes = 0;
  for (const kv::TrajectoryOutcome& outcome : outcomes)
    in_lanes += outcome.in_lanes;
  state.counters["in_lanes"] = static_cast<double>(in_lanes);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(cases.jobs.size()));
}

void ZeroedCasesInLanes(benchmark::State& state) {
  batch(state, kv::BatchPath::lanes);
}
BENCHMARK(ZeroedCasesInLanes)->Unit(benchmark::kMillisecond);

void ZeroedCasesBatchAlone(benchmark::State& state) {
  batch(state, kv::BatchPath::scalar);
}
BENCHMARK(ZeroedCasesBatchAlone)->Unit(benchmark::kMillisecond);

}  // namespace
