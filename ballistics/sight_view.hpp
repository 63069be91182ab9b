#pragma once
// Not installed: how the states of a run are seen from the sight. The engine's final run, its
// marks and rangecard's charts (which draw every state, not only the rows) share it.

#include "kovalt/trajectory.hpp"

namespace kv::detail {

// The states of a run seen from the sight: along and across the line of sight, with the spin
// drift on the deflection. For a level shot without a twist, row(s) is row_of(s). The view keeps
// its own copy of the case, so one built from a temporary is as good as any.
class SightView {
 public:
  explicit SightView(const TrajectoryInputs& inputs);
  // Range units along the line of sight.
  double distance(const FlightState& state) const {
    if (level_) return state.range_yd_or_m;
    return (state.range_yd_or_m + muzzle_x_) * cos_look_ +
           (state.y_ft / feet_per_unit_) * sin_look_;
  }
  // Feet across the line of sight, up positive, without the jump.
  double height_ft(const FlightState& state) const {
    if (level_) return state.y_ft;
    return state.y_ft * cos_look_ - (state.range_yd_or_m + muzzle_x_) * feet_per_unit_ * sin_look_;
  }
  // The row of a state after a step. Throws Error 6 (place 230) for a value beyond the range.
  TrajectoryRow row(const FlightState& state) const;
  // The row at the muzzle: the muzzle velocity as given, the bore below the sight.
  TrajectoryRow muzzle_row(const FlightState& muzzle) const;
  double stability() const { return stability_; }

 private:
  TrajectoryInputs in_;
  bool level_;
  double feet_per_unit_;
  double cos_look_ = 1;
  double sin_look_ = 0;
  double muzzle_x_ = 0;  // range units: the muzzle ahead of the sight (uphill)
  double stability_ = 0;
  double jump_inches_per_unit_ = 0;  // of the distance along the line of sight
};

}  // namespace kv::detail
