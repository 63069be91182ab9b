/*
 * Computes a batch of trajectory jobs and fills the outcome at the same index, eight cases at a
 * time in vector lanes where these are available, otherwise one by one. LaneRunner takes jobs in
 * order; between calls of step_lanes it hands states and rows to the observers, starts further
 * trials or the final run, and refills a lane whose case has ended. Jobs the lanes do not take,
 * and cases whose setup or step fails, go to compute_alone, which starts them from the beginning.
 * This hand-over relies on the lanes repeating the single-case arithmetic exactly, since observer
 * calls already made are skipped by count alone.
 */
#include "kovalt/trajectory_batch.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "ballistics/drag_lookup.hpp"
#include "ballistics/rows.hpp"
#include "ballistics/sight_view.hpp"
#include "ballistics/trajectory_internal.hpp"
#include "kovalt/input_check.hpp"
#include "numbers/exp_lanes.hpp"

namespace kv {

namespace {

// A case computed alone, its observer's first `skip` calls swallowed: those a lane handed out
// already before it failed, which the computation alone repeats to the bit.
class Skipping : public TrajectoryObserver {
 public:
  Skipping(TrajectoryObserver& to, long skip) : to_(to), skip_(skip) {}
  void final_run(double elevation) override {
    if (pass()) to_.final_run(elevation);
  }
  void row(const TrajectoryRow& row) override {
    if (pass()) to_.row(row);
  }
  void state(const FlightState& state) override {
    if (pass()) to_.state(state);
  }

