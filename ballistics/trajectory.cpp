#include "kovalt/trajectory.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ballistics/drag_lookup.hpp"
#include "ballistics/rows.hpp"
#include "ballistics/sight_view.hpp"
#include "ballistics/trajectory_internal.hpp"
#include "kovalt/error.hpp"
#include "kovalt/input_check.hpp"
#include "numbers/checked.hpp"
#include "numbers/portable_math.hpp"

namespace kv {

namespace {

using detail::RowSelection;
using detail::RunOptions;
using detail::SightView;

// The trial states kept for the final run, which repeats the last trial from the muzzle: up
// to this many; beyond them the final run goes on computing from the last one kept.
constexpr std::size_t KEPT_TRIAL_STATES = 1024;

// What every run of one case shares: the case values worked out once, and the run values.
struct CaseRun {
  const TrajectoryInputs& in;
  const DragTable& table;
  AtmosphereCoefficients air;
  double step_units = 1;
  double step_feet = 0;
  double range_wind_fps = 0;
  double cross_wind_fps = 0;
  double vertical_wind_fps = 0;  // the field path's only
  int next_zone = 0;             // the first wind zone not yet blowing
  double match_height_ft = 0;
  double end_range = 0;
  double drag_factor = 0;
  double absolute_temperature = 0;  // at height 0, deg R
  bool linear_air = false;
  int segment = 0;  // the drag table segment of the last lookup
  // A field shot (not level): twice the earth's rotation in the frame downrange, up, right
  // (zero without Coriolis), and the look angle and cant of the run, both 0 for the trials:
  // a rifle is zeroed level and upright.
  double spin_down = 0;
  double spin_up = 0;
  double spin_right = 0;
  double look_angle = 0;  // radians
  double cant = 0;        // radians
  // A zero on a sloped line of sight: the trials end at the match range along it, and their
  // height is across it. Null for a level zero.
  const SightView* trial_view = nullptr;
  double trial_look_deg = 0;  // the zero's look angle, for the trials' direction check
  bool checked = false;       // see RunOptions
  const std::atomic<bool>* stop = nullptr;
};

// Miles per hour in feet per second, as every wind of a case is converted.
inline double wind_fps(double mph) {
  return checked::finite((mph * 22) / 15, Place::case_values);
}

// The case's own winds, blowing from the muzzle until the first zone.
void start_winds(CaseRun& run) {
  const TrajectoryInputs& in = run.in;
  run.range_wind_fps = wind_fps(in.range_wind_mph);
  run.cross_wind_fps = wind_fps(in.cross_wind_mph);
  run.vertical_wind_fps = wind_fps(in.vertical_wind_mph);
  run.next_zone = 0;
}

// The winds of the zones that have begun by `range` (over level ground from the muzzle).
inline void wind_at(CaseRun& run, double range) {
  const TrajectoryInputs& in = run.in;
  while (run.next_zone < in.wind_zone_count &&
         in.wind_zones[run.next_zone].start_yd_or_m <= range) {
    const WindZone& zone = in.wind_zones[run.next_zone++];
    run.range_wind_fps = wind_fps(zone.range_wind_mph);
    run.cross_wind_fps = wind_fps(zone.cross_wind_mph);
    run.vertical_wind_fps = wind_fps(zone.vertical_wind_mph);
  }
}

// Thrown between two steps when the stop flag is set, and caught where the case started.
struct Stopped {};

inline void stop_point(const std::atomic<bool>* stop) {
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) [[unlikely]]
    throw Stopped{};
}

// Whether both exponents lack their quadratic term (the Army Standard Metro). Then
// h * (h * 0 + linear) is h * linear itself (h is finite: every state is checked), so the
// shorter form gives the same bits.
inline bool is_linear(const AtmosphereCoefficients& c) {
  return c.temperature_lapse_2 == 0 && c.density_lapse_2 == 0;
}

inline double lapse_exponent(bool linear_air, double h, double quadratic, double linear) {
  if (linear_air) return h * linear;
  return h * (h * quadratic + linear);
}

// The air at height h, given the absolute temperature at height 0; defined here so that every
// step inlines it. A non-finite temperature is caught by the root of the speed of sound.
inline AirAtHeight air_at(const AtmosphereCoefficients& c, bool linear_air,
                          double absolute_temperature, double h) {
  const double temp =
      checked::exp(lapse_exponent(linear_air, h, c.temperature_lapse_2, c.temperature_lapse_1),
                   Place::atmosphere) *
          absolute_temperature -
      RANKINE_OFFSET;
  const double sound = checked::finite(
      checked::sqrt(RANKINE_OFFSET + temp, Place::atmosphere) * c.sound_speed_factor,
      Place::atmosphere);
  const double density = checked::exp(
      lapse_exponent(linear_air, h, c.density_lapse_2, c.density_lapse_1), Place::atmosphere);
  return {temp, sound, density};
}

struct Slopes {
  double vx;
  double vy;
  double vz;
};

// Speed relative to the air, which moves with the winds: on a level shot with the two, on a
// field shot also up or down (a vertical wind of 0 leaves vy as it is, bit for bit).
template <bool Field>
inline double airspeed(const CaseRun& run, double vx, double vy, double vz) {
  const double ax = vx - run.range_wind_fps;
  const double az = vz - run.cross_wind_fps;
  if constexpr (Field) {
    const double ay = vy - run.vertical_wind_fps;
    return std::sqrt(ax * ax + ay * ay + az * az);
  }
  return std::sqrt(ax * ax + vy * vy + az * az);
}

// Change of each velocity component per foot of downrange travel, at velocity (vx, vy, vz)
// with airspeed v = airspeed(run, vx, vy, vz), in the air `air`. The caller has the airspeed
// already (the corrector needs it for its test), so it is passed in rather than worked out
// twice. It is checked here, before it reaches the drag lookup; a non-finite slope shows up in
// the velocity that it corrects, which the caller checks.
template <bool Field>
inline Slopes compute_slopes(CaseRun& run, double vx, double vy, double vz, double v,
                             const AirAtHeight& air) {
  if (!std::isfinite(v)) checked::fail_overflow(Place::slopes);
  const double mach = v / air.sound_speed_fps;  // checked non-zero per step
  const double cd = detail::drag_coefficient(run.table, mach, run.segment);
  // The lookup comes first, as in the formula: a table too short for it stops before vx does.
  if (vx == 0.0) checked::fail_division(Place::slopes);
  const double f = (((cd * run.drag_factor) * v) * air.density_factor) / vx;
  const double ay = Field ? vy - run.vertical_wind_fps : vy;
  Slopes k{(vx - run.range_wind_fps) * f, ay * f - GRAVITY / vx, (vz - run.cross_wind_fps) * f};
  if constexpr (Field) {
    // The Coriolis acceleration -2 Omega x v over the ground, per foot downrange.
    k.vx += (run.spin_right * vy - run.spin_up * vz) / vx;
    k.vy += (run.spin_down * vz - run.spin_right * vx) / vx;
    k.vz += (run.spin_up * vx - run.spin_down * vy) / vx;
  }
  return k;
}

// The air at the start height of a step, shared by every corrector pass of that step.
inline AirAtHeight air_for_step(const CaseRun& run, double h) {
  const AirAtHeight air = air_at(run.air, run.linear_air, run.absolute_temperature, h);
  if (air.sound_speed_fps == 0.0) checked::fail_division(Place::atmosphere);
  return air;
}

// Hands out the rows of the final run and counts them.
template <bool Field>
class RowHandout {
 public:
  RowHandout(const TrajectoryInputs& in, const SightView& view, TrajectoryObserver& observer,
             int& row_count)
      : selection_(in.print_interval_yd_or_m),
        view_(view),
        observer_(observer),
        row_count_(row_count),
        interval_(in.print_interval_yd_or_m),
        sloped_(Field && in.look_angle_deg != 0) {}

