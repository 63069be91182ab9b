// What the JavaScript tests share: the built package, the native rangecard to compare with,
// and seeded random cases.
import { execFile } from 'node:child_process';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

if (!process.env.KV_WASM_DIR || !process.env.KV_RANGECARD) {
  throw new Error('KV_WASM_DIR and KV_RANGECARD must be set (ctest sets them)');
}
// Absolute, so that npm never takes a folder for the name of a repository.
export const wasmDir = resolve(process.env.KV_WASM_DIR);
export const rangecardPath = resolve(process.env.KV_RANGECARD);
export const packageDir = join(wasmDir, 'package');
export const pageDir = join(wasmDir, 'page');
export const kovalt = await import(pathToFileURL(join(packageDir, 'index.mjs')).href);

// rangecard with `args`: its status, stdout and stderr.
export function rangecard(args) {
  return new Promise((resolve) => {
    execFile(rangecardPath, args, { maxBuffer: 64 << 20 }, (error, stdout, stderr) => {
      resolve({ status: error ? error.code : 0, stdout, stderr });
    });
  });
}

// The command line of a case given as rangecard's option names and texts.
export function argsOf(options) {
  return Object.entries(options).map(([name, text]) => (text === '' ? `--${name}` : `--${name}=${text}`));
}

// Runs `work` over `items` with at most `width` at once, results in input order.
export async function pooled(items, width, work) {
  const results = new Array(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      results[i] = await work(items[i], i);
    }
  };
  await Promise.all(Array.from({ length: width }, worker));
  return results;
}

// A small seeded generator (xorshift32), so a failing case can be found again.
export function random(seed) {
  let s = seed >>> 0 || 1;
  const next = () => {
    s ^= s << 13; s >>>= 0;
    s ^= s >>> 17;
    s ^= s << 5; s >>>= 0;
    return s / 4294967296;
  };
  return {
    next,
    between: (a, b) => a + (b - a) * next(),
    pick: (list) => list[Math.floor(next() * list.length)],
    chance: (p) => next() < p,
  };
}

// A number as a user types it: a few decimals.
export function typed(value, decimals) {
  return value.toFixed(decimals);
}
