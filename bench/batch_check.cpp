// The batch engine against one case at a time on many random cases (those of the flight-state
// dump, checked as the library checks them): every call each case's observer gets, its result
// and its error, bit for bit. Prints the count of cases, of those computed in lanes to the
// end, and of differences; exits 1 on any difference.
//
// usage: batch_check [CASES]   (100,000 by default)

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "flight_cases.hpp"
#include "kovalt/error.hpp"
#include "kovalt/standard_drag_tables.hpp"
#include "kovalt/trajectory.hpp"
#include "kovalt/trajectory_batch.hpp"

namespace {

// Every call, as the bits of its values.
struct Recorder : kv::TrajectoryObserver {
  // One flat list in call order: a tag word for the kind of call, then the value's 8-byte words.
  // Comparing two lists therefore compares the kind, order and bits of the calls; equal NaN bits
  // match, and 0 differs from -0.
  std::vector<std::uint64_t> calls;
  void put(std::uint64_t tag, const void* p, std::size_t bytes) {
    calls.push_back(tag);
    const std::size_t start = calls.size();
    // Grows by whole 8-byte words only: a double adds one word after its tag, so final_run adds
    // two entries in all.
    calls.resize(start + bytes / 8);
    std::memcpy(calls.data() + start, p, bytes / 8 * 8);
  }
  void final_run(double e) override { put(1, &e, sizeof e); }
  void row(const kv::TrajectoryRow& r) override { put(2, &r, sizeof r); }
  void state(const kv::FlightState& s) override { put(3, &s, sizeof s); }
};

// Puts what is compared of a case into one string, which also serves as the printed report. With
// an error, only its numbers and detail count and the result is ignored.
std::string summary(const kv::TrajectoryResult& r, const std::optional<kv::Error>& error) {
  if (error)
    return "error " + std::to_string(error->number()) + " " +
           std::to_string(error->place_number()) + " " + error->detail;
  std::string text = std::to_string(r.trial_count) + " " + std::to_string(r.matched) + " " +
                     std::to_string(r.row_count) + " ";
  const auto bits = [&text](double x) {
    // The bit pattern is written as an integer, so no rounding to decimal can hide a difference in
    // the last place.
    text += std::to_string(std::bit_cast<std::uint64_t>(x)) + " ";
  };
  bits(r.elevation_moa);
  bits(r.stability_factor);
  for (const kv::MatchTrial& trial : r.recorded_trials()) {
    bits(trial.elevation_moa);
    bits(trial.height_ft);
  }
  const kv::FlightState& s = r.last;
  for (const double x : {s.range_yd_or_m, s.y_ft, s.z_ft, s.t_s, s.vx_fps, s.vy_fps, s.vz_fps,
                         s.slope_vx_per_ft, s.slope_vy_per_ft, s.slope_vz_per_ft})
    bits(x);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 100000;
  if (!kv::batch_lanes_available()) std::printf("no lanes on this CPU: the scalar path only\n");
  long in_lanes = 0;
  long differences = 0;
  constexpr long CHUNK = 1000;  // cases compared at a time
  // Working in chunks bounds the memory for recorders and results: 2500 cases run as 1000, 1000
  // and 500.
  for (long first = 0; first < count; first += CHUNK) {
    const long n = std::min(CHUNK, count - first);
    std::vector<kv::TrajectoryInputs> inputs;
    std::vector<const kv::DragTable*> tables;
    // A case depends on its number k alone, not on its chunk, so a reported number finds the same
    // case again.
    for (long k = first; k < first + n; ++k) {
      const kv::dump::RandomCase c = kv::dump::random_case(static_cast<std::uint64_t>(k));
      // Fields not set below keep their start-up values.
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
      inputs.push_back(in);
      tables.push_back(&kv::standard_drag_table(*kv::drag_function_named(c.drag_type)));
    }
    // Both vectors get their full size here because the jobs keep pointers to the batch recorders,
    // which must not move.
    std::vector<Recorder> alone(inputs.size()), batch(inputs.size());
    std::vector<std::string> expected;
    std::vector<kv::TrajectoryJob> jobs;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      std::optional<kv::Error> error;
      kv::TrajectoryResult result;
      try {
        // If this throws, result keeps its initial value, and the calls made before the throw stay
        // in alone[k] for the comparison.
        result = kv::compute_trajectory(inputs[k], *tables[k], alone[k]);
      } catch (const kv::Error& e) {
        error = e;
      }
      expected.push_back(summary(result, error));
      jobs.push_back({&inputs[k], tables[k], &batch[k]});
    }
    std::vector<kv::TrajectoryOutcome> outcomes(jobs.size());
    // Runs after the whole chunk has been computed singly; outcome k belongs to job k, which the
    // comparison below relies on.
    kv::compute_trajectories(jobs, outcomes, nullptr, kv::BatchPath::lanes);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      in_lanes += outcomes[k].in_lanes;
      // Both the summary and the observer's calls must agree. A case whose calls alone differ is
      // reported with two identical summaries.
      if (summary(outcomes[k].result, outcomes[k].error) == expected[k] &&
          batch[k].calls == alone[k].calls)
        continue;
      // Every difference is counted, but only the first five are printed.
      if (++differences <= 5)
        std::printf("case %ld differs\n  alone:    %s\n  in lanes: %s\n", first + long(k),
                    expected[k].c_str(), summary(outcomes[k].result, outcomes[k].error).c_str());
    }
  }
  std::printf("%ld cases, %ld in lanes to the end, %ld differences\n", count, in_lanes,
              differences);
  return differences == 0 ? 0 : 1;
}
