// The offline page in headless Chromium (the installed one; puppeteer-core downloads none),
// loaded from file:// with every request outside its folder refused. It types a case, reads
// the table from the DOM and holds it to rangecard's CSV, changes the units, enters a bad
// value, prints the card to PDF, saves and exports a load, times a recompute, and takes the
// screenshots at 1280 and 360 px that are looked at.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { argsOf, pageDir, rangecard } from '../lib.mjs';

const chromium = process.env.KV_CHROMIUM ?? '/usr/bin/chromium';
const shots = join(process.env.KV_BINARY_DIR ?? tmpdir(), 'web-screenshots');
const pageUrl = pathToFileURL(join(pageDir, 'index.html')).href;
const work = mkdtempSync(join(tmpdir(), 'kovalt-page-'));

let browser;
let page;
const outside = [];
const pageErrors = [];

async function open(width) {
  page = await browser.newPage();
  await page.setViewport({ width, height: 900 });
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    // The page and its script beside it; nothing else, and nothing from the network.
    if (request.url().startsWith(pathToFileURL(pageDir).href) || request.url().startsWith('blob:')
        || request.url().startsWith('data:')) {
      request.continue();
    } else {
      outside.push(request.url());
      request.abort();
    }
  });
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  await page.goto(pageUrl);
  await page.waitForFunction(() => Number(document.body.dataset.computed) >= 1);
}

// Sets the inputs (rangecard's option names) and waits for the recompute after the typing.
async function type(values) {
  const before = await page.evaluate(() => Number(document.body.dataset.computed));
  for (const [name, text] of Object.entries(values)) {
    const input = await page.$(`#opt-${name}`);
    await input.click({ clickCount: 3 });
    await page.keyboard.press('Backspace');
    if (text !== '') await input.type(text);
  }
  // A slow machine may compute between two keys: wait for the table of the last one.
  await page.waitForFunction((n) => Number(document.body.dataset.computed) > n
    && document.body.dataset.pending === undefined, {}, before);
}

// The table as shown: per cell its column, its full-precision value and its text.
const readTable = () => page.$$eval('#table tbody tr', (rows) => rows.map((row) => [...row.cells].map((cell) => ({
  key: cell.dataset.key, value: cell.dataset.value, text: cell.textContent,
}))));

// The options as the page's inputs hold them (their units written out after a change).
const inputTexts = () => page.$$eval('.field input', (inputs) => Object.fromEntries(
  inputs.filter((i) => i.value.trim() !== '').map((i) => [i.name, i.value.trim()])));

function csvRows(text) {
  const [header, ...lines] = text.trim().split(/\r?\n/);
  const keys = header.split(',');
  return lines.map((line) => Object.fromEntries(line.split(',').map((v, i) => [keys[i], v])));
}

const snake = (key) => key.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);

// A value to `decimals` places, a rounded zero without its minus, as a card shows it.
function shown(text, decimals) {
  if (text === '') return '';
  const fixed = Number(text).toFixed(decimals);
  return /^-0(\.0*)?$/.test(fixed) ? fixed.slice(1) : fixed;
}
const DECIMALS = { range: 0, height_in: 1, height_cm: 1, deflection_in: 1, deflection_cm: 1, moa: 2, mil: 2, velocity: 0, energy: 0, time_s: 3 };
const decimalsOf = (column) => DECIMALS[column] ?? DECIMALS[Object.keys(DECIMALS).find((k) => column.includes(k))];

async function holdToRangecard(options) {
  const ours = await readTable();
  const theirs = await rangecard([...argsOf(options), '--format', 'csv']);
  assert.equal(theirs.status, 0, theirs.stderr);
  const expected = csvRows(theirs.stdout);
  assert.equal(ours.length, expected.length);
  ours.forEach((row, i) => row.forEach((cell) => {
    const column = snake(cell.key);
    assert.ok(column in expected[i], `column ${column} of ${argsOf(options).join(' ')}`);
    const want = expected[i][column];
    // The same double, and the text it rounds to.
    assert.equal(cell.value === '' ? '' : Number(cell.value), want === '' ? '' : Number(want), `row ${i} ${column}`);
    assert.equal(cell.text, shown(want, decimalsOf(column)), `row ${i} ${column} as shown`);
  }));
  return ours;
}

