// Assembles the offline page: index.html with its style inlined, and one classic script of
// the module (its WebAssembly inlined), the interface and the page's code, as a page opened
// from file:// can load neither an ES module nor a file by fetch.
// usage: node assemble.mjs MODULE.js api.mjs PAGE_SOURCE_DIR OUT_DIR
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [, , moduleScript, api, source, out] = process.argv;
const read = (path) => readFileSync(path, 'utf8');

// The interface is an ES module with no imports: as part of a classic script its exports are
// plain declarations.
const apiScript = read(api).replace(/^export /gm, '');
if (/^\s*import\s/m.test(apiScript)) throw new Error(`${api}: imports cannot go into the page`);

const script = [
  '// The Kovalt page: the engine in WebAssembly, its interface and the page. Generated.',
  '(function () {',
  read(moduleScript),
  apiScript,
  read(join(source, 'app.js')),
  '})();',
  '',
].join('\n');

const html = read(join(source, 'index.html')).replace('/* app.css */', () => read(join(source, 'app.css')));
mkdirSync(out, { recursive: true });
writeFileSync(join(out, 'kovalt-page.js'), script);
writeFileSync(join(out, 'index.html'), html);