  void muzzle(const FlightState& s) {
    observer_.row(view_.muzzle_row(s));
    ++row_count_;
    before_ = s;
  }
  void step(const FlightState& s) {
    observer_.state(s);
    if constexpr (Field) {
      if (sloped_) {
        sloped_step(s);
        before_ = s;
        return;
      }
    }
    if (selection_.due(Field ? view_.distance(s) : s.range_yd_or_m)) hand_out(view_.row(s));
  }

 private:
  void hand_out(const TrajectoryRow& row) {
    observer_.row(row);
    ++row_count_;
  }

  // Along a slope the steps do not fall on the print distances: each row is taken at its
  // distance, between the state before and this one. An interval shorter than the step (or a
  // row still owed from such a step) gets the step's state, as a level shot does.
  void sloped_step(const FlightState& s) {
    const double start = view_.distance(before_);
    const double end = view_.distance(s);
    if (!(interval_ >= end - start)) {
      if (selection_.due(end)) hand_out(view_.row(s));
      return;
    }
    while (selection_.next_due() <= end) {
      const double at = selection_.next_due();
      if (!(at > start)) {
        selection_.due(end);
        hand_out(view_.row(s));
        return;
      }
      selection_.due(at);
      TrajectoryRow row =
          view_.row(detail::state_between(before_, s, (at - start) / (end - start)));
      row.range_yd_or_m = at;
      hand_out(row);
    }
  }

