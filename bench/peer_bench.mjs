// The peer library (js-ballistics, test-only, from the peer test's node_modules) on the start-up
// default case: G1, BC 0.4, 2800 ft/s, sight 1.5 in, zeroed at 200 yards, a row every 50 yards to
// 500, ICAO air, its default step. Prints the median and the minimum of rounds of the zero and the
// shot together, in microseconds, for a side-by-side figure with kv_bench's DefaultCaseWithMatch.
//
// usage: node bench/peer_bench.mjs [ROUNDS]   (from the source tree, after the peer test's
//        node_modules are in tests/e2e/peer/)
import { register } from 'node:module';

register('../tests/e2e/peer/resolve_hook.mjs', import.meta.url);
const peer = await import('../tests/e2e/peer/node_modules/js-ballistics/dist/index.js');
const { default: Calculator, Ammo, Atmo, DragModel, Shot, Table, Weapon, UNew } = peer;

function zeroed_shot() {
  const dm = new DragModel({ bc: 0.4, dragTable: Table.G1 });
  const ammo = new Ammo({ dm, mv: UNew.FPS(2800) });
  const weapon = new Weapon({ sightHeight: UNew.Inch(1.5) });
  const calc = new Calculator();
  const atmo = Atmo.icao({});
  calc.setWeaponZero(new Shot({ weapon, ammo, atmo }), UNew.Yard(200));
  const shot = new Shot({ weapon, ammo, atmo });
  return calc.fire({ shot, trajectoryRange: UNew.Yard(500), trajectoryStep: UNew.Yard(50) });
}

const rounds = Number(process.argv[2] ?? 7);
const times = [];
for (let r = 0; r < rounds; ++r) {
  const count = 2000;
  const start = process.hrtime.bigint();
  for (let k = 0; k < count; ++k) zeroed_shot();
  times.push(Number(process.hrtime.bigint() - start) / 1000 / count);
}
times.sort((a, b) => a - b);
console.log(`js-ballistics zeroed 500-yard shot: median ${times[Math.floor(rounds / 2)].toFixed(1)} us, min ${times[0].toFixed(1)} us`);
