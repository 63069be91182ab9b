#pragma once
// Not installed: the computation in an air of the caller's choosing, so tests can reach faults
// that neither standard atmosphere can (an air without lapse, where no height overflows); and
// on the path of a field shot even when the shot is level, so tests can hold that path to the
// level one's bits.

#include "kovalt/trajectory.hpp"

namespace kv::detail {

// The case exactly as given, without the input check of compute_trajectory: the dialogue
// computes what was typed, and its failures are those of its arithmetic.
TrajectoryResult compute_unchecked(const TrajectoryInputs& inputs, const DragTable& table,
                                   TrajectoryObserver& observer);

TrajectoryResult compute_trajectory_in(const TrajectoryInputs& inputs,
                                       const AtmosphereCoefficients& air, const DragTable& table,
                                       TrajectoryObserver& observer, bool field_path = false);

}  // namespace kv::detail