  RowSelection selection_;
  const SightView& view_;
  TrajectoryObserver& observer_;
  int& row_count_;
  double interval_;
  bool sloped_;
  FlightState before_{};
};

// The muzzle state for an elevation, without its slopes.
template <bool Field>
FlightState muzzle_state(const CaseRun& run, double elevation) {
  const TrajectoryInputs& in = run.in;
  const double theta = elevation / MINUTES_PER_RADIAN;
  FlightState s;
  if constexpr (Field) {
    // The bore is raised by the elevation in the plane of the sight's vertical, which the cant
    // turns to the right; the line of sight itself is raised by the look angle.
    const double cant = run.cant;
    const double up = pmath::sin(theta) * pmath::cos(cant);
    const double along = pmath::cos(theta);
    const double ca = pmath::cos(run.look_angle);
    const double sa = pmath::sin(run.look_angle);
    s.vx_fps = (ca * along - sa * up) * in.muzzle_velocity_fps;
    s.vy_fps = (sa * along + ca * up) * in.muzzle_velocity_fps;
    s.vz_fps =
        0 + pmath::sin(theta) * pmath::sin(cant) * in.muzzle_velocity_fps;  // +0 when upright
    // The bore below the sight along the sight's vertical.
    const double h = in.sight_height_in / 12;
    s.y_ft = -h * pmath::cos(cant) * ca;
    s.z_ft = 0 - h * pmath::sin(cant);  // +0 when upright, as the level muzzle has
  } else {
    s.vx_fps = pmath::cos(theta) * in.muzzle_velocity_fps;
    s.vy_fps = pmath::sin(theta) * in.muzzle_velocity_fps;
    s.vz_fps = 0;
    s.y_ft = -in.sight_height_in / 12;
    s.z_ft = 0;
  }
  s.range_yd_or_m = 0;
  s.t_s = 0;
  if (!std::isfinite(s.vx_fps) || !std::isfinite(s.vy_fps) || !std::isfinite(s.vz_fps) ||
      !std::isfinite(s.y_ft) || !std::isfinite(s.z_ft))
    checked::fail_overflow(Place::start_run);
  return s;
}

// The drag factor of the run and the slopes at the muzzle.
template <bool Field>
void prepare_run(CaseRun& run, FlightState& s) {
  run.drag_factor = checked::div(run.in.density_ratio * run.air.drag_constant,
                                 run.in.ballistic_coefficient_lb_in2, Place::drag_factor);
  if constexpr (Field) {
    if (run.in.wind_zone_count > 0) {
      start_winds(run);
      wind_at(run, s.range_yd_or_m);
    }
  }
  const Slopes k = compute_slopes<Field>(run, s.vx_fps, s.vy_fps, s.vz_fps,
                                         airspeed<Field>(run, s.vx_fps, s.vy_fps, s.vz_fps),
                                         air_for_step(run, s.y_ft));
  s.slope_vx_per_ft = k.vx;
  s.slope_vy_per_ft = k.vy;
  s.slope_vz_per_ft = k.vz;
}

// One step of one range unit: predictor, then the trapezoidal corrector until the airspeed
// settles, all at the height where the step starts.
template <bool Field>
void advance_step(CaseRun& run, FlightState& s) {
  if constexpr (Field) wind_at(run, s.range_yd_or_m);
  const double step = run.step_feet;
  const AirAtHeight air = air_for_step(run, s.y_ft);
  const double range = s.range_yd_or_m + run.step_units;

  double vx = step * s.slope_vx_per_ft + s.vx_fps;
  double vy = step * s.slope_vy_per_ft + s.vy_fps;
  double vz = step * s.slope_vz_per_ft + s.vz_fps;
  double v = airspeed<Field>(run, vx, vy, vz);
  Slopes k{};
  int passes = 0;
  for (;;) {
    if (passes == MAX_CORRECTOR_PASSES) checked::fail_overflow(Place::corrector_bound);
    ++passes;
    const double v_before = v;
    k = compute_slopes<Field>(run, vx, vy, vz, v, air);
    vx = ((k.vx + s.slope_vx_per_ft) * 0.5) * step + s.vx_fps;
    vy = ((k.vy + s.slope_vy_per_ft) * 0.5) * step + s.vy_fps;
    vz = ((k.vz + s.slope_vz_per_ft) * 0.5) * step + s.vz_fps;
    v = airspeed<Field>(run, vx, vy, vz);
    // A non-finite velocity component or slope makes the airspeed non-finite too.
    if (!std::isfinite(v)) checked::fail_overflow(Place::corrector);
    // The relative change, tested before its faults: a zero or a quotient beyond the range
    // never passes the test, so they are looked for only when it fails.
    const double change = (v - v_before) / v;
    if (std::fabs(change) <= CORRECTOR_TOLERANCE) break;
    if (v == 0.0) checked::fail_division(Place::corrector);
    checked::finite(change, Place::corrector);
  }

  const double vx_sum = vx + s.vx_fps;
  if (vx_sum == 0.0) checked::fail_division(Place::step_position);
  const double y = step * ((vy + s.vy_fps) / vx_sum) + s.y_ft;
  const double z = step * ((vz + s.vz_fps) / vx_sum) + s.z_ft;
  const double t = (step * 2) / vx_sum + s.t_s;
  if (!std::isfinite(y) || !std::isfinite(z) || !std::isfinite(t))
    checked::fail_overflow(Place::step_position);

  s.range_yd_or_m = range;
  s.y_ft = y;
  s.z_ft = z;
  s.t_s = t;
  s.vx_fps = vx;
  s.vy_fps = vy;
  s.vz_fps = vz;
  s.slope_vx_per_ft = k.vx;
  s.slope_vy_per_ft = k.vy;
  s.slope_vz_per_ft = k.vz;
}

// A step of the level path for each of two runs at once: advance_step<false>'s arithmetic for
// each, interleaved, so that the two chains of dependent operations overlap. Throws as
// advance_step does, for either run.
void advance_pair(CaseRun& run_a, CaseRun& run_b, FlightState& state_a, FlightState& state_b) {
  CaseRun* const run[2] = {&run_a, &run_b};
  FlightState* const s[2] = {&state_a, &state_b};
  AirAtHeight air[2];
  double vx[2], vy[2], vz[2], v[2];
  Slopes k[2]{};
  bool pending[2] = {true, true};
  for (int i = 0; i < 2; ++i) {
    const double step = run[i]->step_feet;
    air[i] = air_for_step(*run[i], s[i]->y_ft);
    vx[i] = step * s[i]->slope_vx_per_ft + s[i]->vx_fps;
    vy[i] = step * s[i]->slope_vy_per_ft + s[i]->vy_fps;
    vz[i] = step * s[i]->slope_vz_per_ft + s[i]->vz_fps;
    v[i] = airspeed<false>(*run[i], vx[i], vy[i], vz[i]);
  }
  int passes = 0;
  while (pending[0] || pending[1]) {
    if (passes == MAX_CORRECTOR_PASSES) checked::fail_overflow(Place::corrector_bound);
    ++passes;
    for (int i = 0; i < 2; ++i) {
      if (!pending[i]) continue;
      const double step = run[i]->step_feet;
      const double v_before = v[i];
      k[i] = compute_slopes<false>(*run[i], vx[i], vy[i], vz[i], v[i], air[i]);
      vx[i] = ((k[i].vx + s[i]->slope_vx_per_ft) * 0.5) * step + s[i]->vx_fps;
      vy[i] = ((k[i].vy + s[i]->slope_vy_per_ft) * 0.5) * step + s[i]->vy_fps;
      vz[i] = ((k[i].vz + s[i]->slope_vz_per_ft) * 0.5) * step + s[i]->vz_fps;
      v[i] = airspeed<false>(*run[i], vx[i], vy[i], vz[i]);
      if (!std::isfinite(v[i])) checked::fail_overflow(Place::corrector);
      const double change = (v[i] - v_before) / v[i];
      if (std::fabs(change) <= CORRECTOR_TOLERANCE) {
        pending[i] = false;
        continue;
      }
      if (v[i] == 0.0) checked::fail_division(Place::corrector);
      checked::finite(change, Place::corrector);
    }
  }
  for (int i = 0; i < 2; ++i) {
    const double step = run[i]->step_feet;
    FlightState& st = *s[i];
    const double vx_sum = vx[i] + st.vx_fps;
    if (vx_sum == 0.0) checked::fail_division(Place::step_position);
    const double y = step * ((vy[i] + st.vy_fps) / vx_sum) + st.y_ft;
    const double z = step * ((vz[i] + st.vz_fps) / vx_sum) + st.z_ft;
    const double t = (step * 2) / vx_sum + st.t_s;
    if (!std::isfinite(y) || !std::isfinite(z) || !std::isfinite(t))
      checked::fail_overflow(Place::step_position);
    st.range_yd_or_m = st.range_yd_or_m + run[i]->step_units;
    st.y_ft = y;
    st.z_ft = z;
    st.t_s = t;
    st.vx_fps = vx[i];
    st.vy_fps = vy[i];
    st.vz_fps = vz[i];
    st.slope_vx_per_ft = k[i].vx;
    st.slope_vy_per_ft = k[i].vy;
    st.slope_vz_per_ft = k[i].vz;
  }
}

// Where a failure in flight is explained: the integrator's places, not the case's values.
bool in_flight(Place place) {
  switch (place) {
    case Place::drag_lookup:
    case Place::drag_segment:
    case Place::start_run:
    case Place::drag_factor:
    case Place::atmosphere:
    case Place::slopes:
    case Place::corrector:
    case Place::corrector_bound:
    case Place::step_position:
    case Place::table_row:
      return true;
    default:
      return false;
  }
}

std::string fixed_text(double x, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, x);
  return text;
}

