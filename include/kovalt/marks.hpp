#pragma once
// What a shooter looks for along a trajectory: where it crosses the line of sight, its apex,
// where it slows through the speed of sound, where its energy falls below a floor; the
// point-blank range of a vital zone; and the danger space of a target. Each is found between
// the engine's steps by interpolating the two states around it, never by moving the steps.
//
//   kv::MarkFinder marks(in, {.energy_floor_ftlb = 1000, .weight_gr = 168}, print);
//   kv::compute_trajectory(in, table, marks);   // the rows go on to `print`
//   for (const kv::Mark& mark : marks.marks()) { ... mark.kind, mark.row.range_yd_or_m ... }

#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include "kovalt/drag_table.hpp"
#include "kovalt/trajectory.hpp"

namespace kv {

enum class MarkKind {
  zero_up,       // the path rises through the line of sight (the near zero)
  apex,          // its highest point above the line of sight (the maximum ordinate)
  zero_down,     // it comes down through the line of sight (the far zero)
  mach_1_2,      // the bullet slows through Mach 1.2: it enters the transonic
  mach_1,        // through Mach 1: it goes subsonic
  mach_0_9,      // through Mach 0.9
  energy_floor,  // its energy falls below the floor asked for
};

// The mark's name as the outputs spell it: "zero_up", "apex", "zero_down", "mach_1_2",
// "mach_1", "mach_0_9", "energy_floor".
std::string_view mark_name(MarkKind kind);

struct Mark {
  MarkKind kind;
  // The state at the mark as a row of the final run: the range along the line of sight, the
  // height across it (the jump included), the velocity over the ground, the time.
  TrajectoryRow row;
  double mach = 0;  // the speed through the air over the speed of sound there
};

// The energy floor needs the bullet's weight; a floor of 0 asks for no energy mark.
struct MarkRequest {
  double energy_floor_ftlb = 0;
  double weight_gr = 0;
};

// An observer of the final run that finds its marks and hands everything it is given on to
// `next`. Each mark is the first of its kind, found between the two states around it: a
// crossing by linear interpolation, the apex at the vertex of the parabola through the three
// heights around it. A mark the run does not reach (or starts beyond: a muzzle below Mach 1.2
// has no Mach 1.2 mark) is not there. The Mach number is of the speed through the air, with
// the winds of the case, in the air at the state's height. May throw Error as the atmosphere
// does, for a state far outside it.
class MarkFinder : public TrajectoryObserver {
 public:
  MarkFinder(const TrajectoryInputs& inputs, const MarkRequest& request, TrajectoryObserver& next);
  ~MarkFinder() override;
  MarkFinder(const MarkFinder&) = delete;
  MarkFinder& operator=(const MarkFinder&) = delete;

  void final_run(double elevation) override;
  void row(const TrajectoryRow& row) override;
  void state(const FlightState& state) override;

  // The marks found so far, in the order of their range.
  std::vector<Mark> marks() const;
  // The bullet slowed through Mach 1 (a run that starts subsonic did not).
  bool went_subsonic() const;

 private:
  struct Finder;
  std::unique_ptr<Finder> finder_;
  TrajectoryObserver& next_;
};

// The longest stretch over which the path stays within +-vital/2 of the line of sight, and
// the sight setting that gives it: the elevation whose apex is vital/2 above the line of
// sight. Ranges along the line of sight, in the case's range unit.
struct PointBlank {
  double vital_in = 0;
  double elevation_moa = 0;      // the sight setting
  double near_zero_yd_or_m = 0;  // the path rises through the line of sight
  double zero_yd_or_m = 0;       // and comes down through it: the zero to set
  double near_yd_or_m = 0;       // the zone begins: the path rises through -vital/2 (or 0)
  double far_yd_or_m = 0;        // and ends: it falls through -vital/2
  double apex_yd_or_m = 0;
  double max_height_in = 0;  // above the line of sight, at the apex: vital/2
  bool stopped = false;      // the stop flag ended it; nothing else is set
};

// The point-blank range of `inputs` (its elevation and match point are replaced by the
// search; its zero conditions do not apply) for a vital zone `vital_in` high. Throws Error 5
// at 232 for a case check_inputs refuses, a vital zone not above 0 or a muzzle above vital/2
// (a sight below the bore by more than that), 5 at 228 when no elevation below 90 degrees
// lifts the apex to vital/2, and as compute_trajectory for a run that fails.
PointBlank point_blank_range(const TrajectoryInputs& inputs, const DragTable& table,
                             double vital_in, const std::atomic<bool>* stop = nullptr);

// The stretch around `at` over which a target `target_height_in` high is hit when aimed at
// its centre: the target stands with its centre where the path passes at `at`, and moved
// nearer or farther over ground parallel to the line of sight (its centre as high above or
// below the line), it is hit from `near` to `far`, where the path is within +-height/2 of
// that height.
struct DangerSpace {
  double target_height_in = 0;
  double at_yd_or_m = 0;
  // The path at `at` above the line of sight (negative: below): the target's centre.
  double height_at_in = 0;
  double near_yd_or_m = 0;
  double far_yd_or_m = 0;
  bool stopped = false;  // the stop flag ended it; nothing else is set
};

// The danger space of `inputs`, fired as the case says (its zero included) beyond its end
// range as far as the far end of the space. Throws Error 5 at 232 for a case check_inputs
// refuses, a height not above 0 or `at` not above 0 and at most MAX_RANGE, and as
// compute_trajectory.
DangerSpace danger_space(const TrajectoryInputs& inputs, const DragTable& table,
                         double target_height_in, double at_yd_or_m,
                         const std::atomic<bool>* stop = nullptr);

}  // namespace kv
