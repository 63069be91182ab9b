// The page: a form made from rangecard's option table, the table and the chart recomputed as
// the user types, the printable card, and saved loads in the browser's storage. The engine is
// the module's: the page only turns the form into texts and shows what comes back.

const DEBOUNCE_MS = 120;
const STORAGE_KEY = 'kovalt.loads';
// Set by the units and atmosphere choices, not typed.
const CHOICE_OPTIONS = new Set(['yards', 'meters', 'standard', 'icao']);
// A browser has no files to read a drag table from.
// Files cannot be read here: the drag types are the built-in tables.
const HIDDEN_OPTIONS = new Set(['drag-file', 'drag-curve']);
// The metric unit a bare number gets in metric units, by the units an option accepts.
const METRIC_UNITS = ['m/s/C', 'm/s', 'cm', 'hPa', 'C', 'g', 'm'];
const BARE_NUMBER = /^\s*[-+]?(\d+\.?\d*|\.\d+)([eEdD][-+]?\d+)?\s*$/;

// What the help of an option says: its meaning, its unit, the units it accepts and its
// default ("muzzle velocity, ft/s; fps, ft/s, m/s (2800)").
function describe(option) {
  const help = option.help;
  const open = help.lastIndexOf('(');
  const fallback = open >= 0 && help.endsWith(')') ? help.slice(open + 1, -1) : '';
  const semicolon = help.indexOf(';');
  const accepted = semicolon >= 0 ? help.slice(semicolon + 1, open >= 0 ? open : undefined) : '';
  const units = accepted.split(/[:;]/)[0].split(',').map((u) => u.trim()).filter(Boolean);
  const comma = help.indexOf(', ');
  const unit = comma >= 0 && semicolon > comma ? help.slice(comma + 2, semicolon).split(',')[0] : '';
  const meaning = help.split(/[,:(]/)[0].trim();
  // Every range is in the case's range unit, whether or not its help lists the units.
  if (unit === 'range unit' && !units.includes('m')) units.unshift('yd', 'm');
  const suffix = METRIC_UNITS.find((u) => units.includes(u));
  return {
    // The unit a bare number is in when imperial, as rangecard spells it ("fps", "yd").
    imperialSuffix: suffix ? units[0] : undefined,
    meaning: meaning.charAt(0).toUpperCase() + meaning.slice(1),
    imperial: unit === 'range unit' ? 'yd' : unit,
    metric: suffix ?? unit,
    suffix,
    fallback,
  };
}

// A number to `decimals` places; one that rounds to zero shows no minus sign.
function fixed(value, decimals) {
  const text = value.toFixed(decimals);
  return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
}

function element(tag, attributes = {}, text = '') {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  if (text) node.textContent = text;
  return node;
}

function startPage(kovalt) {
  const form = document.getElementById('case-form');
  const status = document.getElementById('status');
  const chart = document.getElementById('chart');
  const table = document.getElementById('table');
  const inputs = new Map();  // rangecard's option name -> its input
  const described = new Map();

  const metric = () => form.elements.units.value === 'metric';

  // The form, from the option table: a new option of rangecard shows up here by itself.
  for (const option of kovalt.options) {
    if (CHOICE_OPTIONS.has(option.name) || HIDDEN_OPTIONS.has(option.name) || option.flag) continue;
    const d = describe(option);
    described.set(option.name, d);
    const group = document.getElementById(`group-${option.group}`);
    const id = `opt-${option.name}`;
    const box = element('div', { class: 'field' });
    const label = element('label', { for: id }, d.meaning);
    label.append(' ', element('span', { class: 'unit', 'data-unit-of': option.name }));
    const input = element('input', {
      id, name: option.name, type: 'text', spellcheck: 'false', placeholder: d.fallback,
      'aria-describedby': `hint-${option.name} err-${option.name}`,
    });
    if (option.name === 'drag') {
      input.setAttribute('list', 'drag-types');
      const list = element('datalist', { id: 'drag-types' });
      for (const type of kovalt.dragTypes) list.append(element('option', { value: type }));
      box.append(list);
    }
    box.append(label, input,
      element('span', { class: 'hint', id: `hint-${option.name}` }, `--${option.name}; default ${d.fallback || 'none'}`),
      element('span', { class: 'error', id: `err-${option.name}`, role: 'alert' }));
    group.append(box);
    inputs.set(option.name, input);
  }

  const showUnits = () => {
    for (const [name, d] of described) {
      const unit = metric() ? d.metric : d.imperial;
      document.querySelector(`[data-unit-of="${name}"]`).textContent = unit ? `(${unit})` : '';
    }
  };

  // The case as rangecard's texts: what is typed, a bare number in metric units given the
  // metric unit, the two choices as flags.
  const texts = () => {
    const out = {};
    if (metric()) out.meters = '';
    if (form.elements.atmosphere.value === 'icao') out.icao = '';
    for (const [name, input] of inputs) {
      const text = input.value.trim();
      if (text === '') continue;
      const { suffix } = described.get(name);
      out[name] = metric() && suffix && BARE_NUMBER.test(text) ? `${text} ${suffix}` : text;
    }
    return out;
  };

  const clearErrors = () => {
    for (const [name, input] of inputs) {
      input.removeAttribute('aria-invalid');
      document.getElementById(`err-${name}`).textContent = '';
    }
    status.textContent = '';
    status.classList.remove('bad');
  };

  const showError = (error) => {
    const input = error instanceof OptionError ? inputs.get(error.optionName) : undefined;
    if (input) {
      input.setAttribute('aria-invalid', 'true');
      document.getElementById(`err-${error.optionName}`).textContent = error.message;
      // Inside a closed group the message would be hidden.
      input.closest('details')?.setAttribute('open', '');
      status.textContent = `Not computed: ${error.optionName} needs a change.`;
    } else {
      status.textContent = `Not computed: ${error.message}`;
    }
    status.classList.add('bad');
  };

  const columns = (result) => {
    const m = result.unit === 'meters';
    const metricRows = metric();
    const weight = result.rows.length > 0 && result.rows[0].energyFtlb !== undefined;
    const list = [
      [m ? 'rangeM' : 'rangeYd', 'Range', m ? 'm' : 'yd', 0],
      [metricRows ? 'heightCm' : 'heightIn', 'Height', metricRows ? 'cm' : 'in', 1],
      ['heightMoa', 'Height', 'MOA', 2],
      ['heightMil', 'Height', 'mil', 2],
      [metricRows ? 'deflectionCm' : 'deflectionIn', 'Wind', metricRows ? 'cm' : 'in', 1],
      ['deflectionMoa', 'Wind', 'MOA', 2],
      ['deflectionMil', 'Wind', 'mil', 2],
      [metricRows ? 'velocityMps' : 'velocityFps', 'Velocity', metricRows ? 'm/s' : 'ft/s', 0],
    ];
    if (weight) list.push([metricRows ? 'energyJ' : 'energyFtlb', 'Energy', metricRows ? 'J' : 'ft·lb', 0]);
    list.push(['timeS', 'Time', 's', 3]);
    return list;
  };

  const showTable = (result) => {
    const cols = columns(result);
    const head = element('tr');
    for (const [key, name, unit] of cols) {
      const th = element('th', { scope: 'col', 'data-key': key }, name);
      th.append(element('br'), element('span', { class: 'unit' }, unit));
      head.append(th);
    }
    table.tHead.replaceChildren(head);
    const body = document.createDocumentFragment();
    for (const row of result.rows) {
      const tr = element('tr');
      for (const [key, , , decimals] of cols) {
        const value = row[key];
        const td = element('td', { 'data-key': key, 'data-value': value === null ? '' : String(value) });
        td.textContent = value === null || value === undefined ? '' : fixed(value, decimals);
        tr.append(td);
      }
      body.append(tr);
    }
    table.tBodies[0].replaceChildren(body);
    document.getElementById('table-caption').textContent =
      `${result.id} · ${result.drag} · elevation ${result.elevationMoa.toFixed(2)} MOA` +
      (result.zero ? ` for a zero at ${result.zero} ${result.unit === 'meters' ? 'm' : 'yd'}` : '');
  };

  let last = null;
  const recompute = () => {
    const started = performance.now();
    delete document.body.dataset.pending;
    clearErrors();
    const options = texts();
    try {
      const result = kovalt.trajectory(options);
      showTable(result);
      // The chart is drawn at the width it is shown at, so that its text stays readable.
      const width = Math.max(320, Math.min(1200, Math.round(chart.clientWidth || 800)));
      chart.innerHTML = kovalt.svg(options, { size: `${width}x${Math.max(240, Math.round(width * 0.62))}` });
      last = options;
      for (const warning of result.warnings) status.textContent = `Note: ${warning}`;
    } catch (error) {
      if (!(error instanceof OptionError || error instanceof KovaltError)) throw error;
      showError(error);
    }
    window.kovaltPage.lastMs = performance.now() - started;
    document.body.dataset.computed = String(Number(document.body.dataset.computed ?? 0) + 1);
  };

  let timer = 0;
  const later = () => {
    clearTimeout(timer);
    // Typing still to be computed: a test (or an onlooker) can tell the table is not yet new.
    document.body.dataset.pending = 'true';
    timer = setTimeout(recompute, DEBOUNCE_MS);
  };
  form.addEventListener('input', later);
  // A change of units keeps what was typed: a bare number gets the unit it was in written out.
  const keepMeaning = (toMetric) => {
    for (const [name, input] of inputs) {
      const { suffix, imperialSuffix } = described.get(name);
      const was = toMetric ? imperialSuffix : suffix;
      if (was && BARE_NUMBER.test(input.value)) input.value = `${input.value.trim()} ${was}`;
    }
  };
  form.addEventListener('change', (event) => {
    if (event.target.name === 'units') {
      keepMeaning(metric());
      showUnits();
    }
    later();
  });
  form.addEventListener('submit', (event) => event.preventDefault());

  // Print: the range card of the case shown, in the card's own styles, kept apart from the
  // page's in a shadow root.
  const printCard = document.getElementById('print-card');
  const shadow = printCard.attachShadow({ mode: 'open' });
  const preparePrint = () => {
    if (!last) return;
    const card = new DOMParser().parseFromString(kovalt.html(last), 'text/html');
    const style = [...card.querySelectorAll('style')].map((s) => s.textContent).join('\n')
      .replace(/(^|\})\s*html\{[^}]*\}/g, '$1').replace(/(^|\})\s*body\{/g, '$1:host{display:block;');
    shadow.innerHTML = `<style>${style}</style>${card.body.innerHTML}`;
  };
  window.addEventListener('beforeprint', preparePrint);
  document.getElementById('print').addEventListener('click', () => {
    preparePrint();
    window.print();
  });

  // Saved loads: the form's texts by name, in this browser's storage.
  const saved = () => {
    try {
      return JSON.parse(localStorage.getItem(STORAGE_KEY) ?? '[]');
    } catch {
      return [];
    }
  };
  const list = document.getElementById('profile-list');
  const showSaved = () => {
    const loads = saved();
    list.replaceChildren(...(loads.length ? loads.map((l) => element('option', { value: l.name }, l.name))
      : [element('option', { value: '' }, '(none saved)')]));
  };
  const fill = (load) => {
    form.elements.units.value = 'meters' in load.texts ? 'metric' : 'imperial';
    form.elements.atmosphere.value = 'icao' in load.texts ? 'icao' : 'standard';
    for (const [name, input] of inputs) input.value = load.texts[name] ?? '';
    showUnits();
    recompute();
  };
  document.getElementById('profile-save').addEventListener('click', () => {
    const nameInput = document.getElementById('profile-name');
    const name = nameInput.value.trim() || inputs.get('id')?.value.trim();
    if (!name) {
      status.textContent = 'Give the load a name to save it.';
      status.classList.add('bad');
      nameInput.focus();
      return;
    }
    // Saved with the units of its numbers written out, so that it reads the same in either
    // system and in rangecard.
    const typed = texts();
    const loads = saved().filter((l) => l.name !== name);
    loads.push({ name, texts: typed });
    localStorage.setItem(STORAGE_KEY, JSON.stringify(loads));
    showSaved();
    list.value = name;
    status.textContent = `Saved “${name}”.`;
  });
  document.getElementById('profile-load').addEventListener('click', () => {
    const load = saved().find((l) => l.name === list.value);
    if (load) fill(load);
  });
  document.getElementById('profile-delete').addEventListener('click', () => {
    localStorage.setItem(STORAGE_KEY, JSON.stringify(saved().filter((l) => l.name !== list.value)));
    showSaved();
  });
  // The export is a cases file of rangecard: one JSON object of option texts a line.
  const exportText = () => saved().map((l) => JSON.stringify({ id: l.texts.id ?? l.name, ...l.texts })).join('\n') + '\n';
  document.getElementById('profile-export').addEventListener('click', () => {
    const url = URL.createObjectURL(new Blob([exportText()], { type: 'application/x-ndjson' }));
    const link = element('a', { href: url, download: 'loads.jsonl' });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 0);
  });

  window.kovaltPage = { recompute, lastMs: 0 };
  showUnits();
  showSaved();
  recompute();
}

createKovaltWasm().then((module) => startPage(makeApi(module)));