std::string units_text(double range, RangeUnit unit) {
  return fixed_text(range, std::fabs(range) < 10 ? 1 : 0) +
         (unit == RangeUnit::yards ? " yards" : " meters");
}

// Below this the bullet has left any ground a rifle is fired over.
constexpr double FAR_BELOW_FT = 3000;

// What a failure at the step after `s` (the last state computed) meant for the bullet, in
// plain words: what happened and where, then what to change. Appended to the error's detail;
// the dialogue's unchecked runs keep their own words.
void explain(const CaseRun& run, const FlightState& s, Error& error,
             const double* trial_elevation) {
  if (!run.checked || !in_flight(error.place)) return;
  const TrajectoryInputs& in = run.in;
  // Downrange over level ground: along a slope, a bullet that falls back has no distance along
  // the line of sight to speak of.
  const std::string range = units_text(s.range_yd_or_m, in.unit);
  const std::string at = "at " + range;
  const double speed = std::sqrt(s.vx_fps * s.vx_fps + s.vy_fps * s.vy_fps + s.vz_fps * s.vz_fps);
  // Feet below the line of sight, straight down.
  const double below =
      s.range_yd_or_m * feet_per_unit(in.unit) * pmath::tan(run.look_angle) - s.y_ft;
  double mach = std::nan("");
  try {
    mach = airspeed<true>(run, s.vx_fps, s.vy_fps, s.vz_fps) /
           air_for_step(run, s.y_ft).sound_speed_fps;
  } catch (const Error&) {
    // The air itself failed there: the Mach number is not known.
  }
  const std::span<const DragPair> pairs = run.table.pairs();
  const bool trial = trial_elevation != nullptr;
  const std::string nearer =
      trial ? "bring the match range nearer than " + range : "end the table before " + range;
  std::string what;
  std::string change;
  if (!pairs.empty() && mach < pairs.front().mach) {
    what = "the bullet fell below the drag table's lowest Mach number (" +
           detail::number_text(pairs.front().mach) + ") " + at + ", at Mach " + fixed_text(mach, 3);
    change = nearer + ", or use a drag table that reaches lower Mach numbers";
  } else if (!pairs.empty() && mach > pairs.back().mach) {
    what = "the bullet rose past the drag table's highest Mach number (" +
           detail::number_text(pairs.back().mach) + ") " + at + ", at Mach " + fixed_text(mach, 3);
    change = "use a drag table that reaches higher Mach numbers, or " + nearer;
  } else {
    const bool stopped = !(std::fabs(s.vx_fps) >= 0.25 * speed) || speed < 1;
    const std::string motion = fixed_text(s.vx_fps, 1) + " ft/s downrange, " +
                               fixed_text(std::fabs(s.vy_fps), 1) +
                               (s.vy_fps > 0 ? " ft/s up" : " ft/s down");
    if (below > FAR_BELOW_FT) {
      what = "the bullet fell " + fixed_text(below, 0) + " feet below the line of sight by " +
             range + (stopped ? ", where it stopped going downrange (" : " (") + motion +
             "): it would have hit the ground long before";
      change = (trial ? "bring the match range nearer" : "end the table nearer") +
               std::string(", or give the bullet more velocity or a higher ballistic coefficient");
    } else if (stopped) {
      what = "the bullet stopped going downrange " + at + " (" + motion + ")";
      change = "give it more velocity or a higher ballistic coefficient, or " + nearer;
    } else {
      what = "the computation failed " + at + " (" + fixed_text(speed, 1) + " ft/s, Mach " +
             fixed_text(mach, 3) + ")";
      change = "check the case's inputs, or " + nearer;
    }
  }
  if (trial) {
    what = "in a trial of the match search at " + detail::number_text(*trial_elevation) +
           " minutes, short of the match range of " + units_text(in.match_range_yd_or_m, in.unit) +
           ", " + what;
  }
  change[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(change[0])));
  error.detail += ": " + what + ". " + change + ".";
}

