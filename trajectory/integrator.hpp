#pragma once
// The trajectory integrator: a point mass in three dimensions, one range unit per step, a
// predictor and a trapezoidal corrector repeated until the airspeed settles; and the match
// search for the elevation through (RMATCH, HMATCH) by the secant rule.

#include <array>

#include "trajectory/case_inputs.hpp"
#include "trajectory/drag_table.hpp"

namespace kv {

inline constexpr double GRAVITY = 32.17405;
inline constexpr double MINUTES_PER_RADIAN = 3437.74677;
inline constexpr double RANKINE_OFFSET = 459.67;
inline constexpr double CORRECTOR_TOLERANCE = 1e-05;
inline constexpr double MATCH_TOLERANCE = 1e-05;
inline constexpr int MAX_MATCH_TRIALS = 20;
inline constexpr double SECOND_TRIAL_OFFSET = 2.0;
inline constexpr int MAX_CORRECTOR_PASSES = 1000;

struct FlightState {
  double range = 0;
  double y = 0;
  double z = 0;
  double t = 0;
  double vx = 0;
  double vy = 0;
  double vz = 0;
  double slope_vx = 0;
  double slope_vy = 0;
  double slope_vz = 0;
};

// What the final run shows: the header, then the table. Trial runs call none of it.
class TrajectorySink {
 public:
  virtual ~TrajectorySink() = default;
  virtual void header(const CaseInputs& inputs) = 0;
  virtual void begin_table(const FlightState& muzzle, const CaseInputs& inputs) = 0;
  virtual void offer_row(const FlightState& state) = 0;
  virtual void end_table() = 0;
};

// A sink that shows nothing: for benchmarks and tests of the physics alone.
class SilentSink : public TrajectorySink {
 public:
  void header(const CaseInputs&) override {}
  void begin_table(const FlightState&, const CaseInputs&) override {}
  void offer_row(const FlightState&) override {}
  void end_table() override {}
};

struct AirAtHeight {
  double temperature;  // deg F
  double sound_speed;  // ft/s
  double density;      // relative to the density at height 0
};

// Algorithm C.
AirAtHeight atmosphere_at(const AtmosphereCoefficients& c, double temperature, double h);

struct MatchSearch {
  int trial_count = 0;
  std::array<double, MAX_MATCH_TRIALS + 2> trial_elevations{};  // 1-based
  std::array<double, MAX_MATCH_TRIALS + 2> trial_heights{};
};

// The whole case: the match search (writing inputs.elevation) when match_range is not 0, then
// the final run through `sink`. Arithmetic faults end the program (error 11, 6 or 5).
// Returns the search record, for tests.
MatchSearch compute_trajectory(CaseInputs& inputs, const DragTable& table, TrajectorySink& sink);

}  // namespace kv
