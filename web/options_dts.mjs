// Writes the TypeScript declaration of the case options from the option table of the built
// module: usage: node options_dts.mjs PACKAGE/index.mjs OUT/options.d.ts
import { writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { resolve } from 'node:path';

const [, , index, out] = process.argv;
const { options } = await import(pathToFileURL(resolve(index)).href);

const comment = (text) => text.replace(/\*\//g, '*\\/');
const lines = [
  '// Generated from rangecard\'s option table when the package is built: do not edit.',
  '',
  '/** The options of one case, as rangecard\'s: a number in the default unit, or a text that',
  ' * may carry a unit ("2600 fps", "100 yd"); a flag is true (or false for the other choice).',
  ' * Absent, undefined or null: the default. */',
  'export interface CaseOptions {',
];
for (const option of options) {
  const type = option.flag ? 'boolean | string' : 'number | string';
  lines.push(`  /** --${option.name}${option.value ? ' ' + option.value : ''}: ${comment(option.help)} */`);
  lines.push(`  ${option.jsName}?: ${type} | null;`);
}
lines.push('}', '');
lines.push('/** The field conditions of airDensityRatio and fieldConditions. */');
lines.push(`export type FieldOptions = Pick<CaseOptions, ${options.filter((o) => o.field).map((o) => `'${o.jsName}'`).join(' | ')}>;`);
lines.push('');
writeFileSync(out, lines.join('\n'));
