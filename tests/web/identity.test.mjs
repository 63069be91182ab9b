// The module's JSON of a case is rangecard's --format json for the same case, to the byte, over
// 1000 random cases: level shots and shots in field conditions, with units in the texts and
// some effects beyond a level shot. A case rangecard refuses is refused here with its words.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpus } from 'node:os';
import { argsOf, kovalt, pooled, random, rangecard, typed } from './lib.mjs';

function randomCase(r, field) {
  const c = {};
  c.drag = r.pick(['G1', 'G2', 'G5', 'G6', 'G7', 'G8', 'GI', 'GS', 'RA4']);
  if (r.chance(0.3)) c.meters = '';
  if (r.chance(0.2)) c.icao = '';
  const metric = 'meters' in c;
  c.velocity = r.chance(0.3) ? `${typed(r.between(450, 1000), 1)} m/s` : typed(r.between(1400, 3400), r.pick([0, 1, 2]));
  c.bc = typed(r.between(0.12, 0.75), 3);
  c['sight-height'] = r.chance(0.2) ? `${typed(r.between(2, 7), 1)} cm` : typed(r.between(0.5, 3), 2);
  c.to = typed(r.pick([300, 500, 800, 1000, 1200]), 0);
  c.step = typed(r.pick([25, 50, 100]), 0);
  c.zero = r.chance(0.15) ? '0' : typed(r.between(25, 300), r.pick([0, 1]));
  if (c.zero === '0') c.elevation = typed(r.between(0, 20), 2);
  if (r.chance(0.5)) c['cross-wind'] = r.chance(0.3) ? `${typed(r.between(0, 8), 1)} m/s` : typed(r.between(-20, 20), 1);
  if (r.chance(0.3)) c['range-wind'] = typed(r.between(-15, 15), 1);
  if (r.chance(0.4)) c.weight = r.chance(0.2) ? `${typed(r.between(3, 15), 2)} g` : typed(r.between(40, 300), 0);
  if (field) {
    c.altitude = r.chance(0.3) ? `${typed(r.between(0, 3000), 0)} m` : typed(r.between(0, 9000), 0);
    if (r.chance(0.7)) c['field-temperature'] = r.chance(0.3) ? `${typed(r.between(-20, 40), 1)} C` : typed(r.between(-10, 105), 1);
    if (r.chance(0.5)) c.humidity = typed(r.between(0, 100), 0);
    if (r.chance(0.3)) c['station-pressure'] = r.chance(0.3) ? `${typed(r.between(700, 1013), 1)} hPa` : typed(r.between(20, 30), 2);
    else if (r.chance(0.3)) c['sea-level-pressure'] = typed(r.between(28.5, 31), 2);
  } else {
    if (r.chance(0.4)) c['density-ratio'] = typed(r.between(0.7, 1.1), 3);
    if (r.chance(0.5)) c.temperature = r.chance(0.3) ? `${typed(r.between(-20, 40), 0)} C` : typed(r.between(0, 100), 0);
  }
  if (r.chance(0.15)) c['look-angle'] = typed(r.between(-30, 30), 1);
  if (r.chance(0.1)) c.cant = typed(r.between(-10, 10), 1);
  if (r.chance(0.1)) { c.latitude = typed(r.between(-70, 70), 1); c.azimuth = typed(r.between(0, 360), 0); }
  if (r.chance(0.1) && c.weight) {
    c.twist = typed(r.pick([-10, 7, 8, 9, 10, 12]), 0);
    c.diameter = typed(r.pick([0.224, 0.264, 0.308, 0.338]), 3);
    c.length = typed(r.between(0.8, 1.7), 2);
  }
  if (r.chance(0.08)) c['powder-sensitivity'] = typed(r.between(-1, 2.5), 2);
  if (metric) {
    for (const key of ['to', 'step', 'zero']) if (c[key] !== '0' && r.chance(0.2)) c[key] += ' m';
  }
  // Some cases rangecard refuses, and some the engine cannot compute (too slow to reach the
  // end of the table, or a zero beyond reach).
  if (r.chance(0.03)) c[r.pick(['velocity', 'bc', 'step', 'humidity', 'cant'])] = r.pick(['abc', '-1', '1e999', '5 furlongs']);
  if (r.chance(0.03)) { c.velocity = typed(r.between(150, 400), 0); c.to = '1200'; }
  return c;
}

