#include "trajectory/integrator.hpp"

#include <cmath>

#include "kovalt/checked.hpp"
#include "kovalt/error.hpp"

namespace kv {

namespace {

// What every run of one case shares: the case values worked out once, and the run values.
struct CaseRun {
  const CaseInputs& inputs;
  const DragTable& table;
  double range_wind_fps = 0;
  double cross_wind_fps = 0;
  double match_height_ft = 0;
  bool matching = false;
  double end_range = 0;
  double drag_factor = 0;
};

// The air at height h, as atmosphere_at gives it; defined here so that every step inlines it.
// A non-finite temperature is caught by the root of the speed of sound.
inline AirAtHeight air_at(const AtmosphereCoefficients& c, double temperature, double h) {
  const double temp =
      checked::exp(h * (h * c.temperature_lapse_2 + c.temperature_lapse_1), Place::atmosphere) *
          (temperature + RANKINE_OFFSET) -
      RANKINE_OFFSET;
  const double sound = checked::finite(
      checked::sqrt(RANKINE_OFFSET + temp, Place::atmosphere) * c.sound_speed_factor,
      Place::atmosphere);
  const double density =
      checked::exp(h * (h * c.density_lapse_2 + c.density_lapse_1), Place::atmosphere);
  return {temp, sound, density};
}

struct Slopes {
  double vx;
  double vy;
  double vz;
};

// Speed relative to the air, which moves with the two winds and has no vertical motion.
inline double airspeed(const CaseRun& run, double vx, double vy, double vz) {
  const double ax = vx - run.range_wind_fps;
  const double az = vz - run.cross_wind_fps;
  return std::sqrt(ax * ax + vy * vy + az * az);
}

// Change of each velocity component per foot of downrange travel, at velocity (vx, vy, vz)
// with airspeed v = airspeed(run, vx, vy, vz), in the air `air`. The caller has the airspeed
// already (the corrector needs it for its test), so it is passed in rather than worked out
// twice. It is checked here, before it reaches the drag lookup; a non-finite slope shows up in
// the velocity that it corrects, which the caller checks.
inline Slopes compute_slopes(const CaseRun& run, double vx, double vy, double vz, double v,
                             const AirAtHeight& air) {
  if (!std::isfinite(v)) checked::fail_overflow(Place::slopes);
  const double mach = v / air.sound_speed;  // sound_speed is checked non-zero per step
  const double cd = run.table.drag_coefficient(mach);
  // The lookup comes first, as in the formula: a table too short for it stops before vx does.
  if (vx == 0.0) checked::fail_division(Place::slopes);
  const double f = (((cd * run.drag_factor) * v) * air.density) / vx;
  return {(vx - run.range_wind_fps) * f, vy * f - GRAVITY / vx, (vz - run.cross_wind_fps) * f};
}

// The air at the start height of a step, shared by every corrector pass of that step.
inline AirAtHeight air_for_step(const CaseRun& run, double h) {
  const AirAtHeight air = air_at(run.inputs.coefficients, run.inputs.temperature, h);
  if (air.sound_speed == 0.0) checked::fail_division(Place::atmosphere);
  return air;
}

// The muzzle state for the current elevation; the final run shows the header and muzzle row.
FlightState start_run(CaseRun& run, TrajectorySink& sink) {
  const CaseInputs& in = run.inputs;
  const double theta = in.elevation / MINUTES_PER_RADIAN;
  FlightState s;
  s.vx = std::cos(theta) * in.muzzle_velocity;
  s.vy = std::sin(theta) * in.muzzle_velocity;
  s.vz = 0;
  s.range = 0;
  s.y = -in.sight_height / 12;
  s.z = 0;
  s.t = 0;
  if (!std::isfinite(s.vx) || !std::isfinite(s.vy) || !std::isfinite(s.y))
    checked::fail_overflow(Place::start_run);
  run.end_range = run.matching ? in.match_range : in.max_range;
  if (!run.matching) {
    sink.header(in);
    sink.begin_table(s, in);
  }
  run.drag_factor = checked::div(in.density_ratio * in.coefficients.drag_constant,
                                 in.ballistic_coefficient, Place::drag_factor);
  const Slopes k = compute_slopes(run, s.vx, s.vy, s.vz, airspeed(run, s.vx, s.vy, s.vz),
                                  air_for_step(run, s.y));
  s.slope_vx = k.vx;
  s.slope_vy = k.vy;
  s.slope_vz = k.vz;
  return s;
}

// One step of one range unit: predictor, then the trapezoidal corrector until the airspeed
// settles, all at the height where the step starts.
void advance_step(const CaseRun& run, FlightState& s) {
  const double step = run.inputs.step_feet;
  const AirAtHeight air = air_for_step(run, s.y);
  const double range = s.range + run.inputs.step_units;

  double vx = step * s.slope_vx + s.vx;
  double vy = step * s.slope_vy + s.vy;
  double vz = step * s.slope_vz + s.vz;
  double v = airspeed(run, vx, vy, vz);
  Slopes k{};
  int passes = 0;
  for (;;) {
    if (passes == MAX_CORRECTOR_PASSES) checked::fail_overflow(Place::corrector_bound);
    ++passes;
    const double v_before = v;
    k = compute_slopes(run, vx, vy, vz, v, air);
    vx = ((k.vx + s.slope_vx) * 0.5) * step + s.vx;
    vy = ((k.vy + s.slope_vy) * 0.5) * step + s.vy;
    vz = ((k.vz + s.slope_vz) * 0.5) * step + s.vz;
    v = airspeed(run, vx, vy, vz);
    // A non-finite velocity component or slope makes the airspeed non-finite too.
    if (!std::isfinite(v)) checked::fail_overflow(Place::corrector);
    if (std::fabs(checked::div(v - v_before, v, Place::corrector)) <= CORRECTOR_TOLERANCE) break;
  }

  const double vx_sum = vx + s.vx;
  if (vx_sum == 0.0) checked::fail_division(Place::step_position);
  const double y = step * ((vy + s.vy) / vx_sum) + s.y;
  const double z = step * ((vz + s.vz) / vx_sum) + s.z;
  const double t = (step * 2) / vx_sum + s.t;
  if (!std::isfinite(y) || !std::isfinite(z) || !std::isfinite(t))
    checked::fail_overflow(Place::step_position);

  s.range = range;
  s.y = y;
  s.z = z;
  s.t = t;
  s.vx = vx;
  s.vy = vy;
  s.vz = vz;
  s.slope_vx = k.vx;
  s.slope_vy = k.vy;
  s.slope_vz = k.vz;
}

// A run from the muzzle to end_range; returns the state after its last step.
FlightState run_once(CaseRun& run, TrajectorySink& sink) {
  FlightState s = start_run(run, sink);
  const bool final_run = !run.matching;
  do {
    advance_step(run, s);
    if (final_run) sink.offer_row(s);
  } while (s.range < run.end_range);
  return s;
}

// After a trial run ending at height y: records the trial and writes the next elevation into
// the case, or ends the search. Returns whether another trial is due.
bool next_trial(CaseRun& run, MatchSearch& search, CaseInputs& inputs, double y) {
  if (std::fabs(y - run.match_height_ft) < MATCH_TOLERANCE) return false;
  const int n = ++search.trial_count;
  search.trial_elevations[n] = inputs.elevation;
  search.trial_heights[n] = y;
  double next;
  if (n == 1) {
    next = inputs.elevation + SECOND_TRIAL_OFFSET;
  } else {
    if (n >= MAX_MATCH_TRIALS) return false;
    const double e1 = search.trial_elevations[n - 1];
    const double e2 = search.trial_elevations[n];
    const double y1 = search.trial_heights[n - 1];
    const double y2 = search.trial_heights[n];
    next = checked::div((e1 - e2) * (run.match_height_ft - y2), y1 - y2, Place::secant) + e2;
  }
  search.trial_elevations[n + 1] = checked::finite(next, Place::secant);
  inputs.elevation = next;
  return true;
}

}  // namespace

AirAtHeight atmosphere_at(const AtmosphereCoefficients& c, double temperature, double h) {
  return air_at(c, temperature, h);
}

MatchSearch compute_trajectory(CaseInputs& inputs, const DragTable& table, TrajectorySink& sink) {
  MatchSearch search;
  CaseRun run{inputs, table};
  run.range_wind_fps = checked::finite((inputs.range_wind * 22) / 15, Place::case_values);
  run.cross_wind_fps = checked::finite((inputs.cross_wind * 22) / 15, Place::case_values);
  run.match_height_ft = checked::finite(inputs.match_height / 12, Place::case_values);
  run.matching = inputs.match_range != 0;

  while (run.matching) {
    const FlightState end = run_once(run, sink);
    run.matching = next_trial(run, search, inputs, end.y);
  }
  run_once(run, sink);
  sink.end_table();
  return search;
}

}  // namespace kv
