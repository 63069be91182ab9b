// Timings of the integrator and of the drag lookup that it calls in every slope evaluation.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "trajectory/drag_table.hpp"
#include "trajectory/integrator.hpp"

namespace {

const kv::DragTable& g1_table() {
  static const kv::DragTable table = [] {
    kv::DragTable t;
    kv::load_drag_table(std::filesystem::path(KV_SOURCE_DIR) / "data" / "KvG1.DAT", t);
    return t;
  }();
  return table;
}

// Counts the steps of the final run; trial runs reach no sink.
class StepCounter : public kv::SilentSink {
 public:
  void offer_row(const kv::FlightState&) override { ++steps; }
  long steps = 0;
};

// Steps of one whole case: every trial run goes to the first whole range at or beyond RMATCH.
long steps_of_case(const kv::CaseInputs& inputs) {
  kv::CaseInputs in = inputs;
  StepCounter counter;
  const kv::MatchSearch search = kv::compute_trajectory(in, g1_table(), counter);
  long trial_runs = 0;
  if (inputs.match_range != 0)
    trial_runs = search.trial_count + (search.trial_count < kv::MAX_MATCH_TRIALS ? 1 : 0);
  const long trial_steps = std::max(1L, static_cast<long>(std::ceil(inputs.match_range)));
  return counter.steps + trial_runs * trial_steps;
}

void run_case(benchmark::State& state, const kv::CaseInputs& inputs) {
  const long steps = steps_of_case(inputs);
  kv::SilentSink sink;
  for (auto _ : state) {
    kv::CaseInputs in = inputs;
    benchmark::DoNotOptimize(kv::compute_trajectory(in, g1_table(), sink));
    benchmark::DoNotOptimize(in.elevation);
  }
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["per_step"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The start-up default case: G1, 2800 ft/s, 500 yards, matched at 200 yards.
void DefaultCaseWithMatch(benchmark::State& state) {
  run_case(state, kv::CaseInputs{});
}
BENCHMARK(DefaultCaseWithMatch)->Unit(benchmark::kMicrosecond);

void DefaultCaseWithoutMatch(benchmark::State& state) {
  kv::CaseInputs in;
  in.match_range = 0;
  run_case(state, in);
}
BENCHMARK(DefaultCaseWithoutMatch)->Unit(benchmark::kMicrosecond);

// 100,000 steps. The default bullet comes to a standstill within a few thousand yards, so this
// one is fast, steep and of very low drag: it stays supersonic and in flight the whole way.
void LongRun(benchmark::State& state) {
  kv::CaseInputs in;
  in.match_range = 0;
  in.max_range = 100000;
  in.print_interval = 100000;
  in.muzzle_velocity = 4000;
  in.ballistic_coefficient = 50;
  in.elevation = 1000;
  run_case(state, in);
}
BENCHMARK(LongRun)->Unit(benchmark::kMillisecond);

// One lookup in an 80-pair table, the Mach numbers spread over the whole table.
void DragCoefficientLookup(benchmark::State& state) {
  kv::DragTable table;
  table.count = 80;
  for (int k = 1; k <= table.count; ++k) {
    table.mach[k] = (k - 1) * 0.0625;  // 0 to 4.9375
    table.cd[k] = 0.2 + 0.3 * std::exp(-(table.mach[k] - 1.2) * (table.mach[k] - 1.2));
  }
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
