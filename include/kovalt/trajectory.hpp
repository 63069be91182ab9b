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
#include <optional>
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

// The wind over a stretch of the range, from `start_yd_or_m` (downrange over level ground from
// the muzzle) to the start of the next zone or the end of the run. The components are those of
// TrajectoryInputs; `vertical_wind_mph` is positive up.
struct WindZone {
  double start_yd_or_m = 0;
  double range_wind_mph = 0;
  double cross_wind_mph = 0;
  double vertical_wind_mph = 0;
  friend bool operator==(const WindZone&, const WindZone&) = default;
};
inline constexpr int MAX_WIND_ZONES = 8;

// A wind of `speed_mph` blowing from `from_deg`, clockwise from the target as the shooter faces
// it: 0 from the target (a head wind), 90 from the right, 180 from behind, 270 from the left
// (on a clock face, hour H is H * 30 degrees). A wind from the right blows towards negative
// deflection. Exact at every multiple of 90 degrees, so that a wind from 3 o'clock is a cross
// wind and nothing else.
WindZone wind_from(double start_yd_or_m, double speed_mph, double from_deg,
                   double vertical_mph = 0);

// The day the rifle was zeroed, where it differs from the day of the shot: each value left
// empty is the shot's own, but the look angle, which is level unless given (a rifle is zeroed
// level). The match search runs in these conditions; the shot is fired with the elevation it
// finds. Without a match range they are not used.
struct ZeroConditions {
  std::optional<double> density_ratio;
  std::optional<double> temperature_f;
  std::optional<double> muzzle_velocity_fps;  // at the zero's powder temperature
  std::optional<double> look_angle_deg;       // of the zero's line of sight, uphill positive
  friend bool operator==(const ZeroConditions&, const ZeroConditions&) = default;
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
  // The wind blowing up (negative: down), from the muzzle, for a shot across a valley or up a
  // slope: the air moves up and the bullet's airspeed with it.
  double vertical_wind_mph = 0;
  // Winds by range: zone k blows from its start on, the case's own winds (range, cross and
  // vertical) before the first. The starts increase strictly; wind_zone_count are used.
  std::array<WindZone, MAX_WIND_ZONES> wind_zones{};
  int wind_zone_count = 0;
  // With a twist: the aerodynamic jump, the vertical deflection a cross wind at the muzzle gives
  // a spinning bullet, added to the height of every row (see aerodynamic_jump_moa).
  bool aerodynamic_jump = false;
  ZeroConditions zero{};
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
  double jump_in = 0;             // the aerodynamic jump, included in height_in
};

// What the final run hands out, in this order: final_run once, then the muzzle row, then for
// the muzzle and after every step the state, each step's state followed by its row when one is
// due. A row is due at the first step that reaches or passes each multiple of the print
// interval; the muzzle row shows -sight_height and the muzzle velocity as given. On a level
// line of sight a row is that step's state (no interpolation). With a look angle a row falls
// at its multiple of the print interval exactly: the state there is interpolated between the
// two steps around it (position, velocity and time, linearly in the steps), but where the
// interval is shorter than a step and the multiple lies behind the step before, the row is the
// step's state, as on a level line. Trial runs of the match search hand out nothing. An
// observer may throw to stop the computation; the exception passes through
// compute_trajectory.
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

// The aerodynamic jump in minutes of angle (true minutes), up positive: with
// `aerodynamic_jump` and a twist, (0.01 SG - 0.0024 L + 0.032) minutes per mph of the cross
// wind at the muzzle, with SG the stability factor and L the bullet's length in calibres. A
// right-hand twist in a wind from the right (a negative cross wind) jumps up, from the left
// down; a left-hand twist the other way. 0 otherwise. Throws as stability_factor.
double aerodynamic_jump_moa(const TrajectoryInputs& inputs);

// The muzzle velocity at a powder temperature: velocity + sensitivity * (powder - reference),
// with the velocity measured at the reference temperature (ft/s, ft/s per deg F, deg F).
double velocity_at_powder_temperature(double velocity, double sensitivity, double powder,
                                      double reference);

// Computes one case. First check_inputs(inputs, table) (kovalt/input_check.hpp): a fault is
// Error 5 at place 232, its detail the fault's message. Then, when match_range is not 0, trial
// runs to the match range, from the given elevation, then that plus SECOND_TRIAL_OFFSET, then by
// the secant rule, until the height is within MATCH_TOLERANCE of match_height or
// MAX_MATCH_TRIALS trials are recorded (in the zero conditions, when they differ from the
// shot's; on a sloped zero the height at the match range is interpolated between the steps
// around it); then the final run from the muzzle to max_range, handed to `observer` as it
// goes. Never writes its inputs, shows nothing.
//
// Throws Error, places in the 220s: 5 at 228 when a trial of the search, or the elevation found
// with the look angle, points 90 degrees or more from level; 11 for a division by zero (two
// trials with the same height, a bullet brought to a stop); 6 for a result beyond the double
// range or a corrector that does not settle; 5 for a root of a negative number; 6 at 216 for a
// drag-table slope beyond the double range; 11 at 231 for a stability factor with a density
// ratio of 0. The message of a failure in flight says in plain words what happened to the
// bullet (it fell below the drag table's lowest Mach number or rose past its highest, it
// stopped going downrange, it fell far below the line of sight), at what range, and what to
// change; that of a match search that finds no elevation says so and names the match range.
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
