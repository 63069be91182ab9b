// rangecard true's fit: the muzzle velocity and four drag factors by Mach to eight
// observations (a chronograph velocity and seven come-ups to 1000 yd), from a load 50 ft/s and
// a few per cent of drag away. Target: at most 50 ms on one core.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kovalt/standard_drag_tables.hpp"
#include "rangecard/truing.hpp"

namespace {

using namespace kv;
using namespace kv::rangecard;

void BM_TruingVelocityAndFourDragFactors(benchmark::State& state) {
  const DragTable& g7 = standard_drag_table(DragFunction::G7);
  std::vector<DragPair> pairs;
  for (int k = 0; k <= 500; ++k) {
    const double m = k * 0.01;
    pairs.push_back({m, g7.drag_coefficient(m) * (1 + 0.05 * std::sin(2.2 * m))});
  }
  const DragTable truth = DragTable::from_pairs(pairs);
  TrajectoryInputs in;
  in.muzzle_velocity_fps = 2750;
  in.ballistic_coefficient_lb_in2 = 0.33;
  in.match_range_yd_or_m = 100;
  std::vector<Observation> obs(1);
  obs[0].kind = ObservedKind::velocity;
  for (double r : {300, 400, 500, 600, 700, 850, 1000}) {
    Observation o;
    o.range = r;
    o.kind = ObservedKind::come_up;
    obs.push_back(o);
  }
  const std::vector<double> seen = predict(in, truth, obs);
  for (std::size_t i = 0; i < obs.size(); ++i)
    obs[i].value = seen[i];
  TrajectoryInputs start = in;
  start.muzzle_velocity_fps = 2700;
  FitRequest request;
  request.velocity = true;
  request.knots = {1.4, 1.75, 2.1, 2.45};
  int evaluations = 0;
  for (auto _ : state) {
    const TruingResult result = true_load(start, g7, obs, request);
    evaluations = result.evaluations;
    benchmark::DoNotOptimize(result.velocity_fps);
  }
  state.counters["trajectories"] = evaluations;
}
BENCHMARK(BM_TruingVelocityAndFourDragFactors)->Unit(benchmark::kMillisecond);

}  // namespace
