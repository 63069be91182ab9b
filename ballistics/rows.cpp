#include "ballistics/rows.hpp"

#include "numbers/checked.hpp"

namespace kv {

TrajectoryRow row_of(const FlightState& s) {
  TrajectoryRow row;
  row.range = s.range;
  row.height = checked::finite(s.y * 12, Place::table_row);
  row.deflection = checked::finite(s.z * 12, Place::table_row);
  row.velocity = checked::sqrt(s.vx * s.vx + s.vy * s.vy + s.vz * s.vz, Place::table_row);
  row.time = s.t;
  row.vx = s.vx;
  row.vy = s.vy;
  row.vz = s.vz;
  row.horizontal = s.range;
  row.air_height = row.height / 12;
  return row;
}

TrajectoryRow muzzle_row(const TrajectoryInputs& in, const FlightState& muzzle) {
  TrajectoryRow row;
  row.height = -in.sight_height;
  row.velocity = in.muzzle_velocity;
  row.vx = muzzle.vx;
  row.vy = muzzle.vy;
  row.vz = muzzle.vz;
  row.air_height = row.height / 12;
  return row;
}

}  // namespace kv
