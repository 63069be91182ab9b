#pragma once
// The trajectory of a bullet as a point mass in three dimensions: one range unit per step, a
// predictor and a trapezoidal corrector repeated until the airspeed settles; the search for the
// elevation through a match point by the secant rule; and the table rows of the final run.
//
//   kv::TrajectoryInputs in;                 // the start-up default case
//   in.max_range = 1000;
//   const kv::DragTable g7 = kv::load_drag_table("KvG7.DAT");
//   kv::RowCallback print([](const kv::TrajectoryRow& row) { ... });
//   const kv::TrajectoryResult result = kv::compute_trajectory(in, g7, print);

#include <array>
#include <functional>
#include <span>

#include "kovalt/drag_table.hpp"
#include "kovalt/standard_atmosphere.hpp"

namespace kv {

inline constexpr double GRAVITY = 32.17405;  // ft/s^2
inline constexpr double MINUTES_PER_RADIAN = 3437.74677;
inline constexpr double CORRECTOR_TOLERANCE = 1e-05;  // relative change of the airspeed
inline constexpr double MATCH_TOLERANCE = 1e-05;      // feet
inline constexpr int MAX_MATCH_TRIALS = 20;
inline constexpr double SECOND_TRIAL_OFFSET = 2.0;  // minutes
inline constexpr int MAX_CORRECTOR_PASSES = 1000;
inline constexpr double FEET_PER_YARD = 3;
inline constexpr double METERS_PER_FOOT = 0.3048;

enum class RangeUnit { yards, meters };

// Feet in one range unit: 3, or 1 / 0.3048.
constexpr double feet_per_unit(RangeUnit unit) {
  return unit == RangeUnit::yards ? FEET_PER_YARD : 1 / METERS_PER_FOOT;
}

// One case, in the units the computation works in. The defaults are the start-up case of the
// dialogue: 2800 ft/s, a ballistic coefficient of 0.4, a 10 mph cross wind, zeroed at 200
// yards, a table every 50 yards to 500.
struct TrajectoryInputs {
  RangeUnit unit = RangeUnit::yards;  // of every range below and of the rows
  StandardAtmosphere atmosphere = StandardAtmosphere::army_standard_metro;
  double muzzle_velocity = 2800;                             // ft/s
  double ballistic_coefficient = static_cast<double>(0.4f);  // lb/in^2
  double sight_height = 1.5;   // inches of the line of sight above the bore
  double elevation = 0;        // minutes of angle; the first trial when zeroing
  double density_ratio = 1;    // air density at the line of sight / sea-level standard
  double temperature = 59;     // deg F at the line of sight
  double print_interval = 50;  // range units between two rows
  double max_range = 500;      // range units: where the final run ends
  double range_wind = 0;       // mph, positive downrange (a tail wind)
  double cross_wind = 10;      // mph, positive towards positive deflection
  double match_range = 200;    // range units of the match point; 0: no search
  double match_height = 0;     // inches of the match point above the line of sight
};

// The state of a run after a step (or at the muzzle). Lengths in feet, speeds in ft/s.
struct FlightState {
  double range = 0;  // range units from the muzzle, a whole number after every step
  double y = 0;      // height above the line of sight
  double z = 0;      // deflection, positive where a positive cross wind blows
  double t = 0;      // seconds of flight
  double vx = 0;     // velocity over the ground
  double vy = 0;
  double vz = 0;
  double slope_vx = 0;  // change of each velocity component per foot downrange, as last
  double slope_vy = 0;  // evaluated (the corrector's last pass; not at the state itself)
  double slope_vz = 0;
};

// One line of the range table.
struct TrajectoryRow {
  double range = 0;       // range units
  double height = 0;      // inches above the line of sight
  double deflection = 0;  // inches
  double velocity = 0;    // ft/s over the ground
  double time = 0;        // seconds
  double vx = 0;          // ft/s
  double vy = 0;
  double vz = 0;
};

// What the final run hands out, in this order: final_run once, then the muzzle row, then for
// the muzzle and after every step the state, each step's state followed by its row when one is
// due. A row is due at the first step that reaches or passes each multiple of the print
// interval (no interpolation); the muzzle row shows -sight_height and the muzzle velocity as
// given. Trial runs of the match search hand out nothing. An observer may throw to stop the
// computation; the exception passes through compute_trajectory.
class TrajectoryObserver {
 public:
  virtual ~TrajectoryObserver() = default;
  // The final run starts at `elevation` (minutes): the one found, or the one given.
  virtual void final_run(double elevation) { (void)elevation; }
  virtual void row(const TrajectoryRow& row) { (void)row; }
  virtual void state(const FlightState& state) { (void)state; }
};

// An observer that hands every row to a function.
class RowCallback : public TrajectoryObserver {
 public:
  explicit RowCallback(std::function<void(const TrajectoryRow&)> on_row)
      : on_row_(std::move(on_row)) {}
  void row(const TrajectoryRow& row) override { on_row_(row); }

 private:
  std::function<void(const TrajectoryRow&)> on_row_;
};

// A trial of the match search: its elevation and the height where it reached the match range.
struct MatchTrial {
  double elevation;  // minutes
  double height;     // feet above the line of sight
};

struct TrajectoryResult {
  double elevation = 0;  // minutes: of the final run
  bool zeroing = false;  // the match search ran (match_range not 0)
  bool matched = false;  // it ended within MATCH_TOLERANCE (else after MAX_MATCH_TRIALS)
  int trial_count = 0;   // trials recorded: a trial that meets the tolerance is not
  std::array<MatchTrial, MAX_MATCH_TRIALS> trials{};
  int row_count = 0;   // rows handed out, the muzzle row included
  FlightState last{};  // the state after the last step of the final run

  std::span<const MatchTrial> recorded_trials() const {
    return {trials.data(), static_cast<std::size_t>(trial_count)};
  }
};

// Computes one case: when match_range is not 0, trial runs to the match range, from the given
// elevation, then that plus SECOND_TRIAL_OFFSET, then by the secant rule, until the height is
// within MATCH_TOLERANCE of match_height or MAX_MATCH_TRIALS trials are recorded; then the
// final run from the muzzle to max_range, handed to `observer` as it goes. Never writes its
// inputs, shows nothing. Throws Error: 11 for a division by zero (a muzzle velocity or a
// ballistic coefficient of 0, two trials with the same height), 6 for a result beyond the
// double range or a corrector that does not settle, 5 for a root of a negative number, and the
// lookup errors of the drag table (9, 11, 6). Places are in the 220s.
TrajectoryResult compute_trajectory(const TrajectoryInputs& inputs, const DragTable& table,
                                    TrajectoryObserver& observer);
// The same with nothing observed.
TrajectoryResult compute_trajectory(const TrajectoryInputs& inputs, const DragTable& table);

}  // namespace kv
