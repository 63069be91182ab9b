// The module's speed in Node against the native engine and the test-only peer library.
// usage: node bench/web_speed.mjs BUILD   (BUILD: a native build folder with the module built)
// One default case with the zero search (G1, 2800 ft/s, zero at 200 yd, to 500 yd by 50):
// through the package, as the native engine (kv_bench DefaultCaseWithMatch), and the peer's
// zeroed 500-yard shot (js-ballistics 2.0.0, default settings) in the same process.
import { execFileSync } from 'node:child_process';
import { register } from 'node:module';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const build = resolve(process.argv[2] ?? 'build');
const source = resolve(new URL('..', import.meta.url).pathname);
const kovalt = await import(pathToFileURL(join(build, 'wasm/package/index.mjs')).href);

// Median microseconds of `work`, over `rounds` rounds of `count` calls after a warm-up.
function time(work, count, rounds = 7) {
  for (let i = 0; i < count; i++) work();
  const medians = [];
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < count; i++) work();
    medians.push(Number(process.hrtime.bigint() - start) / count / 1000);
  }
  medians.sort((a, b) => a - b);
  return medians[Math.floor(rounds / 2)];
}

const module = time(() => kovalt.trajectory({}), 2000);
const moduleJson = time(() => kovalt.trajectory({}).json, 500);

const bench = JSON.parse(execFileSync(join(build, 'bin/kv_bench'), [
  '--benchmark_filter=^DefaultCaseWithMatch$', '--benchmark_repetitions=7', '--benchmark_format=json',
], { encoding: 'utf8' }));
const median = bench.benchmarks.find((b) => b.aggregate_name === 'median');
const native = median.real_time * { ns: 1e-3, us: 1, ms: 1e3 }[median.time_unit];

const peer = join(source, 'tests/e2e/peer');
register(pathToFileURL(join(peer, 'resolve_hook.mjs')).href, pathToFileURL(join(peer, 'peer_rows.mjs')));
const { default: Calculator, Ammo, Atmo, DragModel, Shot, Table, Weapon, UNew } =
  await import(pathToFileURL(join(peer, 'node_modules/js-ballistics/dist/index.js')).href);
const zeroed500 = () => {
  const weapon = new Weapon({ sightHeight: UNew.Inch(1.5) });
  const ammo = new Ammo({ dm: new DragModel({ bc: 0.4, dragTable: Table.G1 }), mv: UNew.FPS(2800) });
  const calc = new Calculator();
  calc.setWeaponZero(new Shot({ weapon, ammo, atmo: Atmo.icao({}) }), UNew.Yard(200));
  return calc.fire({ shot: new Shot({ weapon, ammo, atmo: Atmo.icao({}) }), trajectoryRange: UNew.Yard(500), trajectoryStep: UNew.Yard(50) });
};
const peerTime = time(zeroed500, 50);

const line = (what, us) => console.log(`${what.padEnd(62)} ${us.toFixed(1).padStart(9)} µs`);
line('native engine, default case with the zero search (kv_bench)', native);
line('module: trajectory({}) (rows as numbers)', module);
line('module: trajectory({}).json (and rangecard\'s JSON text)', moduleJson);
line('js-ballistics 2.0.0: zeroed 500-yard shot', peerTime);
console.log(`module / native: ${(module / native).toFixed(2)} (target at most 2); ` +
  `js-ballistics / module: ${(peerTime / module).toFixed(1)} (target at least 15)`);
