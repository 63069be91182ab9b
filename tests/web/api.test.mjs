// The package's interface: every option of rangecard by its camelCase name, values with
// units, the errors with their fields, a batch with a failure in its place, the air density
// ratio and the pictures, each held to what rangecard does with the same case.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { argsOf, kovalt, rangecard } from './lib.mjs';

const { trajectory, cases, airDensityRatio, fieldConditions, svg, html, options, OptionError, KovaltError } = kovalt;

test('every option of rangecard\'s table is a key here, in camelCase', async () => {
  const help = (await rangecard(['--help'])).stdout;
  for (const option of options) {
    assert.equal(option.jsName, option.name.replace(/-([a-z])/g, (_, c) => c.toUpperCase()));
    assert.ok(help.includes(`--${option.name}`), `--${option.name} in rangecard --help`);
  }
  // The help lists no case option the table lacks (the program's own options aside: output,
  // units shown, profiles and many cases).
  const program = new Set(['help', 'version', 'cases', 'format', 'output', 'size', 'jobs', 'crlf', 'ascii', 'no-progress',
    'card-size', 'write-drag-curve', 'profile', 'save-profile', 'units', 'click']);
  const listed = [...help.matchAll(/^\s+(?:-\w, )?--([a-z][a-z-]*)/gm)].map((m) => m[1])
    .filter((n) => !program.has(n) && !n.endsWith('-unit'));
  assert.deepEqual(listed.filter((n) => !options.some((o) => o.name === n)), []);
});

// Each row: the options here, the same case as rangecard's texts.
const SAME_CASES = [
  ['numbers in the default units', { drag: 'G7', bc: 0.243, velocity: 2600, zero: 100, to: 1000, step: 100 }, { drag: 'G7', bc: '0.243', velocity: '2600', zero: '100', to: '1000', step: '100' }],
  ['texts with units', { velocity: '792.48 m/s', sightHeight: '4 cm', crossWind: '16 km/h', zero: '100 m' }, { velocity: '792.48 m/s', 'sight-height': '4 cm', 'cross-wind': '16 km/h', zero: '100 m' }],
  ['flags as true, rangecard\'s names as keys', { meters: true, icao: true, 'look-angle': '5 deg' }, { meters: '', icao: '', 'look-angle': '5 deg' }],
  ['a flag set to false is the other choice', { meters: false, standard: false }, { icao: '' }],
  ['undefined and null are the defaults', { velocity: undefined, bc: null, weight: 168 }, { weight: '168' }],
  ['field conditions', { altitude: '1500 m', fieldTemperature: '5 C', humidity: 40 }, { altitude: '1500 m', 'field-temperature': '5 C', humidity: '40' }],
  ['the effects', { twist: 10, diameter: 0.308, length: 1.24, weight: 175, latitude: 47, azimuth: 270, cant: 2, powderSensitivity: 1.2, powderTemperature: 90 }, { twist: '10', diameter: '0.308', length: '1.24', weight: '175', latitude: '47', azimuth: '270', cant: '2', 'powder-sensitivity': '1.2', 'powder-temperature': '90' }],
];

test('a case here is the same case in rangecard', async (t) => {
  for (const [name, ours, texts] of SAME_CASES) {
    await t.test(name, async () => {
      const theirs = await rangecard([...argsOf(texts), '--format', 'json']);
      assert.equal(theirs.status, 0, theirs.stderr);
      const result = trajectory(ours);
      assert.equal(result.json, theirs.stdout);
      const report = JSON.parse(theirs.stdout)[0];
      assert.equal(result.elevationMoa, report.elevation_moa);
      assert.equal(result.rows.length, report.rows.length);
      assert.equal(result.rows.at(-1).timeS, report.rows.at(-1).time_s);
      assert.equal(result.densityRatio, report.density_ratio);
    });
  }
});

