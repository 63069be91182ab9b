#pragma once
// The trajectory of a bullet as a point mass in three dimensions: one range unit per step, a
// predictor and a trapezoidal corrector repeated until the airspeed settles; the search for the
// elevation through a match point by the secant rule; and the table rows of the final run.
//
//   kv::TrajectoryInputs in;                 // a level shot, no wind, no zero
//   in.max_range_yd_or_m = 1000;
//   const kv::DragTable g7 = kv::load_drag_table("KvG7.DAT");
//   kv::RowCallback print([](const kv::TrajectoryRow& row) { ... });
//   const kv::TrajectoryResult result = kv::compute_trajectory(in, g7, print);

#include <array>
#include <atomic>
#include <functional>
#include <span>

#include "kovalt/drag_table.hpp"
#include "kovalt/standard_atmosphere.hpp"
#include "kovalt/units.hpp"

namespace kv {

inline constexpr double GRAVITY = 32.17405;  // ft/s^2
// The minutes of the elevation: close to, but not exactly, 10800 / pi.
inline constexpr double MINUTES_PER_RADIAN = 3437.74677;
inline constexpr double CORRECTOR_TOLERANCE = 1e-05;  // relative change of the airspeed
inline constexpr double MATCH_TOLERANCE = 1e-05;      // feet
inline constexpr int MAX_MATCH_TRIALS = 20;
inline constexpr double SECOND_TRIAL_OFFSET = 2.0;  // minutes
inline constexpr int MAX_CORRECTOR_PASSES = 1000;
inline constexpr double EARTH_ROTATION = 7.292115e-5;  // rad/s

// The unit of the ranges of a case and of its rows.
enum class RangeUnit { yards, meters };

// Feet in one range unit: 3, or 1 / 0.3048.
constexpr double feet_per_unit(RangeUnit unit) {
  return unit == RangeUnit::yards ? FEET_PER_YARD : 1 / METERS_PER_FOOT;
}

// The bullet and its rifling, for the drift of a spinning bullet. A twist of 0: no spin drift.
struct SpinInputs {
  double twist_in = 0;  // inches per turn, negative for a left-hand twist
  double diameter_in = 0;
  double length_in = 0;
  double weight_gr = 0;
  friend bool operator==(const SpinInputs&, const SpinInputs&) = default;
};

// One case, in the units the computation works in. The defaults are a plain level shot: no
// wind, no search for the elevation, a table every 50 yards to 500. check_inputs
// (kovalt/input_check.hpp) says which values a case may hold.
struct TrajectoryInputs {
  RangeUnit unit = RangeUnit::yards;  // of every range below and of the rows
  StandardAtmosphere atmosphere = StandardAtmosphere::army_standard_metro;
  double muzzle_velocity_fps = 2800;
  double ballistic_coefficient_lb_in2 = 0.4;
  double sight_height_in = 1.5;  // the line of sight above the bore
  double elevation_moa = 0;      // the bore above the line of sight; the first trial when zeroing
  double density_ratio = 1;      // air density at the line of sight / sea-level standard
  double temperature_f = 59;     // at the line of sight
  double print_interval_yd_or_m = 50;
  double max_range_yd_or_m = 500;  // where the final run ends
  double range_wind_mph = 0;       // positive downrange (a tail wind)
  double cross_wind_mph = 0;       // positive towards positive deflection
  double match_range_yd_or_m = 0;  // of the match point; 0: no search for the elevation
  double match_height_in = 0;      // of the match point above the line of sight