 private:
  // Counts calls of all three kinds together, so the order of calls must match that of the lane.
  // With skip 3 the final_run, the muzzle row and the muzzle state are swallowed, and the fourth
  // call is the first to pass.
  bool pass() {
    if (skip_ == 0) return true;
    --skip_;
    return false;
  }
  TrajectoryObserver& to_;
  long skip_;
};

void compute_alone(const TrajectoryJob& job, TrajectoryOutcome& outcome,
                   const std::atomic<bool>* stop, long skip = 0) {
  TrajectoryObserver nothing;
  Skipping observer(job.observer != nullptr ? *job.observer : nothing, skip);
  // Clears what a lane may have written before it failed, so that on Error the outcome holds a
  // default result beside the error.
  outcome = {};
  try {
    outcome.result = compute_trajectory(*job.inputs, *job.table, observer, stop);
  } catch (const Error& error) {
    outcome.error = error;
  }
}

#if defined(__x86_64__)

// Two groups of four lanes, stepped together: the latency of one group's chain hides that of
// the other's.
constexpr int LANES = 8;

// The lanes' states and case values, one array per value.
struct Lanes {
  // The 32-byte alignment is required by the aligned loads and stores in step_lanes. Four doubles
  // fill 32 bytes, so the second group, at offset 4, is aligned as well.
  alignas(32) double range[LANES];
  alignas(32) double y[LANES];
  alignas(32) double z[LANES];
  alignas(32) double t[LANES];
  alignas(32) double vx[LANES];
  alignas(32) double vy[LANES];
  alignas(32) double vz[LANES];
  alignas(32) double svx[LANES];
  alignas(32) double svy[LANES];
  alignas(32) double svz[LANES];
  // Feet covered by one step, during which range grows by exactly 1 in its own unit.
  alignas(32) double step_feet[LANES];
  alignas(32) double range_wind[LANES];
  alignas(32) double cross_wind[LANES];
  alignas(32) double drag_factor[LANES];
  alignas(32) double absolute_temperature[LANES];
  alignas(32) double temperature_lapse_1[LANES];
  alignas(32) double temperature_lapse_2[LANES];
  alignas(32) double density_lapse_1[LANES];
  alignas(32) double density_lapse_2[LANES];
  alignas(32) double sound_speed_factor[LANES];
  // The drag table segment of each lane: the Mach numbers it serves and what it interpolates.
  alignas(32) double segment_lower[LANES];
  alignas(32) double segment_upper[LANES];
  alignas(32) double segment_mach[LANES];
  alignas(32) double segment_cd[LANES];
  alignas(32) double segment_slope[LANES];
  alignas(32) std::int64_t live[LANES];   // all ones: a case is in the lane
  alignas(32) std::int64_t fault[LANES];  // all ones: the last step failed somewhere
  const DragTable* table[LANES];
  int segment[LANES];
};

// Must cover the same fields as state_of, which lists them by position: a new FlightState field
// has to be added to both and to Lanes.
void set_state(Lanes& l, int i, const FlightState& s) {
  l.range[i] = s.range_yd_or_m;
  l.y[i] = s.y_ft;
  l.z[i] = s.z_ft;
  l.t[i] = s.t_s;
  l.vx[i] = s.vx_fps;
  l.vy[i] = s.vy_fps;
  l.vz[i] = s.vz_fps;
  l.svx[i] = s.slope_vx_per_ft;
  l.svy[i] = s.slope_vy_per_ft;
  l.svz[i] = s.slope_vz_per_ft;
}

FlightState state_of(const Lanes& l, int i) {
  return {l.range[i], l.y[i],  l.z[i],   l.t[i],   l.vx[i],
          l.vy[i],    l.vz[i], l.svx[i], l.svy[i], l.svz[i]};
}

// Lane i's segment for Mach number m; false where the lookup fails. A lane whose segment fails
// keeps empty bounds, so that it comes here again.
bool move_segment(Lanes& l, int i, double m) {
  detail::DragLookup::Segment segment;
  const bool found = detail::DragLookup::lane_segment(*l.table[i], m, l.segment[i], segment);
  // A lane is inside its segment when lower <= Mach < upper. With plus infinity below and minus
  // infinity above, no Mach number passes that test, so the next pass has to look up again.
  l.segment_lower[i] = found ? segment.lower : HUGE_VAL;
  l.segment_upper[i] = found ? segment.upper : -HUGE_VAL;
  l.segment_mach[i] = segment.mach;
  l.segment_cd[i] = segment.cd;
  l.segment_slope[i] = segment.slope;
  return found;
}

// A lane that starts a case looks its segment up at its first Mach number.
void forget_segment(Lanes& l, int i) {
  l.segment_lower[i] = HUGE_VAL;
  l.segment_upper[i] = -HUGE_VAL;
  l.segment_mach[i] = l.segment_cd[i] = l.segment_slope[i] = 0;
}

// Enables AVX2 and FMA for the marked functions alone, leaving the rest of the file runnable on
// any x86-64 processor. They may be reached only after batch_lanes_available has returned true, as
// compute_trajectories sees to.
#define KV_LANES __attribute__((target("avx2,fma")))

KV_LANES inline __m256d is_finite(__m256d x) {
  // Clearing the sign bit gives the magnitude. The ordered comparison is false for NaN, so one
  // test rejects both infinities and NaN.
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
  return _mm256_cmp_pd(magnitude, _mm256_set1_pd(std::numeric_limits<double>::infinity()),
                       _CMP_LT_OQ);
}

// True for -0.0 as well as 0.0, and false for NaN.
KV_LANES inline __m256d is_zero(__m256d x) {
  return _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_EQ_OQ);
}

KV_LANES inline __m256d airspeed(__m256d vx, __m256d vy, __m256d vz, __m256d range_wind,
                                 __m256d cross_wind) {
  const __m256d ax = _mm256_sub_pd(vx, range_wind);
  const __m256d az = _mm256_sub_pd(vz, cross_wind);
  return _mm256_sqrt_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ax, ax), _mm256_mul_pd(vy, vy)),
                                      _mm256_mul_pd(az, az)));
}

// Stores `value` in the lanes of `mask`.
KV_LANES inline void keep(double* p, __m256d value, __m256d mask) {
  _mm256_store_pd(p, _mm256_blendv_pd(_mm256_load_pd(p), value, mask));
}