// A trial run from the muzzle to the match range; its first states are kept in `kept`.
// Returns the height after its last step, or on a sloped zero the height across the line of
// sight at the match range.
template <bool Field>
double trial_run(CaseRun& run, double elevation, std::vector<FlightState>& kept) {
  kept.clear();
  FlightState s = muzzle_state<Field>(run, elevation);
  try {
    prepare_run<Field>(run, s);
    kept.push_back(s);
    const std::atomic<bool>* const stop = run.stop;
    if constexpr (Field) {
      if (const SightView* const view = run.trial_view) {
        FlightState before = s;
        do {
          stop_point(stop);
          before = s;
          advance_step<Field>(run, s);
        } while (view->distance(s) < run.end_range);
        const double start = view->distance(before);
        const double u = (run.end_range - start) / (view->distance(s) - start);
        return view->height_ft(detail::state_between(before, s, std::clamp(u, 0.0, 1.0)));
      }
    }
    do {
      stop_point(stop);
      advance_step<Field>(run, s);
      if (kept.size() < kept.capacity()) kept.push_back(s);
    } while (s.range_yd_or_m < run.end_range);
  } catch (Error& error) {
    explain(run, s, error, &elevation);
    throw;
  }
  return s.y_ft;
}

// The first two trials of a level search side by side, at `elevation` and at the elevation
// next_trial gives after it, each with its states kept: true with their heights, false when
// either failed.
bool first_two_trials(CaseRun& run, double elevation, std::vector<FlightState>& kept,
                      std::vector<FlightState>& second_kept, double& first_y, double& second_y) {
  CaseRun second = run;  // its own drag table segment
  kept.clear();
  second_kept.clear();
  try {
    FlightState a = muzzle_state<false>(run, elevation);
    prepare_run<false>(run, a);
    FlightState b = muzzle_state<false>(second, elevation + SECOND_TRIAL_OFFSET);
    prepare_run<false>(second, b);
    kept.push_back(a);
    second_kept.push_back(b);
    const std::atomic<bool>* const stop = run.stop;
    // Both advance one range unit a step from 0: they reach the match range together.
    do {
      stop_point(stop);
      advance_pair(run, second, a, b);
      if (kept.size() < kept.capacity()) kept.push_back(a);
      if (second_kept.size() < second_kept.capacity()) second_kept.push_back(b);
    } while (a.range_yd_or_m < run.end_range);
    first_y = a.y_ft;
    second_y = b.y_ft;
    return true;
  } catch (const Error&) {
    return false;
  }
}

