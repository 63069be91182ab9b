#pragma once
// Not installed: the computation without the input check, for the dialogue; in an air of the
// caller's choosing, so tests can reach faults that neither standard atmosphere can (an air
// without lapse, where no height overflows); and on the path of a field shot even when the shot
// is level, so tests can hold that path to the level one's bits.

#include <atomic>
#include <string>

#include "kovalt/trajectory.hpp"

namespace kv::detail {

// How compute_trajectory_in runs a case.
struct RunOptions {
  bool field_path = false;  // the field shot's path, even for a level shot
  // The run of a checked case: a trial of the match search, or the elevation found with the
  // look angle, that points 90 degrees or more from level stops the search (Error 5, place
  // 228) instead of flying backwards.
  bool checked = false;
  const std::atomic<bool>* stop = nullptr;  // see compute_trajectory
};

// The case exactly as given, without the input check of compute_trajectory: the dialogue
// computes what was typed, and its failures are those of its arithmetic.
TrajectoryResult compute_unchecked(const TrajectoryInputs& inputs, const DragTable& table,
                                   TrajectoryObserver& observer);

TrajectoryResult compute_trajectory_in(const TrajectoryInputs& inputs,
                                       const AtmosphereCoefficients& air, const DragTable& table,
                                       TrajectoryObserver& observer, RunOptions options = {});

// Whether a bore raised by `elevation_moa` above a line of sight at `look_angle_deg` points
// less than 90 degrees from level, as the run measures the angles.
bool points_forward(double elevation_moa, double look_angle_deg);

// The winds blowing at `range` (over level ground from the muzzle): those of the last zone
// begun there, or the case's own; its start is that of the zone (0 for the case's own).
WindZone wind_at_range(const TrajectoryInputs& inputs, double range);

// What a level run of a case needs besides its state, worked out as compute_trajectory works it
// out: for the batch engine, which steps level runs in lanes and must give the same bits.
struct LevelRun {
  AtmosphereCoefficients air;
  double step_feet = 0;
  double range_wind_fps = 0;
  double cross_wind_fps = 0;
  double match_height_ft = 0;
  double absolute_temperature = 0;  // at height 0, deg R
};

// Whether compute_trajectory runs the case on the level path: a level shot, the air still or
// steady, zeroed on the shot's own day.
bool on_level_path(const TrajectoryInputs& inputs);

// Throws the Error of a wind or match height beyond the double range.
LevelRun level_run(const TrajectoryInputs& inputs, const DragTable& table);

// The muzzle state of a level run at `elevation`, with its slopes, and the run's drag factor;
// `segment` is the drag table hint (see drag_coefficient). Throws as the run would.
FlightState level_muzzle(const TrajectoryInputs& inputs, const DragTable& table, double elevation,
                         double& drag_factor, int& segment);

// After a trial of a checked level search ending at height y: records it and gives the next
// elevation, or ends the search (false). Throws as the search would.
bool next_level_trial(const TrajectoryInputs& inputs, const DragTable& table,
                      TrajectoryResult& result, double& elevation, double y);

// The shortest text that reads back as x.
std::string number_text(double x);

}  // namespace kv::detail
