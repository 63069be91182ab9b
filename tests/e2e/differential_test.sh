#!/usr/bin/env bash
# Differential test of both programs against the independent reference in reference/.
#
# usage: differential_test.sh KOVALT ATMOSPHERE   (KV_SOURCE_DIR: the source tree, for data/)
#
# First the reference itself is held against values worked out by hand; then a fixed-seed
# generator makes random answer files, and every one is run through the binary and through
# the reference: transcripts, exit status and printer bytes must agree (after an error stop,
# the transcript up to and including "Error N"). Prints the answers and a diff of the first
# few mismatches and exits 1 on any.
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"

python3 - "$kovalt" "$atmosphere" "$here/reference" "$source_dir/data" "$work" <<'PYTHON'
import difflib
import glob
import importlib.util
import os
import random
import re
import shutil
import subprocess
import sys

KOVALT, ATMOSPHERE, REFERENCE, DATA, WORK = [os.path.abspath(a) for a in sys.argv[1:6]]
KOVALT_CASES = 150
ATMOSPHERE_CASES = 150
SHOWN_MISMATCHES = 3


def load(name):
    found = importlib.util.spec_from_file_location(name, os.path.join(REFERENCE, name + '.py'))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


kv = load('kovalt_ref')
am = load('atmosphere_ref')
nb = kv.nb
f32 = nb.f32

# ---------------------------------------------------------------------------------------------
# The reference against hand-worked values. A wrong reference would make every comparison
# below meaningless, so it is checked first.

failures = []


def expect(what, got, want):
    if got != want:
        failures.append('%s: got %r, want %r' % (what, got, want))


def expect_near(what, got, want, tolerance):
    if not abs(got - want) <= tolerance:
        failures.append('%s: got %r, want %r (within %g)' % (what, got, want, tolerance))


for value, digits, text in [
        (59, 7, ' 59 '), (f32(29.528), 7, ' 29.528 '), (0.5, 7, ' .5 '), (-0.5, 7, '-.5 '),
        (-7.25, 7, '-7.25 '), (f32(1 / 3), 7, ' .3333333 '), (1 / 3, 15, ' .333333333333333 '),
        (1e6, 7, ' 1000000 '), (1e7, 7, ' 1E+7 '), (1e7, 15, ' 10000000 '),
        (9999999, 7, ' 9999999 '), (12345678, 7, ' 1.234568E+7 '),
        (f32(0.0001234), 7, ' .0001234 '), (f32(0.00001234), 7, ' 1.234E-5 '),
        (0.00001234, 15, ' .00001234 '), (1e15, 15, ' 1E+15 '), (-0.0, 15, ' 0 '),
        (f32(0.4), 15, ' .400000005960464 ')]:
    expect('free form of %r (%d digits)' % (value, digits), nb.format_number(value, digits), text)

for value, fmt, text in [
        (f32(0.4), '###.###', '  0.400'), (0.5, '###.###', '  0.500'),
        (-1.5, '###.###', ' -1.500'), (-123.4, '###.###', '%-123.400'),
        (12345.6, '###.###', '%12345.600'), (0.97893, '#.#####', '0.97893'),
        (1.0234567, '#.#####', '1.02346'), (12.3, '#.#####', '%12.30000'),
        (-0.5, '#.#####', '-.50000'), (-1.5, '#.#####', '%-1.50000'), (9.96, '#.#', '%10.0'),
        (0.25, '#.#', '0.3'), (-0.25, '#.#', '-.3'), (-0.04, '#####.#', '   -0.0'),
        (-0.0, '#####.#', '    0.0'), (100, '######', '   100'),
        (999999.5, '######', '%1000000')]:
    expect('%r through %r' % (value, fmt), nb.format_all(fmt, [value]), text)

for text, value in [('.5', 0.5), ('-.5E1', -5), ('1D2', 100), ('1.5.5', 1.5), ('&H1F', 31),
                    ('&HFFFF', -1), ('abc', 0), ('12abc', 12), ('1 2', 1), ('3000 FPS', 3000)]:
    expect('parse_number(%r)' % text, nb.to_double(nb.parse_number(text)), value)

