// kovalt: the ballistics engine as an ES module, over its WebAssembly build. The module is
// instantiated once, when this file is imported; every function is synchronous after that.
import createKovaltWasm from './kovalt_wasm.mjs';
import { makeApi } from './api.mjs';

export { OptionError, KovaltError } from './api.mjs';

const wasmUrl = new URL('./kovalt_wasm.wasm', import.meta.url);

// The module was built for the web, whose loader has no Node globals: in Node the bytes are
// read here and handed to it.
async function wasmBinary() {
  if (typeof process === 'object' && process.versions?.node) {
    const { readFile } = await import('node:fs/promises');
    return readFile(wasmUrl);
  }
  const response = await fetch(wasmUrl);
  if (!response.ok) throw new Error(`kovalt: cannot load ${wasmUrl}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

const api = makeApi(await createKovaltWasm({ wasmBinary: await wasmBinary() }));

export const {
  trajectory, cases, airDensityRatio, fieldConditions, svg, html, options, dragTypes,
} = api;