  // Beyond a level shot: each is off at its default, and with all of them off the run is the
  // level run above, bit for bit.
  // The line of sight above level (negative: downhill). The match search runs on a level line
  // of sight with the sight upright (a rifle zeroed level and upright, in every other condition
  // of the case); the final run is fired at the elevation found plus the look angle, its rows
  // fall by the distance along the line of sight and their heights are across it.
  double look_angle_deg = 0;
  // The sight turned clockwise, as the shooter sees it: the elevation on the sight splits into
  // an upward part (cos) and one to the right (sin).
  double cant_deg = 0;
  bool coriolis = false;    // the earth's rotation, at:
  double latitude_deg = 0;  // north positive
  double azimuth_deg = 0;   // of the line of fire, clockwise from north
  SpinInputs spin{};
  friend bool operator==(const TrajectoryInputs&, const TrajectoryInputs&) = default;
};

// The case the dialogue starts from, and rangecard without options: a 10 mph cross wind and a
// zero at 200 yards. Its ballistic coefficient is 0.4 in single precision, widened: the
// dialogue holds its start-up value as a single, and its printer copy shows all of it
// (.400000005960464).
constexpr TrajectoryInputs start_up_case() {
  TrajectoryInputs in;
  in.ballistic_coefficient_lb_in2 = static_cast<double>(0.4f);
  in.cross_wind_mph = 10;
  in.match_range_yd_or_m = 200;
  return in;
}

// Whether the shot is the level one: no look angle, no cant, no Coriolis (spin drift is shown
// on the rows only and leaves the flight as it is).
constexpr bool is_level_shot(const TrajectoryInputs& in) {
  return in.look_angle_deg == 0 && in.cant_deg == 0 && !in.coriolis;
}

// The state of a run after a step (or at the muzzle), in the level frame: downrange, up, and
// across to the right.
struct FlightState {
  // From the muzzle over level ground: a whole number after every step of a level shot; a look
  // angle A makes the steps cos(A) long.
  double range_yd_or_m = 0;
  double y_ft = 0;  // above the level through the sight (the height of the air)
  double z_ft = 0;  // from the sight, positive where a positive cross wind blows
  double t_s = 0;
  double vx_fps = 0;  // over the ground
  double vy_fps = 0;
  double vz_fps = 0;
  // The change of each velocity component per foot downrange, as last evaluated (the
  // corrector's last pass; not at the state itself).
  double slope_vx_per_ft = 0;
  double slope_vy_per_ft = 0;
  double slope_vz_per_ft = 0;
};

// One line of the range table.
struct TrajectoryRow {
  double range_yd_or_m = 0;  // along the line of sight
  double height_in = 0;      // from the line of sight, across it (up positive)
  double deflection_in = 0;  // the spin drift included
  double velocity_fps = 0;   // over the ground
  double time_s = 0;
  double vx_fps = 0;  // in the level frame
  double vy_fps = 0;
  double vz_fps = 0;
  double horizontal_yd_or_m = 0;  // over level ground from the sight
  double spin_drift_in = 0;       // to the right for a right-hand twist
  double air_height_ft = 0;       // above the level through the sight, where the air is taken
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
  double elevation_moa;
  double height_ft;  // above the line of sight
};

// What a computation gives besides what it handed out.
struct TrajectoryResult {
  double elevation_moa = 0;  // of the final run
  bool zeroing = false;      // the match search ran (match_range not 0)
  bool matched = false;      // it ended within MATCH_TOLERANCE (else after MAX_MATCH_TRIALS)
  int trial_count = 0;       // trials recorded: a trial that meets the tolerance is not
  std::array<MatchTrial, MAX_MATCH_TRIALS> trials{};
  double stability_factor = 0;  // of the spinning bullet; 0 without a twist
  int row_count = 0;            // rows handed out, the muzzle row included
  FlightState last{};           // the state after the last step of the final run
  // The stop flag ended the computation between two steps: the trials and rows so far are all
  // there is, and `last` and (when it came in the search) `elevation_moa` are not set.
  bool stopped = false;

  std::span<const MatchTrial> recorded_trials() const {
    return {trials.data(), static_cast<std::size_t>(trial_count)};
  }
};

// The gyroscopic stability factor by Miller's rule, 30 W / (n^2 D^3 l (1 + l^2)) with n the
// twist and l the length in calibres, corrected for the muzzle velocity by (v / 2800)^(1/3)
// and for the air by 1 / density_ratio. 0 when the twist is 0; Error 11 (place 231) when the
// diameter, the length or the density ratio is 0.
double stability_factor(const TrajectoryInputs& inputs);

// The spin drift in inches after t seconds: 1.25 (SG + 1.2) t^1.83, to the right for a twist
// above 0 (right-hand), to the left below; 0 for a twist of 0.
double spin_drift(double stability_factor, double twist, double t);

// The muzzle velocity at a powder temperature: velocity + sensitivity * (powder - reference),
// with the velocity measured at the reference temperature (ft/s, ft/s per deg F, deg F).
double velocity_at_powder_temperature(double velocity, double sensitivity, double powder,
                                      double reference);

// Computes one case. First check_inputs(inputs, table) (kovalt/input_check.hpp): a fault is
// Error 5 at place 232, its detail the fault's message. Then, when match_range is not 0, trial
// runs to the match range, from the given elevation, then that plus SECOND_TRIAL_OFFSET, then by
// the secant rule, until the height is within MATCH_TOLERANCE of match_height or
// MAX_MATCH_TRIALS trials are recorded; then the final run from the muzzle to max_range, handed
// to `observer` as it goes. Never writes its inputs, shows nothing.
//
// Throws Error, places in the 220s: 5 at 228 when a trial of the search, or the elevation found
// with the look angle, points 90 degrees or more from level; 11 for a division by zero (two
// trials with the same height, a bullet brought to a stop); 6 for a result beyond the double
// range or a corrector that does not settle; 5 for a root of a negative number; 6 at 216 for a
// drag-table slope beyond the double range; 11 at 231 for a stability factor with a density
// ratio of 0.
//
// When `stop` is given, the computation checks it between every two steps, of the trials and
// of the final run, and ends at the first step that sees it true, with `stopped` set in the
// result. Another thread may set it at any time.
//
// Thread-safe: every run's state is local to the call, and nothing is kept between calls. Any
// number of threads may compute at once, sharing one drag table, which is only read.
TrajectoryResult compute_trajectory(const TrajectoryInputs& inputs, const DragTable& table,
                                    TrajectoryObserver& observer,
                                    const std::atomic<bool>* stop = nullptr);
// The same with nothing observed.
TrajectoryResult compute_trajectory(const TrajectoryInputs& inputs, const DragTable& table);

}  // namespace kv
