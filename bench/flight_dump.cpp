// Writes every flight state of the final run of thousands of random cases, the match trials
// and the elevation found, each number as its exact bits: a speed-up of the engine is taken
// only when the dump before and after it is the same byte for byte. The cases run unchecked, as
// the dialogue runs them: the dump holds the integrator's arithmetic, also where the library's
// input check would refuse the case (a muzzle beyond the drag table, a search gone past 90
// degrees).
//
// usage: flight_dump TABLES_DIR [CASES] > dump.txt

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "ballistics/trajectory_internal.hpp"
#include "flight_cases.hpp"
#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"
#include "kovalt/trajectory.hpp"

namespace {

void put(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  std::printf(" %016" PRIx64, bits);
}

class StateDump : public kv::TrajectoryObserver {
 public:
  void final_run(double elevation) override {
    std::printf("final");
    put(elevation);
    std::printf("\n");
  }
  // The muzzle without its slopes: they are a detail of when the run evaluates them.
  void state(const kv::FlightState& s) override {
    for (double x : {s.range_yd_or_m, s.y_ft, s.z_ft, s.t_s, s.vx_fps, s.vy_fps, s.vz_fps})
      put(x);
    if (!first_)
      for (double x : {s.slope_vx_per_ft, s.slope_vy_per_ft, s.slope_vz_per_ft})
        put(x);
    first_ = false;
    std::printf("\n");
  }

 private:
  bool first_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: flight_dump TABLES_DIR [CASES]\n");
    return 2;
  }
  const std::filesystem::path tables = argv[1];
  const long cases = argc > 2 ? std::atol(argv[2]) : 3000;
  std::map<std::string, kv::DragTable> loaded;
  for (long n = 0; n < cases; ++n) {
    const kv::dump::RandomCase c = kv::dump::random_case(static_cast<std::uint64_t>(n));
    auto [it, fresh] = loaded.try_emplace(c.drag_type);
    if (fresh) it->second = kv::load_drag_table(tables / kv::drag_file_name(c.drag_type));
    kv::TrajectoryInputs in = kv::start_up_case();
    in.unit = c.yards ? kv::RangeUnit::yards : kv::RangeUnit::meters;
    in.atmosphere =
        c.icao ? kv::StandardAtmosphere::icao : kv::StandardAtmosphere::army_standard_metro;
    in.muzzle_velocity_fps = c.muzzle_velocity;
    in.ballistic_coefficient_lb_in2 = c.ballistic_coefficient;
    in.sight_height_in = c.sight_height;
    in.elevation_moa = c.elevation;
    in.density_ratio = c.density_ratio;
    in.temperature_f = c.temperature;
    in.print_interval_yd_or_m = c.print_interval;
    in.max_range_yd_or_m = c.max_range;
    in.range_wind_mph = c.range_wind;
    in.cross_wind_mph = c.cross_wind;
    in.match_range_yd_or_m = c.match_range;
    in.match_height_in = c.match_height;
    std::printf("case %ld %s\n", n, c.drag_type.c_str());
    StateDump dump;
    try {
      const kv::TrajectoryResult result = kv::detail::compute_unchecked(in, it->second, dump);
      std::printf("trials %d", result.trial_count);
      for (const kv::MatchTrial& trial : result.recorded_trials()) {
        put(trial.elevation_moa);
        put(trial.height_ft);
      }
      std::printf("\nelevation");
      put(result.elevation_moa);
      std::printf("\n");
    } catch (const kv::Error& stop) {
      std::printf("error %d %d\n", stop.number(), stop.place_number());
    }
  }
  return 0;
}