// One step of every live lane: the level step of the single-case engine, operation for
// operation, with each of its failures marking the lane's fault instead of throwing. A lane
// that faults keeps its state; its case is computed again alone.
KV_LANES void step_lanes(Lanes& l) {
  // Masks are all ones or all zeros per lane, and _mm256_andnot_pd(a, b) means "b and not a".
  // Since bad starts from live and grows only from masks within it, an empty lane can never report
  // a fault.
  constexpr int G = LANES / 4;
  const __m256d rankine = _mm256_set1_pd(RANKINE_OFFSET);
  __m256d live[G], bad[G], sound[G], density[G], step[G], range_wind[G], cross_wind[G];
  __m256d vx0[G], vy0[G], vz0[G], svx[G], svy[G], svz[G];
  __m256d vx[G], vy[G], vz[G], v[G], kx[G], ky[G], kz[G], pending[G];
  for (int g = 0; g < G; ++g) {
    const int o = 4 * g;
    live[g] = _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(l.live + o)));
    const __m256d h = _mm256_load_pd(l.y + o);
    const __m256d e1 =
        _mm256_mul_pd(h, _mm256_add_pd(_mm256_mul_pd(h, _mm256_load_pd(l.temperature_lapse_2 + o)),
                                       _mm256_load_pd(l.temperature_lapse_1 + o)));
    const __m256d x1 = detail::exp_lanes(e1);
    // Taking the Rankine offset off here and adding it back for root is not a no-op in floating
    // point: each operation rounds. Simplifying it could change the last bits and break the match
    // with the single-case engine.
    const __m256d temp =
        _mm256_sub_pd(_mm256_mul_pd(x1, _mm256_load_pd(l.absolute_temperature + o)), rankine);
    const __m256d root = _mm256_add_pd(rankine, temp);
    sound[g] = _mm256_mul_pd(_mm256_sqrt_pd(root), _mm256_load_pd(l.sound_speed_factor + o));
    const __m256d e2 =
        _mm256_mul_pd(h, _mm256_add_pd(_mm256_mul_pd(h, _mm256_load_pd(l.density_lapse_2 + o)),
                                       _mm256_load_pd(l.density_lapse_1 + o)));
    density[g] = detail::exp_lanes(e2);
    // The air is usable when both exponentials and the speed of sound are finite, the speed is not
    // zero, as it divides the Mach number below, and the absolute temperature under the root is
    // not negative.
    const __m256d ok_air = _mm256_and_pd(
        _mm256_and_pd(is_finite(x1), is_finite(density[g])),
        _mm256_andnot_pd(
            _mm256_or_pd(is_zero(sound[g]), _mm256_cmp_pd(root, _mm256_setzero_pd(), _CMP_LT_OQ)),
            is_finite(sound[g])));
    bad[g] = _mm256_andnot_pd(ok_air, live[g]);

    step[g] = _mm256_load_pd(l.step_feet + o);
    range_wind[g] = _mm256_load_pd(l.range_wind + o);
    cross_wind[g] = _mm256_load_pd(l.cross_wind + o);
    vx0[g] = _mm256_load_pd(l.vx + o);
    vy0[g] = _mm256_load_pd(l.vy + o);
    vz0[g] = _mm256_load_pd(l.vz + o);
    svx[g] = _mm256_load_pd(l.svx + o);
    svy[g] = _mm256_load_pd(l.svy + o);
    svz[g] = _mm256_load_pd(l.svz + o);
    // Predictor: the velocity at the end of the step, extrapolated with the slopes at its start.
    // With a step of 3 ft and a slope of -0.5 fps per ft, 1000 fps becomes 998.5.
    vx[g] = _mm256_add_pd(_mm256_mul_pd(step[g], svx[g]), vx0[g]);
    vy[g] = _mm256_add_pd(_mm256_mul_pd(step[g], svy[g]), vy0[g]);
    vz[g] = _mm256_add_pd(_mm256_mul_pd(step[g], svz[g]), vz0[g]);
    v[g] = airspeed(vx[g], vy[g], vz[g], range_wind[g], cross_wind[g]);
    kx[g] = ky[g] = kz[g] = _mm256_setzero_pd();
    // Lanes still iterating in the corrector. A lane leaves this mask by settling or by failing,
    // and its values are frozen from then on while the others continue.
    pending[g] = _mm256_andnot_pd(bad[g], live[g]);
  }

  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d gravity = _mm256_set1_pd(GRAVITY);
  const __m256d tolerance = _mm256_set1_pd(CORRECTOR_TOLERANCE);
  int passes = 0;
  for (;;) {
    int any = 0;
    for (int g = 0; g < G; ++g)
      any |= _mm256_movemask_pd(pending[g]);
    if (any == 0) break;
    // A lane still pending after the last permitted pass has not converged, which counts as a
    // fault rather than as an approximate result.
    if (passes == MAX_CORRECTOR_PASSES) {
      for (int g = 0; g < G; ++g)
        bad[g] = _mm256_or_pd(bad[g], pending[g]);
      break;
    }
    ++passes;
    for (int g = 0; g < G; ++g) {
      const int o = 4 * g;
      const __m256d v_before = v[g];
      // The lanes worked on in this pass. A pending lane with a non-finite airspeed is marked bad
      // here, before its Mach number could reach the table lookup.
      const __m256d looked = _mm256_and_pd(pending[g], is_finite(v[g]));
      bad[g] = _mm256_or_pd(bad[g], _mm256_andnot_pd(looked, pending[g]));
      const __m256d mach = _mm256_div_pd(v[g], sound[g]);
      const __m256d inside =
          _mm256_and_pd(_mm256_cmp_pd(_mm256_load_pd(l.segment_lower + o), mach, _CMP_LE_OQ),
                        _mm256_cmp_pd(mach, _mm256_load_pd(l.segment_upper + o), _CMP_LT_OQ));
      const int outside = _mm256_movemask_pd(_mm256_andnot_pd(inside, looked));
      __m256d failed = is_zero(vx[g]);
      // Rare, because Mach changes little from step to step and a segment serves many of them.
      // Only the lanes in `outside` are looked up: an empty lane may have a null table.
      // move_segment rewrites the segment arrays, so they must be loaded after this block.
      if (outside != 0) [[unlikely]] {
        alignas(32) double m[4];
        alignas(32) std::int64_t lookup_failed[4] = {0, 0, 0, 0};
        _mm256_store_pd(m, mach);
        for (int i = 0; i < 4; ++i)
          if (outside & (1 << i)) lookup_failed[i] = move_segment(l, o + i, m[i]) ? 0 : -1;
        failed = _mm256_or_pd(failed, _mm256_castsi256_pd(_mm256_load_si256(
                                          reinterpret_cast<const __m256i*>(lookup_failed))));
      }
      bad[g] = _mm256_or_pd(bad[g], _mm256_and_pd(looked, failed));
      const __m256d cd =
          _mm256_add_pd(_mm256_load_pd(l.segment_cd + o),
                        _mm256_mul_pd(_mm256_sub_pd(mach, _mm256_load_pd(l.segment_mach + o)),
                                      _mm256_load_pd(l.segment_slope + o)));
      // The slopes are per foot of range and not per second, hence the division by vx here and of
      // gravity below. That is why a vx of zero was marked as a failure above.
      const __m256d f = _mm256_div_pd(
          _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(cd, _mm256_load_pd(l.drag_factor + o)), v[g]),
                        density[g]),
          vx[g]);
      const __m256d nkx = _mm256_mul_pd(_mm256_sub_pd(vx[g], range_wind[g]), f);
      const __m256d nky = _mm256_sub_pd(_mm256_mul_pd(vy[g], f), _mm256_div_pd(gravity, vx[g]));
      const __m256d nkz = _mm256_mul_pd(_mm256_sub_pd(vz[g], cross_wind[g]), f);
      // Corrector: the step is taken again from the starting velocity with the mean of the old and
      // new slopes. Slopes of -0.50 and -0.48 over 3 ft give 1000 - 0.49 * 3 = 998.53 fps.
      const __m256d nvx = _mm256_add_pd(
          _mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(nkx, svx[g]), half), step[g]), vx0[g]);
      const __m256d nvy = _mm256_add_pd(
          _mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(nky, svy[g]), half), step[g]), vy0[g]);
      const __m256d nvz = _mm256_add_pd(
          _mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(nkz, svz[g]), half), step[g]), vz0[g]);
      const __m256d nv = airspeed(nvx, nvy, nvz, range_wind[g], cross_wind[g]);
      // Relative change of the airspeed in this pass: from 2001 to 2000 fps it is -0.0005, and its
      // magnitude is held against the tolerance.
      const __m256d change = _mm256_div_pd(_mm256_sub_pd(nv, v_before), nv);
      const __m256d settled =
          _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), change), tolerance, _CMP_LE_OQ);
      const __m256d ones = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
      // Not having settled is no fault in itself, as another pass may follow. It becomes one when
      // the new airspeed is zero or the change is not finite, since the comparison could then not
      // be relied on.
      const __m256d unsettled_fault = _mm256_andnot_pd(
          settled, _mm256_or_pd(is_zero(nv), _mm256_andnot_pd(is_finite(change), ones)));
      const __m256d failed_here = _mm256_or_pd(_mm256_andnot_pd(is_finite(nv), looked),
                                               _mm256_and_pd(looked, unsettled_fault));
      bad[g] = _mm256_or_pd(bad[g], failed_here);
      // Only lanes worked on in this pass and not failed take the new values. A lane that settles
      // takes them too, and only then drops out of pending.
      const __m256d ok = _mm256_andnot_pd(bad[g], looked);
      vx[g] = _mm256_blendv_pd(vx[g], nvx, ok);
      vy[g] = _mm256_blendv_pd(vy[g], nvy, ok);
      vz[g] = _mm256_blendv_pd(vz[g], nvz, ok);
      v[g] = _mm256_blendv_pd(v[g], nv, ok);
      kx[g] = _mm256_blendv_pd(kx[g], nkx, ok);
      ky[g] = _mm256_blendv_pd(ky[g], nky, ok);
      kz[g] = _mm256_blendv_pd(kz[g], nkz, ok);
      pending[g] = _mm256_andnot_pd(settled, ok);
    }
  }

  const __m256d two = _mm256_set1_pd(2.0);
  const __m256d one = _mm256_set1_pd(1.0);
  for (int g = 0; g < G; ++g) {
    const int o = 4 * g;
    const __m256d done = _mm256_andnot_pd(bad[g], live[g]);
    // Twice the mean forward velocity. The halves cancel in the ratios for y and z, and time gets
    // a factor of two instead: with a step of 3 ft and velocities of 1001 and 999 fps, 6 / 2000
    // adds 0.003 s.
    const __m256d vx_sum = _mm256_add_pd(vx[g], vx0[g]);
    const __m256d y =
        _mm256_add_pd(_mm256_mul_pd(step[g], _mm256_div_pd(_mm256_add_pd(vy[g], vy0[g]), vx_sum)),
                      _mm256_load_pd(l.y + o));
    const __m256d z =
        _mm256_add_pd(_mm256_mul_pd(step[g], _mm256_div_pd(_mm256_add_pd(vz[g], vz0[g]), vx_sum)),
                      _mm256_load_pd(l.z + o));
    const __m256d t =
        _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(step[g], two), vx_sum), _mm256_load_pd(l.t + o));
    const __m256d fine = _mm256_andnot_pd(
        is_zero(vx_sum), _mm256_and_pd(_mm256_and_pd(is_finite(y), is_finite(z)), is_finite(t)));
    bad[g] = _mm256_or_pd(bad[g], _mm256_andnot_pd(fine, done));
    const __m256d ok = _mm256_andnot_pd(bad[g], live[g]);
    // Everything is stored under one mask, so a lane advances completely or not at all. The last
    // corrector slopes become the starting slopes of the next step's predictor.
    keep(l.range + o, _mm256_add_pd(_mm256_load_pd(l.range + o), one), ok);
    keep(l.y + o, y, ok);
    keep(l.z + o, z, ok);
    keep(l.t + o, t, ok);
    keep(l.vx + o, vx[g], ok);
    keep(l.vy + o, vy[g], ok);
    keep(l.vz + o, vz[g], ok);
    keep(l.svx + o, kx[g], ok);
    keep(l.svy + o, ky[g], ok);
    keep(l.svz + o, kz[g], ok);
    _mm256_store_si256(reinterpret_cast<__m256i*>(l.fault + o), _mm256_castpd_si256(bad[g]));
  }
}

