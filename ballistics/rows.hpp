#pragma once
// Not installed: the rows of a range table, which states of a run become rows and what a row
// holds.

#include <optional>

#include "kovalt/trajectory.hpp"

namespace kv::detail {

// The row of a state after a step: the range in range units, height and deflection in inches,
// the speed over the ground. Throws Error 6 (place 230) for a value beyond the double range.
TrajectoryRow row_of(const FlightState& state);

// The muzzle row: the height is -sight_height and the speed the muzzle velocity as given; the
// velocity components are the muzzle state's.
TrajectoryRow muzzle_row(const TrajectoryInputs& inputs, const FlightState& muzzle);

// The state a fraction `u` (0 to 1) of the way from `a` to `b`, every value linear in it: the
// range, position, time and velocity (and the slopes, for what they are worth between steps).
// At 0 it is `a` and at 1 `b`, bit for bit.
FlightState state_between(const FlightState& a, const FlightState& b, double u);

// Picks the rows of a run after its muzzle row: a row is due at the first state that reaches
// or passes each multiple of the print interval, the next due range counted on from the last
// (not from the range shown), so an interval below one range unit gives a row at every step
// and a negative one too.
class RowSelection {
 public:
  explicit RowSelection(double print_interval) : interval_(print_interval), next_(print_interval) {}
  // The row of `state` when one is due, else nothing.
  std::optional<TrajectoryRow> offer(const FlightState& state) {
    if (!due(state.range_yd_or_m)) return std::nullopt;
    return row_of(state);
  }
  // The distance of the next row due.
  double next_due() const { return next_; }
  // Whether a row is due at `distance` (range units); counts it when it is.
  bool due(double distance) {
    if (!(next_ <= distance)) return false;
    next_ += interval_;
    return true;
  }

 private:
  double interval_;
  double next_;
};

}  // namespace kv::detail
