#pragma once
// One computed case of rangecard, as every output format reads it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kovalt/drag_table.hpp"
#include "kovalt/error.hpp"
#include "kovalt/marks.hpp"
#include "kovalt/trajectory.hpp"
#include "rangecard/case_options.hpp"
#include "report/case_record.hpp"

namespace kv::rangecard {

struct CaseReport {
  int number = 1;  // 1-based position in the input
  // The case: the physics as resolved (every unit converted, the density ratio worked out), the
  // projectile identification, and the drag type or the drag file's path as given.
  CaseInputs record;
  std::optional<double> weight_gr;  // bullet weight, grains, when given (energy columns)
  TrajectoryResult result;
  std::vector<TrajectoryRow> rows;  // every due row, the muzzle row first
  std::vector<FlightState> states;  // every state of the final run, when a picture needs them
  std::optional<Error> error;       // a failure of the computation: no rows then

  bool drag_is_file = false;         // the drag type is a path given with --drag-file
  const DragTable* table = nullptr;  // the drag table used; lives for the whole run
  // or as long as this report, when it is the curve of several BCs:
  std::shared_ptr<const DragTable> owned_table;
  bool drag_is_curve = false;              // the drag type is a path given with --drag-curve
  std::optional<Key> bc_bands_key;         // --bc-steps or --bc-points, when given
  std::string bc_bands_text;               // its text as given
  std::optional<FieldConditions> field;    // the field conditions, every derived value filled in
  FieldEffects effects;                    // the powder temperature filled in once known
  std::optional<double> stability_factor;  // with a twist, once worked out

  // The whole shot: the options as resolved (the zero day worked out once known), and what the
  // engine found besides the rows.
  WholeShot shot;
  std::optional<double> jump_moa;  // with a twist: the aerodynamic jump
  // The marks, when the options ask for them or the format draws them, in the order of range.
  std::optional<std::vector<Mark>> marks;
  bool subsonic = false;  // the bullet slowed through Mach 1
  std::optional<PointBlank> point_blank;
  std::optional<DangerSpace> danger;
};

}  // namespace kv::rangecard
