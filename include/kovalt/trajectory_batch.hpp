#pragma once
// Many cases at once: each case's trials, states, rows, result and error are those of
// compute_trajectory for it alone, bit for bit, however the cases are grouped.
//
//   std::vector<kv::TrajectoryJob> jobs;     // one per case: inputs, table, observer
//   std::vector<kv::TrajectoryOutcome> outcomes(jobs.size());
//   kv::compute_trajectories(jobs, outcomes);

#include <atomic>
#include <optional>
#include <span>

#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"
#include "kovalt/trajectory.hpp"

namespace kv {

// One case of a batch. The inputs, the table and the observer must outlive the call.
struct TrajectoryJob {
  const TrajectoryInputs* inputs = nullptr;
  const DragTable* table = nullptr;
  TrajectoryObserver* observer = nullptr;  // null: nothing observed
};

// What compute_trajectory returned for a case, or the Error it threw (then `result` holds what
// was worked out before: not to be used).
struct TrajectoryOutcome {
  TrajectoryResult result;
  std::optional<Error> error;
  bool in_lanes = false;  // computed in SIMD lanes to the end (else alone)
};

// How compute_trajectories runs the cases: in SIMD lanes where the CPU has them and the case
// is one the lanes take (automatic, lanes), or each case alone (scalar). The results are the
// same; `lanes` only says so to tests, and falls back where the CPU has no lanes.
enum class BatchPath { automatic, scalar, lanes };

// Whether this CPU runs the lanes: AVX2 and FMA.
bool batch_lanes_available();

// Whether the lanes take the case: a level shot (no look angle, cant or Coriolis) in still
// or steady air (no vertical wind, no wind zones), zeroed on the shot's own day, with a table
// of Mach numbers that increase strictly. The others are computed alone, in the same call.
bool lanes_take(const TrajectoryInputs& inputs, const DragTable& table);

// Computes every job, outcomes[i] for jobs[i] (outcomes.size() >= jobs.size()), each case's
// observer handed out to exactly as compute_trajectory would (the calls of different cases
// interleave). A case that fails in a lane is computed again alone, so that its error number,
// place and words are compute_trajectory's; the observer sees none of its calls twice.
//
// `stop` as for compute_trajectory: the cases not finished when it is seen end with `stopped`
// set, those not begun with nothing handed out. An Error an observer throws is its case's
// outcome; any other exception from an observer leaves the call, the rest left undone.
//
// Thread-safe as compute_trajectory: every lane is local to the call.
void compute_trajectories(std::span<const TrajectoryJob> jobs,
                          std::span<TrajectoryOutcome> outcomes,
                          const std::atomic<bool>* stop = nullptr,
                          BatchPath path = BatchPath::automatic);

}  // namespace kv