// After a trial run ending at height y at `elevation`: records the trial and gives the next
// elevation, or ends the search (false).
bool next_trial(const CaseRun& run, TrajectoryResult& result, double& elevation, double y) {
  if (std::fabs(y - run.match_height_ft) < MATCH_TOLERANCE) {
    result.matched = true;
    return false;
  }
  const int n = ++result.trial_count;
  result.trials[n - 1] = {elevation, y};
  double next;
  if (n == 1) {
    next = elevation + SECOND_TRIAL_OFFSET;
  } else {
    if (n >= MAX_MATCH_TRIALS) return false;
    const MatchTrial& before = result.trials[n - 2];
    const MatchTrial& last = result.trials[n - 1];
    try {
      next = checked::div((before.elevation_moa - last.elevation_moa) *
                              (run.match_height_ft - last.height_ft),
                          before.height_ft - last.height_ft, Place::secant) +
             last.elevation_moa;
    } catch (Error& error) {
      if (run.checked && error.code == ErrorCode::division_by_zero)
        error.detail += ": two trials of the match search, at " +
                        detail::number_text(before.elevation_moa) + " and " +
                        detail::number_text(last.elevation_moa) +
                        " minutes, reached the match range at the same height, so the search "
                        "cannot go on. Bring the match range nearer, or start from another "
                        "elevation.";
      throw;
    }
  }
  elevation = checked::finite(next, Place::secant);
  if (run.checked && !detail::points_forward(elevation, run.trial_look_deg))
    error_stop(ErrorCode::illegal_argument, Place::secant,
               "the match search's next trial, " + detail::number_text(elevation) +
                   " minutes, points 90 degrees or more from level: no elevation brings the "
                   "bullet to the match point at " +
                   units_text(run.in.match_range_yd_or_m, run.in.unit) +
                   ". Bring the match range nearer, or give the bullet more velocity or a "
                   "higher ballistic coefficient.");
  return true;
}

// The final run: from the muzzle (or through the kept states of the last trial, which had the
// same elevation and so the same states) to max_range, handed out as it goes.
template <bool Field>
FlightState final_run(CaseRun& run, double elevation, const std::vector<FlightState>& kept,
                      const SightView& view, RowHandout<Field>& rows,
                      TrajectoryObserver& observer) {
  run.end_range = run.in.max_range_yd_or_m;
  observer.final_run(elevation);
  FlightState s;
  std::size_t next_kept = 0;
  try {
    if (!kept.empty()) {
      s = kept[next_kept++];
      rows.muzzle(s);
      // The winds of the zones start again from the muzzle, where the kept states end.
      if constexpr (Field) start_winds(run);
    } else {
      s = muzzle_state<Field>(run, elevation);
      // The muzzle row is out before a zero ballistic coefficient or muzzle velocity stops the
      // run.
      rows.muzzle(s);
      prepare_run<Field>(run, s);
    }
    observer.state(s);
    // Read once: an observer's call could change them as far as the compiler knows, so in the
    // loop they would be read again at every step.
    const std::atomic<bool>* const stop = run.stop;
    const std::size_t kept_count = kept.size();
    do {
      stop_point(stop);
      if (next_kept < kept_count) {
        s = kept[next_kept++];
      } else {
        advance_step<Field>(run, s);
      }
      rows.step(s);
    } while ((Field ? view.distance(s) : s.range_yd_or_m) < run.end_range);
  } catch (Error& error) {
    explain(run, s, error, nullptr);
    throw;
  }
  return s;
}

// The search for the elevation through the match point, from the given one.
template <bool Field>
double search(CaseRun& run, TrajectoryResult& result, std::vector<FlightState>& kept) {
  const TrajectoryInputs& in = run.in;
  double elevation = in.elevation_moa;
  run.end_range = in.match_range_yd_or_m;
  // One state per range unit to the match range, the muzzle included, as far as kept.
  const double units = in.match_range_yd_or_m > 0
                           ? std::min(std::ceil(in.match_range_yd_or_m), double(KEPT_TRIAL_STATES))
                           : 1;
  kept.reserve(static_cast<std::size_t>(units) + 1);
  if constexpr (!Field) {
    // The first two trials, at the start and SECOND_TRIAL_OFFSET above it, do not depend on
    // each other: flown side by side, unless either fails (then one after the other, as below,
    // which gives the failure its words, or none when the first matches).
    std::vector<FlightState> second;
    second.reserve(kept.capacity());
    double first_y = 0;
    double second_y = 0;
    if (first_two_trials(run, elevation, kept, second, first_y, second_y)) {
      if (!next_trial(run, result, elevation, first_y)) return elevation;
      kept.swap(second);
      if (!next_trial(run, result, elevation, second_y)) return elevation;
    }
  }
  while (next_trial(run, result, elevation, trial_run<Field>(run, elevation, kept))) {
  }
  return elevation;
}

