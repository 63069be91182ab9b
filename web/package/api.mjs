// The interface over the WebAssembly module: options in, results and errors out. Every value is
// handed to the module as text and checked there, by rangecard's own case layer, so a value
// is refused here exactly when rangecard refuses it, in the same words. This file is also
// part of the offline page's script, so it has no imports and declares only what it exports.

// A value rangecard would refuse: `option` is the option's name here (camelCase), `optionName`
// rangecard's (`--sight-height`), `value` the text it was given, `reason` why.
export class OptionError extends Error {
  constructor(problem, options = {}) {
    super(problem.message);
    this.name = 'OptionError';
    this.option = camelCase(problem.option);
    this.optionName = problem.option;
    this.value = problem.value;
    this.reason = problem.reason;
    if (options.caseIndex !== undefined) this.caseIndex = options.caseIndex;
  }
}

// A case the engine could not compute: the error number and place of its tables, and the
// case's JSON (with its `error` object) as rangecard writes it.
export class KovaltError extends Error {
  constructor(problem, json, options = {}) {
    super(problem.message);
    this.name = 'KovaltError';
    this.code = problem.number;
    this.place = problem.place;
    this.detail = problem.detail;
    if (json !== undefined) this.json = json;
    if (options.caseIndex !== undefined) this.caseIndex = options.caseIndex;
  }
}

// "sight-height" -> "sightHeight", "range_yd" -> "rangeYd".
export function camelCase(name) {
  return name.replace(/[-_]([a-z0-9])/g, (_, letter) => letter.toUpperCase());
}