// Where two JSON texts differ: the path of the first value that differs, and whether every
// number is within `relative` of the other's (the texts, keys and structure being equal).
function compare(ours, theirs, relative) {
  let first = null;
  let close = true;
  const walk = (a, b, path) => {
    if (typeof a === 'number' && typeof b === 'number') {
      if (a !== b) {
        first ??= path;
        if (!(Math.abs(a - b) <= relative * Math.max(Math.abs(a), Math.abs(b)))) close = false;
      }
      return;
    }
    if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') {
      if (a !== b) { first ??= path; close = false; }
      return;
    }
    const keys = Object.keys(a);
    if (keys.join() !== Object.keys(b).join()) { first ??= path; close = false; return; }
    for (const key of keys) walk(a[key], b[key], `${path}.${key}`);
  };
  walk(JSON.parse(ours), JSON.parse(theirs), '');
  return { first, close };
}

// The inputs as resolved (before the rows): every option's text converted to the same bits.
const INPUT_PATH = /^\.0\.(velocity_fps|bc|sight_height_in|density_ratio|temperature_f|step_\w+|to_\w+|range_wind_mph|cross_wind_mph|zero_\w+|weight_gr|look_angle_deg|cant_deg|latitude_deg|azimuth_deg|twist_in|diameter_in|length_in|powder_\w+|velocity_temperature_f|field\.\w+)$/;

test('1000 random cases: rangecard\'s JSON, byte for byte', async (t) => {
  const r = random(20240623);
  const list = Array.from({ length: 1000 }, (_, i) => randomCase(r, i % 2 === 1));
  const native = await pooled(list, Math.max(2, cpus().length), (c) => rangecard([...argsOf(c), '--format', 'json']));
  const kinds = { computed: 0, failed: 0, refused: 0 };
  const differing = [];
  list.forEach((c, i) => {
    const theirs = native[i];
    let ours;
    try {
      const result = kovalt.trajectory(c);
      ours = { json: result.json };
      // The rows handed over as numbers are the JSON's rows, column for column.
      const fromJson = JSON.parse(result.json)[0].rows.map((row) => Object.fromEntries(
        Object.entries(row).map(([key, value]) => [key.replace(/_([a-z])/g, (_, l) => l.toUpperCase()), value])));
      assert.deepEqual(result.rows, fromJson, `case ${i}: rows`);
      assert.equal(result.elevationMoa, JSON.parse(result.json)[0].elevation_moa);
    } catch (error) {
      if (error.code === 'ERR_ASSERTION') throw error;
      ours = { error };
    }
    if (theirs.status === 2) {
      kinds.refused += 1;
      assert.equal(ours.error?.name, 'OptionError', `case ${i}: rangecard refused it: ${theirs.stderr}`);
      assert.equal(`rangecard: ${ours.error.message}\n`, theirs.stderr, `case ${i}`);
      return;
    }
    const json = theirs.status === 1 ? ours.error?.json : ours.json;
    assert.equal(typeof json, 'string', `case ${i}: ${argsOf(c).join(' ')}: ${ours.error}`);
    if (theirs.status === 1) kinds.failed += 1; else kinds.computed += 1;
    if (json === theirs.stdout) return;
    // Where it differs, and whether in the inputs as read or in what the engine worked out.
    const { first, close } = compare(json, theirs.stdout, 1e-9);
    const kind = INPUT_PATH.test(first) ? 'an input as read' : close ? 'the last digits' : 'more';
    differing.push(`case ${i} (${argsOf(c).join(' ')}): ${first}, ${kind}`);
  });
  t.diagnostic(`${1000 - differing.length} of 1000 byte-identical; ${JSON.stringify(kinds)}`);
  assert.deepEqual(differing, []);
  // The random cases reach every kind of outcome, so the comparison covers each.
  assert.ok(kinds.computed > 800 && kinds.failed + kinds.refused > 0, JSON.stringify(kinds));
});