before(async () => {
  mkdirSync(shots, { recursive: true });
  browser = await puppeteer.launch({
    executablePath: chromium, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--font-render-hinting=none'],
  });
  await open(1280);
});

after(async () => {
  await browser?.close();
});

const LOAD = { drag: 'G7', bc: '0.243', velocity: '2600', zero: '100', to: '1000', step: '100', weight: '140', id: '6.5 test load' };

test('a typed case: the table is rangecard\'s, to the bit and as rounded', async () => {
  await type(LOAD);
  const rows = await holdToRangecard(LOAD);
  assert.equal(rows.length, 11);
  assert.equal(rows[10][0].text, '1000');
  await page.screenshot({ path: join(shots, 'page-1280.png'), fullPage: true });
});

test('metric units: the typed values keep their meaning, the table is in metric', async () => {
  await page.click('input[name="units"][value="metric"]');
  await page.waitForFunction(() => document.querySelector('#opt-velocity').value.endsWith('fps'));
  await page.waitForFunction(() => document.querySelector('#table thead th').dataset.key === 'rangeM');
  const texts = await inputTexts();
  assert.equal(texts.velocity, '2600 fps');
  assert.equal(texts.to, '1000 yd');
  assert.equal(texts.zero, '100 yd');
  const heads = await page.$$eval('#table thead th', (ths) => ths.map((th) => th.dataset.key));
  assert.deepEqual(heads, ['rangeM', 'heightCm', 'heightMoa', 'heightMil', 'deflectionCm', 'deflectionMoa', 'deflectionMil', 'velocityMps', 'energyJ', 'timeS']);
  await holdToRangecard({ meters: '', ...texts });
  // A bare number typed now is in the metric unit.
  await type({ velocity: '800' });
  await holdToRangecard({ meters: '', ...(await inputTexts()), velocity: '800 m/s' });
  await page.click('input[name="units"][value="imperial"]');
  await page.waitForFunction(() => document.querySelector('#opt-velocity').value === '800 m/s');
  await type({ velocity: '2600', to: '1000', step: '100', zero: '100', weight: '140' });
});

test('a bad value: its message beside its field, in rangecard\'s words', async () => {
  const cases = [
    { velocity: 'abc' },
    { bc: '-0.2' },
    { 'sight-height': '2 furlongs' },
  ];
  for (const bad of cases) {
    await type(bad);
    const [name, text] = Object.entries(bad)[0];
    const theirs = await rangecard(argsOf({ ...LOAD, ...bad }));
    assert.equal(theirs.status, 2);
    const message = await page.$eval(`#err-${name}`, (e) => e.textContent);
    assert.equal(`rangecard: ${message}\n`, theirs.stderr);
    assert.equal(await page.$eval(`#opt-${name}`, (e) => e.getAttribute('aria-invalid')), 'true');
    assert.match(await page.$eval('#status', (e) => e.textContent), /Not computed/);
    if (name === 'velocity') await (await page.$('#opt-velocity')).evaluateHandle((e) => e.closest('.field')).then((box) => box.asElement().screenshot({ path: join(shots, 'bad-value.png') }));
    await type({ [name]: LOAD[name] ?? '' });
    assert.equal(await page.$eval(`#err-${name}`, (e) => e.textContent), '', `${text} cleared`);
  }
});

test('print: the range card on one page', async () => {
  await page.evaluate(() => { window.print = () => { window.printed = true; }; });
  await page.click('#print');
  assert.equal(await page.evaluate(() => window.printed), true);
  const pdf = join(work, 'card.pdf');
  writeFileSync(pdf, await page.pdf({ format: 'A4', printBackground: true }));
  const info = execFileSync('pdfinfo', [pdf]).toString();
  assert.match(info, /^Pages:\s+1$/m);
  const text = execFileSync('pdftotext', ['-layout', pdf, '-']).toString();
  assert.match(text, /6\.5 test load/);
  assert.match(text, /1000/);
  execFileSync('pdftoppm', ['-png', '-r', '60', '-singlefile', pdf, join(shots, 'card')]);
});