for text, item in [('', ''), ('   ', ''), ('Y ', 'Y '), (' Y', 'Y'), ('y, whatever', 'y'),
                   ('"a,b"', 'a,b'), ('1,5', '1')]:
    expect('next_text(%r)' % text, nb.next_text(nb.InputLine(text)), item)

THREE_PAIRS = b'0, 0.2\r\n1, 0.4\r\n2, 0.3\r\n'
for label, data, result in [
        ('three lines', THREE_PAIRS, [0, 0.2, 1, 0.4, 2, 0.3]),
        ('no last line end', THREE_PAIRS[:-2], [0, 0.2, 1, 0.4, 2, 0.3]),
        ('end-of-file mark', THREE_PAIRS + b'\x1a\r\n9, 9', [0, 0.2, 1, 0.4, 2, 0.3]),
        ('one line', b'0 0.2 1 0.4 2 0.3', [0, 0.2, 1, 0.4, 2, 0.3]),
        ('empty file', b'', []),
        ('an empty line after', THREE_PAIRS + b'\r\n', 62),
        ('half a pair after', THREE_PAIRS + b'3\r\n', 62),
        ('91 pairs', b'1, 1\r\n' * 91, 9)]:
    path = os.path.join(WORK, 'KvCHECK.DAT')
    with open(path, 'wb') as f:
        f.write(data)
    table = kv.DragTable()
    try:
        kv.load_drag_table(path, table)
        got = [x for pair in zip(table.mach, table.cd) for x in pair]
    except nb.ProgramStop as stop:
        got = stop.code
    expect('drag file, ' + label, got, result)

table = kv.DragTable()
table.mach, table.cd = [0.0, 1.0, 2.0], [0.2, 0.4, 0.3]
for mach, cd in [(0, 0.2), (0.5, 0.3), (1, 0.4), (1.5, 0.35), (-0.5, 0.1)]:
    expect_near('CD at Mach %r' % mach, table.drag_coefficient(mach), cd, 1e-15)


def drag_free_inputs():
    inputs = kv.CaseInputs()
    inputs.density_ratio = 0.0
    return inputs


# No drag: the trapezoidal step follows the parabola, to the digits worked out by hand.
inputs = drag_free_inputs()
flight = kv.Integrator(inputs, table)
for end, y, t, vy in [(100, -0.3096725, 0.1071429, -3.447220),
                      (500, -4.741812, 0.5357143, -17.23610)]:
    state = flight.run(False, None, end)
    expect('drag-free range', state.range, end)
    expect_near('drag-free height at %d' % end, state.y, y, 5e-7)
    expect_near('drag-free time at %d' % end, state.t, t, 5e-8)
    expect_near('drag-free VY at %d' % end, state.vy, vy, 5e-6)
    expect('drag-free VX at %d' % end, state.vx, 2800.0)

inputs = drag_free_inputs()
inputs.match_range = 0.0
inputs.print_interval = 100.0
store = kv.RowStore()
screen = nb.Screen()
kv.compute_trajectory(screen, inputs, table, store)
rows = screen.transcript().split('\n')
# The header takes lines 1 to 19; the table starts on line 20.
expect('muzzle row', rows[19],
       '     0      -1.5         0.0    2800.0    0.000   2800.0      0.0    0.0')
expect('row at 100', rows[20],
       '   100      -3.7         0.0    2800.0    0.107   2800.0     -3.4    0.0')

inputs = drag_free_inputs()
kv.compute_trajectory(nb.Screen(), inputs, table, kv.RowStore())
expect('drag-free match elevation', nb.format_all('###.###', [inputs.elevation]), '  4.949')
inputs.match_range = 0.0
expect_near('drag-free height at RMATCH', kv.Integrator(inputs, table).run(False, None, 200).y,
            0.0, 1e-5)

standard_density = am.moist_air_density(f32(29.528), f32(59), f32(78))
for altitude, temperature, humidity, shown_t, pressure, ratio in [
        (0, None, None, '59', 29.528, '1.00000'),
        (1000, None, None, '55.434', 28.4725, '0.97136'),
        (5000, None, None, '41.17', 24.5514, '0.86271'),
        (5000, 40, 50, None, 24.5514, '0.86578')]:
    t = am.default_field_temperature(f32(59), f32(altitude))
    if shown_t:
        expect('default temperature at %d ft' % altitude, nb.format_number(t, 7).strip(), shown_t)
    p = am.default_absolute_pressure(f32(29.528), f32(altitude))
    expect_near('default pressure at %d ft' % altitude, p, pressure, 6e-5)
    t = f32(temperature) if temperature is not None else t
    u = f32(humidity) if humidity is not None else f32(78)
    r = f32(am.moist_air_density(p, t, u) / standard_density)
    expect('ratio at %d ft' % altitude, nb.format_all('#.#####', [r]), ratio)