// The shot at `elevation`: the final run, through the states kept from the search when they
// are its own.
template <bool Field>
void fire(CaseRun& run, double elevation, std::vector<FlightState>& kept, const SightView& view,
          TrajectoryObserver& observer, TrajectoryResult& result) {
  const TrajectoryInputs& in = run.in;
  if (result.zeroing && run.checked && !detail::points_forward(elevation, in.look_angle_deg))
    error_stop(ErrorCode::illegal_argument, Place::secant,
               "the elevation found, " + detail::number_text(elevation) +
                   " minutes, with the look angle of " + detail::number_text(in.look_angle_deg) +
                   " degrees points 90 degrees or more from level. Bring the match range nearer, "
                   "or shoot at a smaller look angle.");
  result.elevation_moa = elevation;
  if constexpr (Field) {
    // The trials ran level and upright; a look angle or a cant makes the final run another.
    run.look_angle = in.look_angle_deg * RADIANS_PER_DEGREE;
    run.cant = in.cant_deg * RADIANS_PER_DEGREE;
    if (run.look_angle != 0 || run.cant != 0) kept.clear();
    if (run.look_angle != 0) {
      run.step_units = pmath::cos(run.look_angle);
      run.step_feet = feet_per_unit(in.unit) * run.step_units;
    }
  }
  RowHandout<Field> rows(in, view, observer, result.row_count);
  result.last = final_run<Field>(run, elevation, kept, view, rows, observer);
}

// The search for the elevation, when there is a match point, and the final run.
template <bool Field>
void run_case(CaseRun& run, const SightView& view, TrajectoryObserver& observer,
              TrajectoryResult& result) {
  std::vector<FlightState> kept;
  const double elevation = result.zeroing ? search<Field>(run, result, kept) : run.in.elevation_moa;
  fire<Field>(run, elevation, kept, view, observer, result);
}

// Whether the winds need the field shot's path: a vertical wind, or winds by zone.
bool moving_air(const TrajectoryInputs& in) {
  return in.vertical_wind_mph != 0 || in.wind_zone_count > 0;
}

// Whether the zero was made in other conditions than the shot's.
bool zero_day_differs(const TrajectoryInputs& in) {
  const ZeroConditions& zero = in.zero;
  const auto differs = [](const std::optional<double>& value, double shot) {
    return value && !(*value == shot);
  };
  return differs(zero.density_ratio, in.density_ratio) ||
         differs(zero.temperature_f, in.temperature_f) ||
         differs(zero.muzzle_velocity_fps, in.muzzle_velocity_fps) ||
         differs(zero.look_angle_deg, 0);
}

// The case of the zero: the shot's, in the zero's conditions, on its line of sight, upright and
// without the jump (the trials find the rifle's elevation; the jump is the shot's).
TrajectoryInputs zero_day_case(const TrajectoryInputs& in) {
  TrajectoryInputs zero = in;
  zero.density_ratio = in.zero.density_ratio.value_or(in.density_ratio);
  zero.temperature_f = in.zero.temperature_f.value_or(in.temperature_f);
  zero.muzzle_velocity_fps = in.zero.muzzle_velocity_fps.value_or(in.muzzle_velocity_fps);
  zero.look_angle_deg = in.zero.look_angle_deg.value_or(0);
  zero.cant_deg = 0;
  zero.aerodynamic_jump = false;
  zero.zero = {};
  return zero;
}

// A run of `in` in the air `air`, before its first state.
CaseRun start_case_run(const TrajectoryInputs& in, const AtmosphereCoefficients& air,
                       const DragTable& table, RunOptions options) {
  CaseRun run{in, table, air};
  run.checked = options.checked;
  run.stop = options.stop;
  run.step_units = 1;
  run.step_feet = feet_per_unit(in.unit) * run.step_units;
  run.absolute_temperature = in.temperature_f + RANKINE_OFFSET;
  run.linear_air = is_linear(air);
  start_winds(run);
  run.match_height_ft = checked::finite(in.match_height_in / 12, Place::case_values);
  if (in.coriolis) {
    const double lat = in.latitude_deg * RADIANS_PER_DEGREE;
    const double az = in.azimuth_deg * RADIANS_PER_DEGREE;
    const double w = 2 * EARTH_ROTATION;
    run.spin_down = w * pmath::cos(lat) * pmath::cos(az);
    run.spin_up = w * pmath::sin(lat);
    run.spin_right = -w * pmath::cos(lat) * pmath::sin(az);
  }
  return run;
}