#undef KV_LANES

// A lane's case, between the steps.
struct LaneCase {
  const TrajectoryJob* job = nullptr;
  TrajectoryOutcome* outcome = nullptr;
  TrajectoryObserver* observer = nullptr;
  std::optional<detail::SightView> view;
  // Built anew when the final run starts; trials hand out no rows and leave it empty.
  std::optional<detail::RowSelection> selection;
  bool final = false;
  double elevation = 0;
  // The match range during a trial, the maximum range during the final run.
  double end_range = 0;
  long delivered = 0;             // observer calls made
  std::vector<FlightState> kept;  // the states of the trial in flight, the muzzle's first
};

// An observer of a case in a lane threw Error: the case's outcome, kept already.
struct ObserverFailed {};

// The scheduler: lanes filled from the jobs in order, refilled as their cases end.
class LaneRunner {
 public:
  // Keeps views of the jobs and outcomes, and each lane points into them, so both must outlive
  // run(). `stop` may be null, meaning the batch cannot be stopped.
  LaneRunner(std::span<const TrajectoryJob> jobs, std::span<TrajectoryOutcome> outcomes,
             const std::atomic<bool>* stop)
      : jobs_(jobs), outcomes_(outcomes), stop_(stop) {
    for (int i = 0; i < LANES; ++i) {
      lanes_.live[i] = 0;
      lanes_.fault[i] = 0;
      lanes_.table[i] = nullptr;
      lanes_.segment[i] = 0;
      forget_segment(lanes_, i);
      idle(i);
    }
  }

