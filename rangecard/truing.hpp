#pragma once
// Truing a load to what the rifle was seen to do: a least-squares fit of the muzzle velocity,
// a scale of the BC and a factor of the drag curve over Mach bands, alone or together, to
// observed come-ups, heights, velocities and times of flight.
//
// The model: the case computed as rangecard computes it (its zero searched again for every
// trial), with the muzzle velocity V, the BC s * BC0, and the drag curve CD0(M) * f(M), f linear
// between the Mach knots and held constant beyond the outer ones. Each residual is (model -
// observed) / sd. The fit is Eigen's Levenberg-Marquardt (MINPACK's lmder), with the Jacobian by
// central differences.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kovalt/drag_table.hpp"
#include "kovalt/trajectory.hpp"
#include "rangecard/observations.hpp"

namespace kv::rangecard {

// What to fit; the rest stays as the load gives it.
struct FitRequest {
  bool velocity = false;
  bool bc_scale = false;
  std::vector<double> knots;  // Mach numbers of the drag factors, increasing; none: no factors
};

// The sd an observation is weighted with when it gives none: 0.1 MOA for a come-up and for a
// height at its range (0.1 in at the muzzle), 5 ft/s, 2 ms.
double default_sd(const Observation& observation, RangeUnit unit);

// One fitted parameter.
struct FittedValue {
  std::string name;  // velocity_fps, bc_scale, drag_factor_M1.5
  double start = 0;
  double value = 0;
  // From the fit's covariance; none when the observations do not determine it.
  std::optional<double> standard_error;
};

struct TruingResult {
  std::vector<FittedValue> values;
  // The model's value of each observation, in its kind's working unit, with the load as given
  // and as trued.
  std::vector<double> before;
  std::vector<double> after;
  double velocity_fps = 0;  // trued
  double bc = 0;            // trued: the scale times the load's BC
  std::vector<double> factors;
  DragTable curve;  // the trued drag curve (the load's own without drag factors)
  // What the observations cannot tell apart, in plain words; empty when all is determined.
  std::vector<std::string> warnings;
  int iterations = 0;
  int evaluations = 0;
  double rms_before = 0;  // of the weighted residuals
  double rms_after = 0;
  bool sd_given = false;  // every observation gives its sd: standard errors absolute
};

// The model's value of each observation for the load `in` flown with `table`: the row of the
// case at the observation's range (between two whole range units, the line between their rows).
// Throws Error as compute_trajectory does.
std::vector<double> predict(const TrajectoryInputs& in, const DragTable& table,
                            std::span<const Observation> observations);

// `base` times the factor f over `knots` (linear between them, constant beyond), sampled at
// base's Mach numbers and the knots with pieces of at most IMPLIED_CURVE_MACH_STEP.
DragTable factored_curve(const DragTable& base, std::span<const double> knots,
                         std::span<const double> factors);

// Fits `request` to `observations`, starting from the load `in` with `table`. Throws Error when
// the load as given cannot be computed.
TruingResult true_load(const TrajectoryInputs& in, const DragTable& table,
                       std::span<const Observation> observations, const FitRequest& request);

}  // namespace kv::rangecard