// The functions over one instance of the module.
export function makeApi(module) {
  const call = (name, request) => {
    const text = JSON.stringify(request);
    const size = module.lengthBytesUTF8(text) + 1;
    const input = module._malloc(size);
    module.stringToUTF8(text, input, size);
    let output = 0;
    try {
      output = module[name](input);
      const answer = JSON.parse(module.UTF8ToString(output));
      if (answer.bad_request !== undefined) throw new TypeError(`kovalt: ${answer.bad_request}`);
      return answer;
    } finally {
      module._free(input);
      if (output) module._kv_free(output);
    }
  };

  const optionsOutput = module._kv_options();
  const { options: optionTable, drag_types: dragTypes } = JSON.parse(module.UTF8ToString(optionsOutput));
  module._kv_free(optionsOutput);
  // Every option by its name here and by rangecard's.
  const byName = new Map();
  for (const row of optionTable) {
    const entry = Object.freeze({ ...row, jsName: camelCase(row.name) });
    byName.set(entry.jsName, entry);
    byName.set(entry.name, entry);
  }

  // An option's value as rangecard's text: a number in its shortest form, a text with its
  // unit as given, true for a flag (false for its other choice).
  const textOf = (entry, value) => {
    if (typeof value === 'boolean') return entry.flag ? (value ? '' : 'false') : String(value);
    if (typeof value === 'number' || typeof value === 'bigint' || typeof value === 'string')
      return String(value);
    throw new OptionError({
      option: entry.name, value: String(value), reason: 'not a number, a text or true/false',
      message: `--${entry.name} '${String(value)}': not a number, a text or true/false`,
    });
  };

  const textsOf = (options) => {
    if (options === null || typeof options !== 'object' || Array.isArray(options))
      throw new TypeError('kovalt: a case is an object of options');
    const texts = {};
    for (const [name, value] of Object.entries(options)) {
      if (value === undefined || value === null) continue;
      const entry = byName.get(name);
      // An unknown name goes to the module, which refuses it in rangecard's words.
      texts[entry ? entry.name : name] = entry ? textOf(entry, value) : String(value);
    }
    return texts;
  };

  // The rows' keys here, by the columns' names in rangecard's order.
  const layouts = new Map();

  // A failed case as kv_run answers it: its usage error, or its engine error with its JSON.
  const failure = (answer, caseIndex) => {
    if (answer.usage) return new OptionError(answer.usage, { caseIndex });
    return new KovaltError(answer.error, answer.json, { caseIndex });
  };

  // One case computed, its rows handed over as numbers. Its JSON and rangecard's case object
  // are made when first asked for (the case computed again, as text).
  const computed = (options, number, caseIndex) => {
    const texts = textsOf(options);
    const answer = call('_kv_compute', { options: texts, number });
    if (answer.usage) throw new OptionError(answer.usage, { caseIndex });
    if (answer.cases) throw failure(answer.cases[0], caseIndex);
    const key = answer.columns.join();
    let names = layouts.get(key);
    if (names === undefined) layouts.set(key, (names = answer.columns.map(camelCase)));
    const width = names.length;
    const rows = new Array(answer.rows);
    try {
      // Read in place, before the buffer is freed.
      const values = new Float64Array(module.HEAPF64.buffer, answer.buffer, answer.rows * width);
      for (let r = 0, at = 0; r < answer.rows; r++) {
        const row = {};
        for (let c = 0; c < width; c++, at++) {
          const value = values[at];
          row[names[c]] = value === value ? value : null;  // NaN: no value
        }
        rows[r] = row;
      }
    } finally {
      module._kv_free(answer.buffer);
    }
    let json;
    let report;
    const result = {
      elevationMoa: answer.elevation_moa,
      matched: answer.matched,
      trials: answer.trials.map((t) => ({ elevationMoa: t.elevation_moa, heightFt: t.height_ft })),
      rows,
      densityRatio: answer.density_ratio,
      stabilityFactor: answer.stability_factor ?? null,
      warnings: answer.warning ? [answer.warning] : [],
      unit: answer.unit,
      id: answer.id,
      drag: answer.drag,
      zero: answer.zero,
    };
    Object.defineProperties(result, {
      json: {
        enumerable: true,
        get: () => (json ??= run([texts], 'json', { first: number }).cases[0].json),
      },
      report: {
        enumerable: true,
        get: () => (report ??= JSON.parse(result.json)[0]),
      },
      // The marks rangecard's JSON has for the case, where it has them.
      marks: { enumerable: true, get: () => result.report.marks ?? null },
    });
    return result;
  };

  const run = (cases, format, settings = {}) => call('_kv_run', {
    cases: cases.map(textsOf), format, first: settings.first ?? 1,
    ...(settings.size !== undefined ? { size: String(settings.size) } : {}),
  });

  const asList = (input) => (Array.isArray(input) ? input : [input]);

  const picture = (format) => (input, settings = {}) => {
    const answer = run(asList(input), format, settings);
    if (answer.usage) throw new OptionError(answer.usage);
    answer.cases.forEach((c, i) => { if (c.usage) throw new OptionError(c.usage, { caseIndex: i }); });
    return answer.output;
  };

  return Object.freeze({
    // One case: its elevation, rows, marks and rangecard's JSON for it.
    trajectory(options = {}) {
      return computed(options, 1, undefined);
    },
    // Many cases, in input order; a case that fails is its error in its place, unless
    // `errors: 'raise'`.
    cases(list, settings = {}) {
      if (!Array.isArray(list)) throw new TypeError('kovalt: cases takes an array of cases');
      return list.map((options, i) => {
        try {
          return computed(options, i + 1, i);
        } catch (error) {
          if (settings.errors === 'raise' || !(error instanceof OptionError || error instanceof KovaltError)) throw error;
          return error;
        }
      });
    },
    // The air density ratio from field conditions, as `atmosphere` works it out.
    airDensityRatio(conditions = {}) {
      const texts = textsOf(conditions);
      const answer = call('_kv_air_density', texts);
      if (answer.usage) throw new OptionError(answer.usage);
      if (answer.error) throw new KovaltError(answer.error);
      return answer.ratio;
    },
    // The field conditions with every value derived as `atmosphere` derives it, and the ratio.
    fieldConditions(conditions = {}) {
      const answer = call('_kv_air_density', textsOf(conditions));
      if (answer.usage) throw new OptionError(answer.usage);
      if (answer.error) throw new KovaltError(answer.error);
      return Object.fromEntries(Object.entries(answer).map(([k, v]) => [camelCase(k), v]));
    },
    // The SVG chart and the printable HTML card of one case or of several.
    svg: picture('svg'),
    html: picture('html'),
    // The options: name, rangecard's name, flag, value name and help, in the order of the help.
    options: Object.freeze(optionTable.map((row) => byName.get(row.name))),
    // The standard drag types, whose tables are built in.
    dragTypes: Object.freeze(dragTypes),
  });
}