dry_standard = am.moist_air_density(f32(29.528), f32(59), f32(0))
dry_ratio = am.moist_air_density(f32(30), f32(80), f32(0)) / dry_standard
kelvin = [(t - 32) * 0.5555556 + f32(273.15) for t in (59, 80)]
expect_near('dry-air ratio', dry_ratio, (30 * kelvin[0]) / (f32(29.528) * kelvin[1]), 1e-6)

if failures:
    print('the reference disagrees with values worked out by hand:')
    print('\n'.join('  ' + line for line in failures))
    sys.exit(1)

# ---------------------------------------------------------------------------------------------
# Generated cases.

SMALL_TABLES = {
    'T3': THREE_PAIRS,
    # Pairs across lines, tabs and spaces, and an end-of-file mark with bytes after it.
    'T5': b'0 0.25 0.8 0.27\t 1.0 0.45,1.5 0.4 \r\n2.5 0.38\r\n\x1agarbage',
    # A pair split over two lines, no last line end.
    'TS': b'0\r\n0.3\r\n3, 0.5',
    'T1': b'1, 0.3\r\n',
    'T91': b''.join(b'%d.%02d, 0.3\r\n' % (k // 10, k % 10) for k in range(91)),
    'TBAD': b'0, 0.2\r\n1, 0.4\r\n\r\n',
}
SHIPPED = sorted(os.path.basename(p)[2:-4] for p in glob.glob(os.path.join(DATA, 'Kv*.DAT')))


def pick(rng, weighted):
    """One of (weight, value) pairs; a value that is a list is one of its items."""
    total = sum(w for w, _ in weighted)
    x = rng.uniform(0, total)
    for w, value in weighted:
        x -= w
        if x <= 0:
            break
    return rng.choice(value) if isinstance(value, list) else value


def identification(rng):
    letters = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-#/'
    kind = pick(rng, [(4, 'none'), (3, 'short'), (1, 'quoted'), (1, 'comma'), (3, 'long')])
    if kind == 'none':
        return ''
    if kind == 'quoted':
        return '"168 GR, BTHP"'
    if kind == 'comma':
        return '.308 WIN,168'
    if kind == 'short':
        size = rng.randint(1, 20)
    else:
        size = rng.choice([rng.randint(40, 52), rng.randint(53, 80), rng.randint(81, 160),
                           rng.randint(250, 300)])
    return 'X' + ''.join(rng.choice(letters) for _ in range(size - 1))


def ranges(rng):
    """The print interval and range answers, with the answers to the line warning."""
    return pick(rng, [
        (6, [['', ''], ['50', '500'], ['25', '1000'], ['100', '1500'], ['10', '0'],
             ['7', '300'], ['2.5', '100'], ['0.5', '50'], ['600', '500'], ['50', '520'],
             ['1', '100.2'], ['-50', '300'], ['5', '500']]),
        (2, [['4.9', '500', 'N'], ['1', '300', ''], ['2', '400', 'no']]),
        (2, [['2', '500', 'Y', '10', '500'], ['3', '1000', 'y', '', '', 'n']]),
    ])


def kovalt_case(rng):
    a = []
    a.append(pick(rng, [(5, ''), (6, SHIPPED), (3, ['T3', 'T5', 'TS']),
                        (2, ['NOSUCH', 'T1', 'T91', 'TBAD'])]))
    a.append(pick(rng, [(3, ''), (4, ['Y', 'y', 'M', 'm']), (1, ['YES', 'Y ', ' Y', 'X'])]))
    a.append(pick(rng, [(3, ''), (4, ['S', 's', 'I', 'i']), (1, ['X', 'I '])]))
    a.append(identification(rng))
    a.append(pick(rng, [(3, ''), (4, str(rng.randint(900, 4000))),
                        (2, '%.1f' % rng.uniform(900, 4000)), (1, ['3000 FPS', '10000'])]))
    a.append(pick(rng, [(3, ''), (5, '%.3f' % rng.uniform(0.1, 0.8)), (1, ['.5', '0.25'])]))
    a.append(pick(rng, [(4, ''), (3, ['0', '1.5', '2.25', '-0.5', '3'])]))
    a.append(pick(rng, [(5, ''), (1, '0'), (3, '%.2f' % rng.uniform(-20, 40)),
                        (1, ['12.34567', '1.0625', '-1.0625'])]))
    a.append(pick(rng, [(4, ''), (3, ['1', '0', '0.95', '1.1']),
                        (2, '%.5f' % rng.uniform(0.7, 1.2))]))
    a.append(pick(rng, [(4, ''), (3, ['59.95', '-3.25', '100', '20', '-100']),
                        (2, '%.2f' % rng.uniform(-20, 110))]))
    a.extend(ranges(rng))
    a.append(pick(rng, [(4, ''), (4, ['0', '5', '-5', '10', '12.5', '-7.25', '-12.5'])]))
    a.append(pick(rng, [(3, ''), (4, ['0', '5', '-5', '10', '12.5', '-7.25', '-12.5'])]))
    a.append(pick(rng, [(3, ''), (3, '0'), (4, ['100', '150.5', '200', '300', '57'])]))
    a.append(pick(rng, [(4, ''), (3, ['0', '2', '-3', '1.5'])]))
    a.extend(pick(rng, [(5, [['']]), (2, [['N'], ['n']]), (3, [['Y'], ['y']]),
                        (1, [['X', 'Y'], ['yes', '']])]))
    if rng.random() < 0.04:
        # One arithmetic stop: a zero muzzle velocity, coefficient or interval, an overflow.
        at, answer = rng.choice([(4, '0'), (5, '0'), (10, '0'), (4, '1E400')])
        a[at] = answer
    return a


def kovalt_answers(rng):
    answers = []
    cases = pick(rng, [(5, 1), (3, 2), (1, 3)])
    for k in range(cases):
        answers += kovalt_case(rng)
        answers.append(pick(rng, [(1, ['N', 'n'])]) if k == cases - 1
                       else pick(rng, [(1, ['', 'Y', 'y', 'NO', 'x'])]))
    return answers


def atmosphere_pass(rng):
    a = []
    standard = pick(rng, [(5, [['', '', '']]),
                          (2, [['59', '29.528', '78'], ['59', '29.921', '0'], ['60', '30', '67']]),
                          (2, [['%.1f' % rng.uniform(0, 100), '%.3f' % rng.uniform(28, 31),
                                str(rng.randint(0, 100))]]),
                          (1, [['', '0.5', ''], ['', '', '0']])])
    a += standard
    a.append(pick(rng, [(3, ''), (3, ['0', '1000', '5000', '-300']),
                        (3, str(rng.randint(-500, 15000))), (1, '%.1f' % rng.uniform(0, 10000))]))
    a.append(pick(rng, [(4, ''), (3, '%.2f' % rng.uniform(-20, 110)), (1, ['59.95', '-3.25'])]))
    a.append(pick(rng, [(4, ''), (2, '%.3f' % rng.uniform(28, 31))]))
    a.append(pick(rng, [(5, ''), (2, '%.3f' % rng.uniform(20, 31))]))
    a.append(pick(rng, [(3, ''), (3, ['0', '50', '100']), (2, '%.1f' % rng.uniform(0, 100))]))
    if rng.random() < 0.08:
        # One stop: standard or absolute pressure 0, an altitude too high, a single overflow.
        at, answer = rng.choice([(1, '0'), (6, '0'), (3, '200000'), (4, '1E39')])
        a[at] = answer
    return a


def atmosphere_answers(rng):
    answers = []
    passes = pick(rng, [(5, 1), (3, 2), (1, 3)])
    for k in range(passes):
        answers += atmosphere_pass(rng)
        answers.append(pick(rng, [(1, ['', 'N', 'n', 'yes', 'y '])]) if k == passes - 1
                       else pick(rng, [(1, ['y', 'Y', ' y', 'Y, please'])]))
    return answers


def encode(rng, answers):
    """The answers file; a few lose their tail, or the last line end, to end the input early."""
    text = ''.join(line + '\n' for line in answers)
    roll = rng.random()
    if roll < 0.04:
        text = text[:rng.randint(0, len(text))]
    elif roll < 0.08:
        text = text[:-1]
    return text.encode('ascii')


# ---------------------------------------------------------------------------------------------
# Running and comparing.

def run_binary(binary, answers, directory):
    printer = os.path.join(directory, 'PRINTER.TXT')
    if os.path.exists(printer):
        os.remove(printer)
    done = subprocess.run([binary], input=answers, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, cwd=directory, timeout=30)
    printed = None
    if os.path.exists(printer):
        with open(printer, 'rb') as f:
            printed = f.read()
    return done.stdout.decode('latin-1'), done.returncode, printed


def run_reference(dialogue, answers, directory):
    here = os.getcwd()
    os.chdir(directory)
    try:
        return nb.run_dialogue(dialogue, answers)
    finally:
        os.chdir(here)


def lines(text):
    """The lines of a text for a diff, with a mark where the last one has no line end."""
    result = text.splitlines(True)
    if result and not result[-1].endswith('\n'):
        result[-1] += '\n'
        result.append('\\ (no line end)\n')
    return result


def mismatch(expected, actual):
    """A description of how the binary's run differs from the reference run, or None."""
    want_text, want_status, want_printer = expected
    text, status, printer = actual
    if want_status != 0:
        # The place number after "Error N" is the program's own.
        text = re.sub(r'(\nError \d+) at pgm-ctr: ?\d+(\n?)\Z', r'\1\2', text)
    problems = []
    if text != want_text:
        diff = difflib.unified_diff(lines(want_text), lines(text), 'reference', 'binary', n=2)
        problems.append('transcript differs:\n' + ''.join(list(diff)[:60]))
    if status != want_status:
        problems.append('exit status %d, expected %d' % (status, want_status))
    if printer != want_printer:
        if want_printer is None or printer is None:
            problems.append('PRINTER.TXT %s' % ('written, expected none' if want_printer is None
                                                 else 'missing'))
        else:
            diff = difflib.unified_diff(lines(want_printer.decode('latin-1')),
                                        lines(printer.decode('latin-1')), 'reference', 'binary',
                                        n=2)
            problems.append('PRINTER.TXT differs:\n' + ''.join(list(diff)[:60]))
    return '\n'.join(problems) or None


kovalt_dir = os.path.join(WORK, 'kovalt')
os.mkdir(kovalt_dir)
for path in glob.glob(os.path.join(DATA, 'Kv*.DAT')):
    shutil.copy(path, kovalt_dir)
for name, data in SMALL_TABLES.items():
    with open(os.path.join(kovalt_dir, 'Kv%s.DAT' % name), 'wb') as f:
        f.write(data)
atmosphere_dir = os.path.join(WORK, 'atmosphere')
os.mkdir(atmosphere_dir)

jobs = []
rng = random.Random(20040601)
for k in range(KOVALT_CASES):
    jobs.append(('Kovalt case %d' % (k + 1), KOVALT, kv.kovalt, kovalt_dir,
                 encode(rng, kovalt_answers(rng))))
rng = random.Random(102)
for k in range(ATMOSPHERE_CASES):
    jobs.append(('atmosphere case %d' % (k + 1), ATMOSPHERE, am.atmosphere, atmosphere_dir,
                 encode(rng, atmosphere_answers(rng))))

passed = failed = 0
for name, binary, dialogue, directory, answers in jobs:
    expected = run_reference(dialogue, answers, directory)
    try:
        actual = run_binary(binary, answers, directory)
        problem = mismatch(expected, actual)
    except subprocess.TimeoutExpired:
        problem = 'no end within 30 seconds'
    if problem is None:
        passed += 1
        continue
    failed += 1
    if failed <= SHOWN_MISMATCHES:
        print('=== %s: mismatch' % name)
        print('answers (one per line, between the bars):')
        print('|' + '\n|'.join(answers.decode('ascii').split('\n')))
        print(problem)
print('%d passed, %d failed' % (passed, failed))
sys.exit(1 if failed else 0)
PYTHON