test('the result\'s fields', () => {
  const r = trajectory({ drag: 'G1', weight: 150, to: 300, step: 100 });
  // The default zero at 200 yards: the search tries elevations until the height matches.
  assert.equal(r.matched, true);
  assert.ok(r.trials.length >= 2 && r.trials.every((t) => typeof t.elevationMoa === 'number' && typeof t.heightFt === 'number'));
  assert.deepEqual(r.rows.map((row) => row.rangeYd), [0, 100, 200, 300]);
  assert.deepEqual(Object.keys(r.rows[1]), ['rangeYd', 'heightIn', 'heightCm', 'heightMoa', 'heightMil', 'deflectionIn', 'deflectionCm', 'deflectionMoa', 'deflectionMil', 'velocityFps', 'velocityMps', 'mach', 'timeS', 'vxFps', 'vyFps', 'vzFps', 'energyFtlb', 'energyJ']);
  // The angles are empty at the muzzle, as in rangecard's CSV.
  assert.equal(r.rows[0].heightMoa, null);
  // The energy by its definition: m v^2 / 2, the mass in slugs from grains (7000 to the pound)
  // and standard gravity (9.80665 m/s^2; the engine holds it to 7 digits, 32.17405 ft/s^2).
  const v = r.rows[2].velocityFps;
  const slugs = 150 / 7000 / (9.80665 / 0.3048);
  assert.ok(Math.abs(r.rows[2].energyFtlb - slugs * v * v / 2) < 1e-6 * r.rows[2].energyFtlb);
  assert.equal(r.marks, null);
  assert.deepEqual(r.warnings, []);
  assert.equal(r.stabilityFactor, null);
});

// Each row: options, the error's class, its option (camelCase) or error number, and the
// rangecard arguments that give the same message.
const ERROR_CASES = [
  ['not a number', { velocity: 'abc' }, OptionError, 'velocity', { velocity: 'abc' }],
  ['an unknown unit', { sightHeight: '2 furlongs' }, OptionError, 'sightHeight', { 'sight-height': '2 furlongs' }],
  ['outside the engine\'s check', { bc: -0.2 }, OptionError, 'bc', { bc: '-0.2' }],
  ['a partner missing', { twist: 10 }, OptionError, 'twist', { twist: '10' }],
  ['past the double range', { to: '1e309' }, OptionError, 'to', { to: '1e309' }],
  ['a density ratio with field conditions', { densityRatio: 0.9, altitude: 100 }, OptionError, 'densityRatio', { 'density-ratio': '0.9', altitude: '100' }],
  ['no such drag type', { drag: 'G9' }, OptionError, 'drag', null],
  ['a drag file, which a browser cannot read', { dragFile: 'my.dat' }, OptionError, 'dragFile', null],
  ['an engine failure: error and place', { velocity: 100, to: 1000 }, KovaltError, 5, { velocity: '100', to: '1000' }],
];

test('errors carry rangecard\'s message and their fields', async (t) => {
  for (const [name, ours, kind, which, texts] of ERROR_CASES) {
    await t.test(name, async () => {
      let error;
      try {
        trajectory(ours);
      } catch (e) {
        error = e;
      }
      assert.ok(error instanceof kind, `${error}`);
      assert.ok(error instanceof Error);
      if (kind === OptionError) {
        assert.equal(error.option, which);
        assert.equal(typeof error.reason, 'string');
      } else {
        assert.equal(error.code, which);
        assert.equal(typeof error.place, 'number');
      }
      if (texts) {
        const theirs = await rangecard(argsOf(texts));
        if (kind === OptionError) {
          assert.equal(theirs.status, 2);
          assert.equal(`rangecard: ${error.message}\n`, theirs.stderr);
        } else {
          assert.equal(theirs.status, 1);
          assert.equal(`rangecard: ${error.message}\n`, theirs.stderr);
          assert.equal(error.json, (await rangecard([...argsOf(texts), '--format', 'json'])).stdout);
        }
      }
    });
  }
  assert.throws(() => trajectory({ nonsense: 1 }), (e) => e instanceof OptionError && e.message === '--nonsense \'1\': unknown key "nonsense"');
  assert.throws(() => trajectory({ velocity: {} }), (e) => e instanceof OptionError && e.option === 'velocity');
  assert.throws(() => trajectory([]), TypeError);
});