// The elevation that zeroes the rifle in the zero's own conditions.
double zero_day_elevation(const TrajectoryInputs& zero, const AtmosphereCoefficients& air,
                          const DragTable& table, RunOptions options, TrajectoryResult& result) {
  CaseRun run = start_case_run(zero, air, table, options);
  const SightView view(zero);
  if (zero.look_angle_deg != 0) {
    if (!(std::fabs(zero.look_angle_deg) < 90))
      error_stop(ErrorCode::illegal_argument, Place::case_values,
                 "a zero's look angle not within 90 degrees");
    run.look_angle = zero.look_angle_deg * RADIANS_PER_DEGREE;
    run.step_units = pmath::cos(run.look_angle);
    run.step_feet = feet_per_unit(zero.unit) * run.step_units;
    run.trial_view = &view;
    run.trial_look_deg = zero.look_angle_deg;
  }
  std::vector<FlightState> kept;
  if (is_level_shot(zero) && !moving_air(zero) && !options.field_path)
    return search<false>(run, result, kept);
  return search<true>(run, result, kept);
}
}  // namespace

AirAtHeight atmosphere_at(const AtmosphereCoefficients& c, double temperature, double h) {
  return air_at(c, is_linear(c), temperature + RANKINE_OFFSET, h);
}

namespace detail {

TrajectoryResult compute_trajectory_in(const TrajectoryInputs& in,
                                       const AtmosphereCoefficients& air, const DragTable& table,
                                       TrajectoryObserver& observer, RunOptions options) {
  TrajectoryResult result;
  CaseRun run = start_case_run(in, air, table, options);
  result.zeroing = in.match_range_yd_or_m != 0;
  const SightView view(in);
  result.stability_factor = view.stability();
  try {
    const bool field = !is_level_shot(in) || moving_air(in) || options.field_path;
    if (field && !(std::fabs(in.look_angle_deg) < 90))
      error_stop(ErrorCode::illegal_argument, Place::case_values,
                 "a look angle not within 90 degrees");
    if (result.zeroing && zero_day_differs(in)) {
      const TrajectoryInputs zero = zero_day_case(in);
      const double elevation = zero_day_elevation(zero, air, table, options, result);
      std::vector<FlightState> none;
      if (field) {
        fire<true>(run, elevation, none, view, observer, result);
      } else {
        fire<false>(run, elevation, none, view, observer, result);
      }
    } else if (field) {
      run_case<true>(run, view, observer, result);
    } else {
      run_case<false>(run, view, observer, result);
    }
  } catch (const Stopped&) {
    result.stopped = true;
  }
  return result;
}

bool on_level_path(const TrajectoryInputs& in) {
  const bool zeroing = in.match_range_yd_or_m != 0;
  return is_level_shot(in) && !moving_air(in) && !(zeroing && zero_day_differs(in));
}

LevelRun level_run(const TrajectoryInputs& in, const DragTable& table) {
  const AtmosphereCoefficients air = coefficients_of(in.atmosphere);
  const CaseRun run = start_case_run(in, air, table, {});
  return {air,
          run.step_feet,
          run.range_wind_fps,
          run.cross_wind_fps,
          run.match_height_ft,
          run.absolute_temperature};
}

FlightState level_muzzle(const TrajectoryInputs& in, const DragTable& table, double elevation,
                         double& drag_factor, int& segment) {
  CaseRun run = start_case_run(in, coefficients_of(in.atmosphere), table, {.checked = true});
  run.segment = segment;
  FlightState s = muzzle_state<false>(run, elevation);
  prepare_run<false>(run, s);
  drag_factor = run.drag_factor;
  segment = run.segment;
  return s;
}

bool next_level_trial(const TrajectoryInputs& in, const DragTable& table, TrajectoryResult& result,
                      double& elevation, double y) {
  const CaseRun run = start_case_run(in, coefficients_of(in.atmosphere), table, {.checked = true});
  return next_trial(run, result, elevation, y);
}

TrajectoryResult compute_unchecked(const TrajectoryInputs& inputs, const DragTable& table,
                                   TrajectoryObserver& observer) {
  return compute_trajectory_in(inputs, coefficients_of(inputs.atmosphere), table, observer);
}

}  // namespace detail

TrajectoryResult compute_trajectory(const TrajectoryInputs& inputs, const DragTable& table,
                                    TrajectoryObserver& observer, const std::atomic<bool>* stop) {
  if (const std::optional<InputFault> fault = check_inputs(inputs, table))
    error_stop(ErrorCode::illegal_argument, Place::case_inputs, fault->message());
  return detail::compute_trajectory_in(inputs, coefficients_of(inputs.atmosphere), table, observer,
                                       {.checked = true, .stop = stop});
}

TrajectoryResult compute_trajectory(const TrajectoryInputs& inputs, const DragTable& table) {
  TrajectoryObserver nothing;
  return compute_trajectory(inputs, table, nothing);
}

}  // namespace kv