  // Steps all lanes together until none is busy. after_step may put a new case into lane i, but
  // the loop then moves on to the next lane, so that case is not treated as having stepped before
  // it has.
  void run() {
    for (int i = 0; i < LANES; ++i)
      fill(i);
    while (busy_ > 0) {
      if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return stop_all();
      step_lanes(lanes_);
      for (int i = 0; i < LANES; ++i)
        if (lanes_.live[i] != 0) after_step(i);
    }
  }

 private:
  // An empty lane steps too, with nothing kept: values that take the common path of each
  // function (a height of 0 would send its exp to the scalar function at every step).
  void idle(int i) {
    // Live stays 0 for such a lane, so step_lanes stores none of its results and never looks up
    // its drag.
    FlightState s;
    s.y_ft = -1;
    s.vx_fps = 1000;
    set_state(lanes_, i, s);
    detail::LevelRun run;
    run.air = STANDARD_METRO_COEFFICIENTS;
    run.step_feet = 3;
    run.absolute_temperature = 59 + RANKINE_OFFSET;
    set_constants(i, run, 0);
  }

  void set_constants(int i, const detail::LevelRun& run, double drag_factor) {
    lanes_.step_feet[i] = run.step_feet;
    lanes_.range_wind[i] = run.range_wind_fps;
    lanes_.cross_wind[i] = run.cross_wind_fps;
    lanes_.drag_factor[i] = drag_factor;
    lanes_.absolute_temperature[i] = run.absolute_temperature;
    lanes_.temperature_lapse_1[i] = run.air.temperature_lapse_1;
    lanes_.temperature_lapse_2[i] = run.air.temperature_lapse_2;
    lanes_.density_lapse_1[i] = run.air.density_lapse_1;
    lanes_.density_lapse_2[i] = run.air.density_lapse_2;
    lanes_.sound_speed_factor[i] = run.air.sound_speed_factor;
  }

