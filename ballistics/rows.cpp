#include "ballistics/rows.hpp"

#include "numbers/checked.hpp"

namespace kv::detail {

TrajectoryRow row_of(const FlightState& s) {
  TrajectoryRow row;
  row.range_yd_or_m = s.range_yd_or_m;
  row.height_in = checked::finite(s.y_ft * 12, Place::table_row);
  row.deflection_in = checked::finite(s.z_ft * 12, Place::table_row);
  row.velocity_fps = checked::sqrt(s.vx_fps * s.vx_fps + s.vy_fps * s.vy_fps + s.vz_fps * s.vz_fps,
                                   Place::table_row);
  row.time_s = s.t_s;
  row.vx_fps = s.vx_fps;
  row.vy_fps = s.vy_fps;
  row.vz_fps = s.vz_fps;
  row.horizontal_yd_or_m = s.range_yd_or_m;
  row.air_height_ft = row.height_in / 12;
  return row;
}

TrajectoryRow muzzle_row(const TrajectoryInputs& in, const FlightState& muzzle) {
  TrajectoryRow row;
  row.height_in = -in.sight_height_in;
  row.velocity_fps = in.muzzle_velocity_fps;
  row.vx_fps = muzzle.vx_fps;
  row.vy_fps = muzzle.vy_fps;
  row.vz_fps = muzzle.vz_fps;
  row.air_height_ft = row.height_in / 12;
  return row;
}

}  // namespace kv::detail