test('cases: input order, each failure in its place, or raised', async () => {
  const list = [{ velocity: 2700 }, { velocity: 'fast' }, { velocity: 100, to: 1000 }, { drag: 'G7', bc: 0.3 }];
  const results = cases(list);
  assert.equal(results.length, 4);
  assert.ok(results[1] instanceof OptionError && results[1].caseIndex === 1);
  assert.ok(results[2] instanceof KovaltError && results[2].caseIndex === 2);
  // Each case keeps its number in the input, as in rangecard's output for a cases file.
  assert.equal(JSON.parse(results[3].json)[0].case, 4);
  assert.equal(results[0].json, (await rangecard(['--velocity', '2700', '--format', 'json'])).stdout);
  assert.equal(JSON.stringify(JSON.parse(results[3].json)[0].rows), JSON.stringify(trajectory(list[3]).report.rows));
  assert.throws(() => cases(list, { errors: 'raise' }), OptionError);
  assert.deepEqual(cases([]), []);
});

test('airDensityRatio is the ratio atmosphere works out, and refuses what is no field condition', async () => {
  const conditions = [
    [{}, {}],
    [{ altitude: 5000, fieldTemperature: 40, humidity: 30 }, { altitude: '5000', 'field-temperature': '40', humidity: '30' }],
    [{ altitude: '1200 m', stationPressure: '880 hPa', fieldTemperature: '12 C' }, { altitude: '1200 m', 'station-pressure': '880 hPa', 'field-temperature': '12 C' }],
    [{ seaLevelPressure: 30.2, standardHumidity: 0, standardPressure: 29.921 }, { 'sea-level-pressure': '30.2', 'standard-humidity': '0', 'standard-pressure': '29.921' }],
  ];
  for (const [ours, texts] of conditions) {
    const theirs = JSON.parse((await rangecard([...argsOf({ altitude: '0', ...texts }), '--format', 'json'])).stdout)[0];
    assert.equal(airDensityRatio(ours), theirs.density_ratio);
    const all = fieldConditions(ours);
    assert.equal(all.fieldTemperatureF, theirs.field.field_temperature_f);
    assert.equal(all.stationPressureInhg, theirs.field.station_pressure_inhg);
  }
  // At the standard condition itself the ratio is 1 exactly: the same density over itself.
  assert.equal(airDensityRatio({ altitude: 0, fieldTemperature: 59, stationPressure: 29.528, humidity: 78 }), 1);
  assert.throws(() => airDensityRatio({ velocity: 2800 }), (e) => e instanceof OptionError && e.reason === 'not a field condition');
  assert.throws(() => airDensityRatio({ humidity: 120 }), (e) => e instanceof OptionError && e.option === 'humidity');
});

test('svg and html are rangecard\'s pictures of the same cases', async () => {
  const one = { drag: 'G7', bc: 0.243, velocity: 2600, weight: 140, id: 'load A' };
  const two = { drag: 'G1', velocity: 2800, id: 'load B' };
  const args = (c) => argsOf(Object.fromEntries(Object.entries(c).map(([k, v]) => [k, String(v)])));
  assert.equal(svg(one), (await rangecard([...args(one), '--format', 'svg'])).stdout);
  assert.equal(html(one, { size: '600x400' }), (await rangecard([...args(one), '--format', 'html', '--size', '600x400'])).stdout);
  const chart = svg([one, two]);
  assert.ok(chart.includes('load A') && chart.includes('load B'));
  assert.throws(() => svg(one, { size: '10x10' }), (e) => e instanceof OptionError && e.optionName === 'size');
  assert.throws(() => html([one, { bc: 'x' }]), (e) => e instanceof OptionError && e.caseIndex === 1);
});