  // Puts the next job the lanes take into lane i, computing alone those before it that they
  // do not take.
  void fill(int i) {
    // Loops because a job may be over without occupying the lane: computed alone, stopped, or
    // ended by its observer. The index advances before the job starts, so none is taken twice.
    // While a job is computed alone here, the other lanes wait.
    while (next_ < jobs_.size()) {
      const std::size_t k = next_++;
      if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
        outcomes_[k] = {};
        outcomes_[k].result.stopped = true;
        continue;
      }
      if (start(i, k)) return;
    }
  }

  // Starts job k in lane i: false when it was computed alone instead.
  bool start(int i, std::size_t k) {
    const TrajectoryJob& job = jobs_[k];
    TrajectoryOutcome& outcome = outcomes_[k];
    // Inputs that check_inputs objects to also go to compute_alone, so their error is reported the
    // same way as without lanes.
    if (!lanes_take(*job.inputs, *job.table) || check_inputs(*job.inputs, *job.table)) {
      compute_alone(job, outcome, stop_);
      return false;
    }
    LaneCase& lane = cases_[i];
    // The lane's states keep their memory from case to case.
    std::vector<FlightState> kept = std::move(lane.kept);
    kept.clear();
    lane = LaneCase{};
    lane.kept = std::move(kept);
    lane.job = &job;
    lane.outcome = &outcome;
    lane.observer = job.observer != nullptr ? job.observer : &nothing_;
    outcome = {};
    const TrajectoryInputs& in = *job.inputs;
    try {
      lane.view.emplace(in);
      outcome.result.zeroing = in.match_range_yd_or_m != 0;
      outcome.result.stability_factor = lane.view->stability();
      lane.elevation = in.elevation_moa;
      lanes_.table[i] = job.table;
      // The old index and bounds belong to the previous case's table and could be wrong for this
      // one. Further trials of the same case keep theirs, as the table stays the same.
      lanes_.segment[i] = 0;
      forget_segment(lanes_, i);
      if (outcome.result.zeroing) {
        const double units = std::ceil(in.match_range_yd_or_m);
        // Room for one state per step plus the muzzle: a match range of 100.5 gives 101 steps and
        // reserves 103. For an extreme range, or NaN, only 2 are reserved and the vector grows as
        // needed.
        lane.kept.reserve(units > 0 && units < 1e6 ? static_cast<std::size_t>(units) + 2 : 2);
        start_trial(i);
      } else {
        start_final(i);
      }
    } catch (const Error&) {
      compute_alone(job, outcome, stop_, lane.delivered);
      return false;
    } catch (const ObserverFailed&) {
      // The error is already in the outcome. Computing the case again would call the observer that
      // refused it once more.
      return false;
    }
    if (lanes_.live[i] == 0) return false;  // ended already (a final run within the kept)
    return true;
  }

  void go_live(int i) {
    // Does nothing for a lane already live, as when a further trial or the final run follows a
    // trial, so busy_ counts a case once.
    if (lanes_.live[i] == 0) {
      lanes_.live[i] = -1;
      ++busy_;
    }
  }
  void retire(int i) {
    if (lanes_.live[i] != 0) {
      lanes_.live[i] = 0;
      --busy_;
    }
    idle(i);  // a failed case's values could send the lane's exp to the scalar function
  }

  // A trial from the muzzle at the lane's elevation. Throws Error.
  void start_trial(int i) {
    LaneCase& lane = cases_[i];
    const TrajectoryInputs& in = *lane.job->inputs;
    double drag_factor = 0;
    // Comes before the lane's arrays are written, so an Error from it leaves them as they were.
    const FlightState s =
        detail::level_muzzle(in, *lane.job->table, lane.elevation, drag_factor, lanes_.segment[i]);
    set_constants(i, detail::level_run(in, *lane.job->table), drag_factor);
    set_state(lanes_, i, s);
    lane.kept.clear();
    lane.kept.push_back(s);
    lane.end_range = in.match_range_yd_or_m;
    go_live(i);
  }

  // Wraps every observer call so that its Error becomes ObserverFailed and is not mistaken for a
  // failure of the computation, which would start the case again alone. A call counts as delivered
  // only once it has returned.
  void call(LaneCase& lane, auto&& handout) {
    try {
      handout();
    } catch (const Error& error) {
      lane.outcome->error = error;
      throw ObserverFailed{};
    }
    ++lane.delivered;
  }

  // A state of the final run after a step: handed out, with its row when one is due; true when
  // the run has ended there.
  bool final_step(LaneCase& lane, const FlightState& s) {
    call(lane, [&] { lane.observer->state(s); });
    if (lane.selection->due(s.range_yd_or_m)) {
      // Computed outside call() on purpose: an Error from here is a failure of the case and leads
      // to compute_alone, with the state just handed out already among the calls to skip.
      const TrajectoryRow row = lane.view->row(s);
      call(lane, [&] { lane.observer->row(row); });
      ++lane.outcome->result.row_count;
    }
    // Range grows by whole units, so the run ends on the first state at or beyond the end: from a
    // muzzle at 0, an end of 100.5 is reached at 101.
    if (s.range_yd_or_m < lane.end_range) return false;
    lane.outcome->result.last = s;
    lane.outcome->in_lanes = true;
    return true;
  }

  // The final run: through the states of the last trial, which had its elevation, or from the
  // muzzle. Leaves the lane live when the run goes on past them. Throws Error.
  void start_final(int i) {
    LaneCase& lane = cases_[i];
    const TrajectoryInputs& in = *lane.job->inputs;
    TrajectoryResult& result = lane.outcome->result;
    if (result.zeroing && !detail::points_forward(lane.elevation, in.look_angle_deg))
      error_stop(ErrorCode::illegal_argument, Place::secant);  // its words come from alone
    result.elevation_moa = lane.elevation;
    lane.final = true;
    lane.end_range = in.max_range_yd_or_m;
    lane.selection.emplace(in.print_interval_yd_or_m);
    // Empty only when no trial was flown, since start() clears it and a trial puts its muzzle
    // state in first.
    if (lane.kept.empty()) {
      double drag_factor = 0;
      const FlightState s = detail::level_muzzle(in, *lane.job->table, lane.elevation, drag_factor,
                                                 lanes_.segment[i]);
      set_constants(i, detail::level_run(in, *lane.job->table), drag_factor);
      set_state(lanes_, i, s);
      lane.kept.push_back(s);
    }
    call(lane, [&] { lane.observer->final_run(lane.elevation); });
    const TrajectoryRow muzzle = lane.view->muzzle_row(lane.kept.front());
    call(lane, [&] { lane.observer->row(muzzle); });
    ++result.row_count;
    call(lane, [&] { lane.observer->state(lane.kept.front()); });
    // Hands out the last trial instead of flying it again. From a muzzle at 0, with a match range
    // of 100 and a maximum of 300, the states up to 100 come from here and the lane steps on from
    // 101; with a maximum of 50 the case ends in this loop.
    for (std::size_t k = 1; k < lane.kept.size(); ++k) {
      if (final_step(lane, lane.kept[k])) {
        retire(i);
        return;
      }
    }
    // After a trial the arrays still hold its last state and constants, so the next step continues
    // exactly where the kept states end.
    go_live(i);
  }

  // Decides what follows a step for one live lane: hand a state out, keep it, begin another trial,
  // begin the final run, or give the lane to the next job.
  void after_step(int i) {
    LaneCase& lane = cases_[i];
    // Checked first because a faulted lane has not advanced: its arrays still hold the previous
    // state, which was dealt with after the step before.
    if (lanes_.fault[i] != 0) {
      retire(i);
      compute_alone(*lane.job, *lane.outcome, stop_, lane.delivered);
      return fill(i);
    }
    try {
      const FlightState s = state_of(lanes_, i);
      if (lane.final) {
        if (!final_step(lane, s)) return;
        retire(i);
        return fill(i);
      }
      lane.kept.push_back(s);
      if (s.range_yd_or_m < lane.end_range) return;
      // A trial has reached the match range, and its height there decides. True asks for another
      // trial at lane.elevation; false lets the states just kept serve the final run.
      if (detail::next_level_trial(*lane.job->inputs, *lane.job->table, lane.outcome->result,
                                   lane.elevation, s.y_ft)) {
        start_trial(i);
        return;
      }
      start_final(i);
      // The final run may have ended within the kept states and retired the lane, which is then
      // free for the next job.
      if (lanes_.live[i] == 0) fill(i);
    } catch (const Error&) {
      retire(i);
      compute_alone(*lane.job, *lane.outcome, stop_, lane.delivered);
      fill(i);
    } catch (const ObserverFailed&) {
      retire(i);
      fill(i);
    }
  }

  // Marks unfinished cases as stopped and leaves in their outcomes what was gathered so far; jobs
  // not yet taken get an empty stopped outcome. Outcomes of cases that ended earlier are not
  // touched.
  void stop_all() {
    for (int i = 0; i < LANES; ++i) {
      if (lanes_.live[i] == 0) continue;
      cases_[i].outcome->result.stopped = true;
      retire(i);
    }
    for (; next_ < jobs_.size(); ++next_) {
      outcomes_[next_] = {};
      outcomes_[next_].result.stopped = true;
    }
  }

  std::span<const TrajectoryJob> jobs_;
  std::span<TrajectoryOutcome> outcomes_;
  const std::atomic<bool>* stop_;
  std::size_t next_ = 0;
  // Number of live lanes, changed only by go_live and retire; run() ends when it reaches zero.
  int busy_ = 0;
  Lanes lanes_;
  LaneCase cases_[LANES];
  TrajectoryObserver nothing_;
};

