// The package as a user gets it: npm pack makes a tarball that installs offline into an empty
// folder, where `import { trajectory } from 'kovalt'` works; its declarations name every
// export and every option.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { kovalt, packageDir, rangecard } from './lib.mjs';

test('the tarball installs offline into an empty folder and runs', async () => {
  const work = mkdtempSync(join(tmpdir(), 'kovalt-pack-'));
  const npm = (args, cwd) => execFileSync('npm', [...args, '--no-audit', '--no-fund', '--loglevel=error'], { cwd, encoding: 'utf8' });
  const tarball = npm(['pack', packageDir, '--pack-destination', work], work).trim().split('\n').at(-1);
  const files = execFileSync('tar', ['-tzf', join(work, tarball)], { encoding: 'utf8' }).split('\n').filter(Boolean).sort();
  assert.deepEqual(files, ['package/README.md', 'package/api.mjs', 'package/index.d.ts', 'package/index.mjs',
    'package/kovalt_wasm.mjs', 'package/kovalt_wasm.wasm', 'package/options.d.ts', 'package/package.json']);
  const user = join(work, 'user');
  execFileSync('mkdir', [user]);
  writeFileSync(join(user, 'package.json'), '{"name":"user","private":true,"type":"module"}\n');
  npm(['install', '--offline', join(work, tarball)], user);
  writeFileSync(join(user, 'shot.mjs'),
    "import { trajectory } from 'kovalt';\nprocess.stdout.write(trajectory({ drag: 'G7', bc: 0.243, velocity: '2600 fps', zero: '100 yd' }).json);\n");
  const ours = execFileSync('node', ['shot.mjs'], { cwd: user, encoding: 'utf8' });
  const theirs = await rangecard(['--drag', 'G7', '--bc', '0.243', '--velocity', '2600 fps', '--zero', '100 yd', '--format', 'json']);
  assert.equal(ours, theirs.stdout);
});

test('the declarations name every export and every option', () => {
  const index = readFileSync(join(packageDir, 'index.d.ts'), 'utf8');
  for (const name of Object.keys(kovalt)) {
    assert.match(index, new RegExp(`export (function|const|class) ${name}\\b`), `${name} declared`);
  }
  const declared = readFileSync(join(packageDir, 'options.d.ts'), 'utf8');
  for (const option of kovalt.options) {
    assert.match(declared, new RegExp(`^  ${option.jsName}\\?: `, 'm'), `${option.jsName} declared`);
    assert.ok(declared.includes(`--${option.name}`), `--${option.name}'s help`);
  }
  // A row of a case with every column has no field the declaration lacks.
  const row = kovalt.trajectory({ weight: 168, lookAngle: 3, twist: 10, diameter: 0.308, length: 1.2 }).rows[1];
  for (const key of Object.keys(row)) assert.match(index, new RegExp(`^  ${key}\\??: `, 'm'), `${key} declared`);
});
