// Runs the peer library (js-ballistics, test-only) on shots and prints its rows as JSON, for
// the end-to-end test that compares rangecard with it.
//
// usage: node peer_rows.mjs < shots.json > rows.json
//
// Input: a JSON array of shots, named as rangecard's options (ICAO air at sea level, no wind):
//   drag "G1"|"G7", bc (lb/in^2), velocity (ft/s), sight_height (in), zero (yd; 0: none, then
//   elevation, true minutes above the line of sight), look_angle, cant (degrees), twist
//   (in/turn, negative left), diameter, length (in), weight (gr), to (yd over level ground),
//   row_ft (feet over level ground between rows), step_ft (feet over level ground of the peer's
//   integration step: 0.25 unless given).
// Output: per shot {elevation_moa, barrel_elevation_moa, stability_factor, rows}, each row
//   {time_s, x_ft (over level ground), y_ft (above the level through the sight), z_ft (right of
//   the sight, no spin drift), height_in (from the line of sight, across it), spin_drift_in,
//   windage_in (z with the spin drift), velocity_fps}.
import { register } from 'node:module';
import { readFileSync } from 'node:fs';

register('./resolve_hook.mjs', import.meta.url);
const peer = await import('js-ballistics');
const { default: Calculator, Ammo, Atmo, DragModel, Shot, Table, Weapon, UNew, Distance, Velocity,
  Angular, setGlobalMaxCalcStepSize } = peer;

const MINUTES_PER_RADIAN = (60 * 180) / Math.PI;

function run(s) {
  const table = { G1: Table.G1, G7: Table.G7 }[s.drag];
  if (!table) throw new Error(`drag ${s.drag}: G1 or G7`);
  const dm = new DragModel({
    bc: s.bc, dragTable: table, weight: UNew.Grain(s.weight ?? 0),
    diameter: UNew.Inch(s.diameter ?? 0), length: UNew.Inch(s.length ?? 0),
  });
  const ammo = new Ammo({ dm, mv: UNew.FPS(s.velocity) });
  const weapon = new Weapon({ sightHeight: UNew.Inch(s.sight_height), twist: UNew.Inch(s.twist ?? 0) });
  // Its step is half the largest one set.
  setGlobalMaxCalcStepSize(UNew.Foot(2 * (s.step_ft ?? 0.25)));
  const calc = new Calculator();
  const atmo = Atmo.icao({});
  if (s.zero) {
    // Zeroed on a level line of sight, with no cant.
    calc.setWeaponZero(new Shot({ weapon, ammo, atmo }), UNew.Yard(s.zero));
  } else {
    weapon.zeroElevation = UNew.Radian((s.elevation ?? 0) / MINUTES_PER_RADIAN);
  }
  const shot = new Shot({
    weapon, ammo, atmo, lookAngle: UNew.Degree(s.look_angle ?? 0), cantAngle: UNew.Degree(s.cant ?? 0),
  });
  const hit = calc.fire({ shot, trajectoryRange: UNew.Yard(s.to), trajectoryStep: UNew.Foot(s.row_ft ?? 1) });
  // Its row's distance is x over level ground (lookDistance is x / cos A), its height y, its
  // targetDrop (y - x tan A) cos A, across the line of sight; its windage holds the spin drift.
  // The drift alone and the stability factor come from the run's own calculation (_calc, kept
  // after fire in the pinned version); its spinDrift is in feet.
  const rows = hit.trajectory.map((r) => {
    const spin = calc._calc.spinDrift(r.time);
    const windage = r.windage.In(Distance.Foot);
    return {
      time_s: r.time,
      x_ft: r.distance.In(Distance.Foot),
      y_ft: r.height.In(Distance.Foot),
      z_ft: windage - spin,
      height_in: r.targetDrop.In(Distance.Inch),
      spin_drift_in: spin * 12,
      windage_in: windage * 12,
      velocity_fps: r.velocity.In(Velocity.FPS),
    };
  });
  return {
    elevation_moa: weapon.zeroElevation.In(Angular.Radian) * MINUTES_PER_RADIAN,
    barrel_elevation_moa: shot.barrelElevation.In(Angular.Radian) * MINUTES_PER_RADIAN,
    stability_factor: calc._calc._t_props.stabilityCoefficient,
    rows,
  };
}

const shots = JSON.parse(readFileSync(0, 'utf8'));
process.stdout.write(JSON.stringify(shots.map(run)) + '\n');