#endif

}  // namespace

bool batch_lanes_available() {
  return detail::exp_lanes_available();
}

// The lanes interpolate drag between neighbouring table entries, which takes at least two of them
// at distinct, rising Mach numbers. Other tables and inputs off the level path are left to the
// single-case engine.
bool lanes_take(const TrajectoryInputs& in, const DragTable& table) {
  return detail::on_level_path(in) && table.count() >= 2 && table.mach_increases_strictly();
}

void compute_trajectories(std::span<const TrajectoryJob> jobs,
                          std::span<TrajectoryOutcome> outcomes, const std::atomic<bool>* stop,
                          BatchPath path) {
  // Checked before any job runs, so a refused call leaves the outcomes unwritten. Surplus outcomes
  // are allowed and stay as they are.
  if (outcomes.size() < jobs.size())
    error_stop(ErrorCode::illegal_argument, Place::none, "fewer outcomes than jobs");
#if defined(__x86_64__)
  // Any path other than scalar is a preference and not a demand: without lane support the jobs
  // fall through to the loop below.
  if (path != BatchPath::scalar && batch_lanes_available()) {
    LaneRunner(jobs, outcomes, stop).run();
    return;
  }
#else
  (void)path;  // no lanes here: every case alone
#endif
  for (std::size_t k = 0; k < jobs.size(); ++k)
    compute_alone(jobs[k], outcomes[k], stop);
}

}  // namespace kv
