/*
 * Turns states of a run into table rows. Both row makers return a fresh row, which SightView then
 * adjusts for a slope, a cant, spin drift or jump. For a print distance that falls between two
 * steps, state_between first makes the state that row_of converts.
 */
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
  // Range and ground distance agree here; on a slope SightView::row replaces both, along with the
  // air height.
  row.horizontal_yd_or_m = s.range_yd_or_m;
  row.air_height_ft = row.height_in / 12;
  return row;
}

namespace {

// The test for 1 keeps the end exact: from 1e16 to 1, b - a rounds to -1e16 and the sum would give
// 0.
double between(double a, double b, double u) {
  if (u == 1) return b;
  return a + (b - a) * u;
}

}  // namespace

FlightState state_between(const FlightState& a, const FlightState& b, double u) {
  FlightState s;
  s.range_yd_or_m = between(a.range_yd_or_m, b.range_yd_or_m, u);
  s.y_ft = between(a.y_ft, b.y_ft, u);
  s.z_ft = between(a.z_ft, b.z_ft, u);
  s.t_s = between(a.t_s, b.t_s, u);
  s.vx_fps = between(a.vx_fps, b.vx_fps, u);
  s.vy_fps = between(a.vy_fps, b.vy_fps, u);
  s.vz_fps = between(a.vz_fps, b.vz_fps, u);
  s.slope_vx_per_ft = between(a.slope_vx_per_ft, b.slope_vx_per_ft, u);
  s.slope_vy_per_ft = between(a.slope_vy_per_ft, b.slope_vy_per_ft, u);
  s.slope_vz_per_ft = between(a.slope_vz_per_ft, b.slope_vz_per_ft, u);
  return s;
}

TrajectoryRow muzzle_row(const TrajectoryInputs& in, const FlightState& muzzle) {
  TrajectoryRow row;
  // A 1.5 in sight height gives -1.5 in here and -0.125 ft below.
  row.height_in = -in.sight_height_in;
  row.velocity_fps = in.muzzle_velocity_fps;
  row.vx_fps = muzzle.vx_fps;
  row.vy_fps = muzzle.vy_fps;
  row.vz_fps = muzzle.vz_fps;
  row.air_height_ft = row.height_in / 12;
  return row;
}

}  // namespace kv::detail
