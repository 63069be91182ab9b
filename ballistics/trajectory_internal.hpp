#pragma once
// Not installed: the computation in an air of the caller's choosing, so tests can reach faults
// that neither standard atmosphere can (an air without lapse, where no height overflows).

#include "kovalt/trajectory.hpp"

namespace kv {

TrajectoryResult compute_trajectory_in(const TrajectoryInputs& inputs,
                                       const AtmosphereCoefficients& air, const DragTable& table,
                                       TrajectoryObserver& observer);

}  // namespace kv