test('a saved load comes back after a reload and exports as a cases file rangecard reads', async () => {
  await page.type('#profile-name', 'G7 140');
  await page.click('#profile-save');
  await page.reload();
  await page.waitForFunction(() => Number(document.body.dataset.computed) >= 1);
  assert.deepEqual(await page.$$eval('#profile-list option', (o) => o.map((x) => x.value)), ['G7 140']);
  await page.click('#profile-load');
  await page.waitForFunction(() => document.querySelector('#opt-bc').value === '0.243');
  const downloads = join(work, 'downloads');
  mkdirSync(downloads);
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click('#profile-export');
  for (let i = 0; i < 100 && !readdirSync(downloads).includes('loads.jsonl'); i++) await new Promise((r) => setTimeout(r, 50));
  const exported = join(downloads, 'loads.jsonl');
  const theirs = await rangecard(['--cases', exported, '--format', 'csv']);
  assert.equal(theirs.status, 0, theirs.stderr + readFileSync(exported, 'utf8'));
  const direct = await rangecard([...argsOf(LOAD), '--format', 'csv']);
  // The same rows as the load typed; only the case's place in a file differs.
  assert.equal(theirs.stdout, direct.stdout);
});

// The time of a recompute is measured here and reported (the README's figure), never asserted:
// a shared machine would fail a time limit at random.
test('a 1000-yard table is recomputed on demand, and its time reported', async () => {
  const before = await page.evaluate(() => Number(document.body.dataset.computed));
  const times = await page.evaluate(() => {
    const out = [];
    for (let i = 0; i < 30; i++) {
      window.kovaltPage.recompute();
      out.push(window.kovaltPage.lastMs);
    }
    return out.sort((a, b) => a - b);
  });
  assert.equal(await page.evaluate(() => Number(document.body.dataset.computed)), before + 30);
  assert.ok(times.every((t) => Number.isFinite(t) && t >= 0), String(times));
  assert.equal((await readTable()).length, 11);
  const median = times[Math.floor(times.length / 2)];
  console.log(`recompute of a 1000-yard table in Chromium: median ${median.toFixed(2)} ms, slowest ${times.at(-1).toFixed(2)} ms`);
});

test('the keyboard alone: every input has a label, Tab reaches each in order', async () => {
  const unlabelled = await page.$$eval('input, select, button', (all) => all
    .filter((e) => e.type !== 'hidden' && e.tagName !== 'BUTTON' && e.labels.length === 0 && !e.getAttribute('aria-label'))
    .map((e) => e.id || e.name));
  assert.deepEqual(unlabelled, []);
  await page.focus('input[name="units"][value="imperial"]');
  const order = [];
  for (let i = 0; i < 25; i++) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id || document.activeElement.name || document.activeElement.tagName));
  }
  // The load's fields follow the choices in the order of the form.
  const fields = order.filter((id) => id.startsWith('opt-'));
  assert.deepEqual(fields.slice(0, 4), ['opt-drag', 'opt-id', 'opt-velocity', 'opt-bc']);
});

test('at 360 px wide: no sideways scrolling of the page, the chart readable', async () => {
  await page.close();
  await open(360);
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `${overflow} px wider than the screen`);
  await page.screenshot({ path: join(shots, 'page-360.png'), fullPage: true });
  await (await page.$('.output')).screenshot({ path: join(shots, 'output-360.png') });
  const chartWidth = await page.$eval('#chart svg', (svg) => svg.getAttribute('width'));
  assert.ok(Number(chartWidth) <= 360, chartWidth);
});

test('nothing was fetched from outside the page\'s folder, and no script failed', () => {
  assert.deepEqual(outside, []);
  assert.deepEqual(pageErrors, []);
});
