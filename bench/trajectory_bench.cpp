// Timings of the integrator and of the drag lookup that it calls in every slope evaluation.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <vector>

#include "ballistics/drag_lookup.hpp"
#include "kovalt/drag_table.hpp"
#include "kovalt/trajectory.hpp"

namespace {

const kv::DragTable& g1_table() {
  static const kv::DragTable table =
      kv::load_drag_table(std::filesystem::path(KV_SOURCE_DIR) / "data" / "KvG1.DAT");
  return table;
}

// Steps of the final run and of its trial runs, as if each were computed in full (every trial
// run goes to the first whole range at or beyond the match range): the work of the case, so
// that the time per step compares across versions however many steps a version saves.
long steps_of_case(const kv::TrajectoryInputs& in) {
  const kv::TrajectoryResult result = kv::compute_trajectory(in, g1_table());
  long trial_runs = 0;
  if (result.zeroing) trial_runs = result.trial_count + (result.matched ? 1 : 0);
  const long trial_steps = std::max(1L, static_cast<long>(std::ceil(in.match_range_yd_or_m)));
  // A look angle A makes each step of the final run cos(A) range units over the ground.
  const double final_steps =
      result.last.range_yd_or_m / std::cos(in.look_angle_deg * kv::RADIANS_PER_DEGREE);
  return std::lround(final_steps) + trial_runs * trial_steps;
}

// With `stop`, every step also looks at a flag that is never set.
void run_case(benchmark::State& state, const kv::TrajectoryInputs& inputs,
              const std::atomic<bool>* stop = nullptr) {
  const long steps = steps_of_case(inputs);
  kv::TrajectoryObserver nothing;
  for (auto _ : state)
    benchmark::DoNotOptimize(kv::compute_trajectory(inputs, g1_table(), nothing, stop));
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["per_step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The start-up default case: G1, 2800 ft/s, 500 yards, matched at 200 yards.
void DefaultCaseWithMatch(benchmark::State& state) {
  run_case(state, kv::start_up_case());
}
BENCHMARK(DefaultCaseWithMatch)->Unit(benchmark::kMicrosecond);

void DefaultCaseWithMatchAndStopFlag(benchmark::State& state) {
  const std::atomic<bool> stop{false};
  run_case(state, kv::start_up_case(), &stop);
}
BENCHMARK(DefaultCaseWithMatchAndStopFlag)->Unit(benchmark::kMicrosecond);

void DefaultCaseWithoutMatch(benchmark::State& state) {
  kv::TrajectoryInputs in = kv::start_up_case();
  in.match_range_yd_or_m = 0;
  run_case(state, in);
}
BENCHMARK(DefaultCaseWithoutMatch)->Unit(benchmark::kMicrosecond);

// The default case shot 30 degrees uphill with a 2 degree cant, the earth's rotation at 45
// degrees north firing east, and a 1:10 twist: every effect at once, on the field path.
void FieldShotEveryEffect(benchmark::State& state) {
  kv::TrajectoryInputs in = kv::start_up_case();
  in.look_angle_deg = 30;
  in.cant_deg = 2;
  in.coriolis = true;
  in.latitude_deg = 45;
  in.azimuth_deg = 90;
  in.spin = {10, 0.308, 1.24, 175};
  run_case(state, in);
}
BENCHMARK(FieldShotEveryEffect)->Unit(benchmark::kMicrosecond);

// 100,000 steps. The default bullet comes to a standstill within a few thousand yards, so this
// one is fast, steep and of very low drag: it stays supersonic and in flight the whole way.
kv::TrajectoryInputs long_run() {
  kv::TrajectoryInputs in;
  in.max_range_yd_or_m = 100000;
  in.print_interval_yd_or_m = 100000;
  in.muzzle_velocity_fps = 4000;
  in.ballistic_coefficient_lb_in2 = 50;
  in.elevation_moa = 1000;
  return in;
}

void LongRun(benchmark::State& state) {
  run_case(state, long_run());
}
BENCHMARK(LongRun)->Unit(benchmark::kMillisecond);

void LongRunWithStopFlag(benchmark::State& state) {
  const std::atomic<bool> stop{false};
  run_case(state, long_run(), &stop);
}
BENCHMARK(LongRunWithStopFlag)->Unit(benchmark::kMillisecond);

// One lookup in an 80-pair table, the Mach numbers spread over the whole table.
void DragCoefficientLookup(benchmark::State& state) {
  std::vector<kv::DragPair> pairs;
  for (int k = 1; k <= 80; ++k) {
    const double mach = (k - 1) * 0.0625;  // 0 to 4.9375
    pairs.push_back({mach, 0.2 + 0.3 * std::exp(-(mach - 1.2) * (mach - 1.2))});
  }
  const kv::DragTable table = kv::DragTable::from_pairs(pairs);
  std::array<double, 256> machs{};
  for (std::size_t i = 0; i < machs.size(); ++i)
    machs[i] = 4.9 * static_cast<double>((i * 97) % machs.size()) / machs.size();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.drag_coefficient(machs[i]));
    i = (i + 1) % machs.size();
  }
}
BENCHMARK(DragCoefficientLookup);

}  // namespace

namespace {

// The lookup as a trajectory makes it: the Mach number falls a little from call to call, and
// the search starts from the segment of the call before.
void DragCoefficientAlongATrajectory(benchmark::State& state) {
  const kv::DragTable& table = g1_table();
  std::array<double, 4096> machs{};
  for (std::size_t i = 0; i < machs.size(); ++i)
    machs[i] = 2.5 - 2.0 * static_cast<double>(i) / machs.size();
  std::size_t i = 0;
  int segment = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kv::detail::drag_coefficient(table, machs[i], segment));
    i = (i + 1) % machs.size();
  }
}
BENCHMARK(DragCoefficientAlongATrajectory);

// Reading the shipped G1 table: 79 lines of text through parse_number.
void LoadG1Table(benchmark::State& state) {
  const std::filesystem::path file = std::filesystem::path(KV_SOURCE_DIR) / "data" / "KvG1.DAT";
  for (auto _ : state)
    benchmark::DoNotOptimize(kv::load_drag_table(file));
}
BENCHMARK(LoadG1Table)->Unit(benchmark::kMicrosecond);

}  // namespace
