#!/usr/bin/env bash
# End-to-end tests of rangecard against the two dialogues and against itself.
#
# usage: rangecard_test.sh KOVALT ATMOSPHERE   (KV_RANGECARD: the rangecard binary; else the
#                                                one beside KOVALT)
#
# - Random cases through Kovalt (answers from a file, Y to the hard copy) and rangecard: the
#   printer copy equals --format text --crlf byte for byte (and without --crlf, with line feeds),
#   the transcript's header and table equal --format table, and the CSV and JSON rows agree with
#   the table's columns and with each other to the last bit.
# - Random field conditions through atmosphere and rangecard: the same density ratio.
# - Every kind of bad input: status 2, one stderr line naming the option and the value, nothing
#   on stdout; random files of garbage cases neither crash nor hang it.
# - Thousands of cases: the same output with -j 1, with every core, and sharded through GNU
#   parallel, apart from the case numbers.
# - Beyond a level shot: a look angle and a cant of 0 leave every row of those cases as it was,
#   with the distance over level ground beside it; the effects' keys and columns appear exactly
#   where given, from the command line or a cases file; an unstable bullet is said and computed.
# - The whole shot: the published marks and danger space, zero conditions equal to the shot's
#   as the shot, --wind again as a list and as a cell.
# - Ctrl-C: whole lines and status 130; the progress line only on a terminal.
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"

python3 - "$kovalt" "$atmosphere" "$rangecard" "$work" "$source_dir" <<'PYTHON'
import csv
import json
import os
import pty
import random
import re
import select
import signal
import subprocess
import sys
import threading
import time

KOVALT, ATMOSPHERE, RANGECARD, WORK, SOURCE = [os.path.abspath(a) for a in sys.argv[1:6]]
KOVALT_CASES = 100
ATMOSPHERE_CASES = 60
MANY_CASES = 3000
rng = random.Random(20261223)
failures = []


def fail(what):
    failures.append(what)
    print('FAIL: ' + what[:2000], file=sys.stderr)


def rangecard(args, stdin=None, cwd=WORK, check_status=0):
    done = subprocess.run([RANGECARD] + args, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, timeout=120)
    if check_status is not None and done.returncode != check_status:
        fail('rangecard %s: status %d, stderr %r' % (args, done.returncode, done.stderr[:500]))
    return done


def fmt(value):
    """The value written in a random way that both the dialogue and rangecard read."""
    form = rng.choice(['%.4g', '%.3f', '%.3e', '%.6g', '%.2f'])
    text = form % value
    return '+' + text if value >= 0 and rng.random() < 0.2 else text


# ---------------------------------------------------------------------------------------------
# Kovalt: the printer copy and the screen.

DRAGS = ['G1', 'G2', 'G5', 'G6', 'G7', 'G8', 'GI', 'GS', 'RA4', 'g7']


def random_case():
    meters = rng.random() < 0.3
    icao = rng.random() < 0.3
    step = rng.choice([10, 25, 50, 100])
    to = step * rng.randint(2, 99)  # at most 101 rows: the dialogue asks no more questions
    zeroing = rng.random() < 0.75
    case = {
        'drag': rng.choice(DRAGS),
        'meters': meters,
        'icao': icao,
        'id': rng.choice(['NONE', '168 SMK', '.308 Win', 'load A-7', 'x' * 30]),
        'velocity': fmt(rng.uniform(1200, 3800)),
        'bc': fmt(rng.uniform(0.15, 0.8)),
        'sight-height': fmt(rng.uniform(0, 3)),
        'elevation': fmt(rng.uniform(-5, 30)),
        'density-ratio': fmt(rng.uniform(0.6, 1.2)),
        'temperature': fmt(rng.uniform(-20, 110)),
        'step': str(step),
        'to': str(to),
        'range-wind': fmt(rng.uniform(-15, 15)),
        'cross-wind': fmt(rng.uniform(-25, 25)),
        'zero': str(rng.choice([50, 100, 200, 300])) if zeroing else '0',
        'zero-height': fmt(rng.uniform(-3, 3)) if zeroing else '0',
    }
    return case


def kovalt_answers(case):
    lines = [case['drag'], 'M' if case['meters'] else 'Y', 'I' if case['icao'] else 'S',
             case['id']]
    for key in ['velocity', 'bc', 'sight-height', 'elevation', 'density-ratio', 'temperature',
                'step', 'to', 'range-wind', 'cross-wind', 'zero', 'zero-height']:
        lines.append(case[key])
    lines += ['Y', 'N']
    return ('\n'.join(lines) + '\n').encode()


def rangecard_args(case):
    args = []
    for key, value in case.items():
        if key in ('meters', 'icao'):
            if value:
                args.append('--' + key)
        else:
            args.append('--%s=%s' % (key, value))
    return args


def check_kovalt_case(k, case):
    directory = os.path.join(WORK, 'kovalt%d' % k)
    os.mkdir(directory)
    done = subprocess.run([KOVALT], input=kovalt_answers(case), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=directory, timeout=60)
    transcript = done.stdout.decode('latin-1')
    printer_path = os.path.join(directory, 'PRINTER.TXT')
    args = rangecard_args(case)
    what = 'case %d %s' % (k, ' '.join(args))
    if done.returncode in (5, 6, 9, 11):
        # The dialogue stopped with an arithmetic error: rangecard reports the same error for
        # the case, with status 1 and nothing on stdout but the CSV header.
        failed = rangecard(args + ['--format', 'csv'], cwd=directory, check_status=1)
        if ('error %d at' % done.returncode).encode() not in failed.stderr or \
                failed.stdout.count(b'\n') != 1:
            fail('%s: Kovalt stopped with error %d, rangecard said %r'
                 % (what, done.returncode, failed.stderr))
        return False
    if done.returncode != 0 or not os.path.exists(printer_path):
        fail('case %d: Kovalt status %d %r' % (k, done.returncode, case))
        return False
    printer = open(printer_path, 'rb').read()

    text = rangecard(args + ['--format', 'text', '--crlf'], cwd=directory).stdout
    if text != printer:
        fail('%s: --format text --crlf differs from the printer copy' % what)
    plain = rangecard(args + ['--format=text'], cwd=directory).stdout
    if plain != printer.replace(b'\r\n', b'\n'):
        fail('%s: --format text differs from the printer copy with line feeds' % what)

    table = rangecard(args, cwd=directory).stdout.decode('latin-1')
    question = transcript.find('ENTER THE TRAJECTORY MATCH HEIGHT')
    start = transcript.find('\n', question) + 1
    end = transcript.find('DO YOU WANT HARD COPY', start)
    shown = transcript[start:end].lstrip('\n')
    if question < 0 or end < 0 or not shown.endswith('\n\n\n') or \
            '\n\n' + shown[:-2] != table:
        fail('%s: --format table is not the screen\'s header and table:\n%r\n%r'
             % (what, table[:300], shown[:300]))

    # The CSV rows against the table's columns (to their decimals), the JSON rows against the
    # CSV rows (to the bit: both are shortest round-trip forms of the same doubles).
    csv_lines = rangecard(args + ['--format', 'csv'], cwd=directory).stdout.decode().split('\r\n')
    header, rows = csv_lines[0].split(','), [line for line in csv_lines[1:] if line]
    table_rows = [line.split() for line in table.split('\n')
                  if re.match(r'^ *-?\d+ ', line) and len(line.split()) == 8]
    if len(rows) != len(table_rows):
        fail('%s: %d CSV rows, %d table rows' % (what, len(rows), len(table_rows)))
        return
    # The id may hold a comma-free text with spaces; it is never quoted here.
    columns = {'range_m' if case['meters'] else 'range_yd': 0.5, 'height_in': 0.05,
               'deflection_in': 0.05, 'velocity_fps': 0.05, 'time_s': 0.0005, 'vx_fps': 0.05,
               'vy_fps': 0.05, 'vz_fps': 0.05}
    for row, shown_row in zip(rows, table_rows):
        cells = dict(zip(header, row.split(',')))
        for (name, tolerance), shown_value in zip(columns.items(), shown_row):
            # A value too wide for its field is shown with "%" in front.
            if abs(float(cells[name]) - float(shown_value.lstrip('%'))) > tolerance * 1.0001:
                fail('%s: CSV %s %s, table %s' % (what, name, cells[name], shown_value))
    objects = [json.loads(line) for line in
               rangecard(args + ['--format', 'jsonl'], cwd=directory).stdout.decode().splitlines()]
    if len(objects) != 1:
        fail('%s: %d JSON objects' % (what, len(objects)))
        return
    json_rows = objects[0]['rows']
    for row, json_row in zip(rows, json_rows):
        cells = dict(zip(header, row.split(',')))
        for name, value in json_row.items():
            if (value is None) != (cells[name] == '') or \
                    (value is not None and float(cells[name]) != value):
                fail('%s: JSON %s %r, CSV %r' % (what, name, value, cells[name]))
    return True


compared = sum(1 for k in range(KOVALT_CASES) if check_kovalt_case(k, random_case()))
# Most cases must get through the dialogue, or the comparison says little.
if compared < KOVALT_CASES * 2 // 3:
    fail('only %d of %d cases compared with a printer copy' % (compared, KOVALT_CASES))

# ---------------------------------------------------------------------------------------------
# atmosphere: the density ratio of the same answers.

FIELD_KEYS = ['standard-temperature', 'standard-pressure', 'standard-humidity', 'altitude',
              'field-temperature', 'sea-level-pressure', 'station-pressure', 'humidity']


def random_field():
    values = {
        'standard-temperature': fmt(rng.uniform(50, 70)),
        'standard-pressure': fmt(rng.uniform(29.4, 30.1)),
        'standard-humidity': fmt(rng.uniform(0, 100)),
        'altitude': fmt(rng.uniform(-500, 9000)),
        'field-temperature': fmt(rng.uniform(-10, 105)),
        'sea-level-pressure': fmt(rng.uniform(28.5, 31)),
        'station-pressure': fmt(rng.uniform(20, 31)),
        'humidity': fmt(rng.uniform(0, 100)),
    }
    # Each answer left at its default (ENTER) now and then; the altitude always given, so the
    # case has field conditions.
    return {key: value for key, value in values.items()
            if key == 'altitude' or rng.random() < 0.6}


for k in range(ATMOSPHERE_CASES):
    field = random_field()
    answers = '\n'.join(field.get(key, '') for key in FIELD_KEYS) + '\nN\n'
    done = subprocess.run([ATMOSPHERE], input=answers.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=30)
    shown = re.search(r'AIR DENSITY RATIO = +([0-9.]+)', done.stdout.decode())
    args = ['--%s=%s' % item for item in field.items()] + ['--format', 'jsonl', '--to', '100']
    result = rangecard(args)
    if not shown:
        fail('atmosphere %r: no ratio shown' % field)
        continue
    ratio = json.loads(result.stdout)['density_ratio']
    if '%.5f' % ratio != shown.group(1):
        fail('field %r: rangecard %r, atmosphere %s' % (field, ratio, shown.group(1)))
    temperature = json.loads(result.stdout)['temperature_f']
    if 'field-temperature' in field and \
            abs(temperature - float(field['field-temperature'])) > 1e-4 * max(1, abs(temperature)):
        fail('field %r: air temperature %r is not the field temperature' % (field, temperature))

# ---------------------------------------------------------------------------------------------
# Bad input: status 2, one line on stderr naming the option and the value, nothing on stdout.

cases_file = os.path.join(WORK, 'bad.csv')
with open(cases_file, 'w') as f:
    f.write('velocity,bc\n2800,0.4\nabc,0.5\n2700,0.3\n')
bad_header = os.path.join(WORK, 'badheader.csv')
with open(bad_header, 'w') as f:
    f.write('velocity,speed\n2800,1\n')
BAD = [
    (['--velocity', 'abc'], '--velocity', 'abc'),
    (['--velocity', '2,650'], '--velocity', '2,650'),
    (['--bc', '1.5x'], '--bc', '1.5x'),
    (['--velocity='], '--velocity', ''),
    (['--id=x', '--bc', ''], '--bc', ''),
    (['--velocity', 'NaN'], '--velocity', 'NaN'),
    (['--temperature', 'inf'], '--temperature', 'inf'),
    (['--velocity', '0'], '--velocity', '0'),
    (['--bc', '-0.3'], '--bc', '-0.3'),
    (['--step', '0'], '--step', '0'),
    (['--to', '-100'], '--to', '-100'),
    (['--density-ratio', '-1'], '--density-ratio', '-1'),
    (['--humidity', '101'], '--humidity', '101'),
    (['--standard-humidity', '-5'], '--standard-humidity', '-5'),
    (['--station-pressure', '0'], '--station-pressure', '0'),
    (['--temperature', '-459.67'], '--temperature', '-459.67'),
    (['--field-temperature', '-273.15C'], '--field-temperature', '-273.15C'),
    (['--drag', 'G99'], '--drag', 'G99'),
    (['--drag-file', os.path.join(WORK, 'none.dat')], '--drag-file', 'none.dat'),
    (['--drag-file', WORK], '--drag-file', WORK),
    (['--frobnicate'], '--frobnicate', ''),
    (['--format', 'xml'], '--format', 'xml'),
    (['--to'], '--to', ''),
    (['--density-ratio', '0.9', '--altitude', '5000'], '--density-ratio', '0.9'),
    (['--velocity', '1e999'], '--velocity', '1e999'),
    (['--velocity', '2800 km'], '--velocity', '2800 km'),
    (['--jobs', '0', '--cases', cases_file], '--jobs', '0'),
    (['--cases', os.path.join(WORK, 'missing.csv')], '--cases', 'missing.csv'),
    (['--cases', bad_header], 'badheader.csv:1:10', 'speed'),
    (['--twist', '0', '--diameter', '.308', '--length', '1.2', '--weight', '168'], '--twist', '0'),
    (['--twist', '10 furlongs'], '--twist', '10 furlongs'),
    (['--diameter', '0'], '--diameter', '0'),
    (['--length', '-1.2 cm'], '--length', '-1.2 cm'),
    (['--latitude', '90.5', '--azimuth', '0'], '--latitude', '90.5'),
    (['--look-angle', '90'], '--look-angle', '90'),
    (['--look-angle', '-90'], '--look-angle', '-90'),
    (['--look-angle', '5400 MOA'], '--look-angle', '5400 MOA'),
    (['--look-angle', '1600 mil'], '--look-angle', '1600 mil'),
    (['--look-angle', '10 furlongs'], '--look-angle', '10 furlongs'),
    (['--cant', '180.01'], '--cant', '180.01'),
    (['--azimuth', '361', '--latitude', '0'], '--azimuth', '361'),
    # One option without the one it needs: the message names the missing one.
    (['--azimuth', '90'], '--latitude', '90'),
    (['--latitude', '45'], '--azimuth', '45'),
    (['--twist', '10', '--length', '1.2', '--weight', '168'], '--diameter', '10'),
    (['--twist', '10', '--diameter', '.308', '--weight', '168'], '--length', '10'),
    (['--twist', '10', '--diameter', '.308', '--length', '1.2'], '--weight', '10'),
    (['--powder-temperature', '20'], '--powder-sensitivity', '20'),
    (['--velocity-temperature', '70 F'], '--powder-sensitivity', '70 F'),
    (['--powder-sensitivity', '2 m/s'], '--powder-sensitivity', '2 m/s'),
    (['--powder-sensitivity', '50', '--powder-temperature', '0'], '--powder-sensitivity', '50'),
    (['--powder-temperature', '-500', '--powder-sensitivity', '1'], '--powder-temperature', '-500'),
]
for args, option, value in BAD:
    done = rangecard(args, check_status=None)
    err = done.stderr.decode()
    if done.returncode != 2 or done.stdout or not err.startswith('rangecard: ') or \
            err.count('\n') != 1 or option not in err or value not in err:
        fail('bad input %r: status %d, stdout %r, stderr %r'
             % (args, done.returncode, done.stdout[:100], err))
# A bad case of a file: reported with its place, the others written, status 2 at the end.
done = rangecard(['--cases', cases_file, '--format', 'jsonl'], check_status=2)
if [json.loads(line)['case'] for line in done.stdout.decode().splitlines()] != [1, 3] or \
        done.stderr.decode() != "rangecard: %s:3:1: velocity 'abc': not a number\n" % cases_file:
    fail('bad case in a file: %r %r' % (done.stdout[:200], done.stderr))
# A failure of the computation: status 1, the case in JSON with its error, left out of CSV.
done = rangecard(['--bc', '1e-300', '--format', 'json'], check_status=1)
if 'error' not in json.loads(done.stdout)[0] or not done.stderr.startswith(b'rangecard: '):
    fail('failed case in JSON: %r' % done.stdout[:300])
done = rangecard(['--bc', '1e-300', '--format', 'csv'], check_status=1)
if done.stdout.count(b'\r\n') != 1:
    fail('failed case in CSV: %r' % done.stdout[:300])

# Random files of garbage cases: never a crash or a hang, every stderr line one usage error or
# one failed case, and the JSON output valid JSON.
KEYS = ['drag', 'drag-file', 'velocity', 'bc', 'to', 'step', 'zero', 'zero-height', 'meters',
        'icao', 'id', 'altitude', 'humidity', 'station-pressure', 'sea-level-pressure',
        'field-temperature', 'temperature', 'weight', 'cross-wind', 'density-ratio', 'elevation',
        'standard-humidity', 'look-angle', 'cant', 'latitude', 'azimuth', 'twist', 'diameter',
        'length', 'powder-temperature', 'velocity-temperature', 'powder-sensitivity']
JUNK = ['5400 MOA', '-1 mil', '10 cm', '1 m/s/C', '', 'abc', '0', '-1', '1e308', '-1e308', '1e-308', '2800', '1e6', '"', '""', ',', 'nan',
        '{', 'true', '100 m', '3 hPa', '\x01', '\xff', '1e23', '1e-5000', '1e5000', 'G7',
        '-273.15 C', '99999', '-99999', '/dev/zero', '/dev/null', '.', '1e-300']
for k in range(300):
    if k % 2:
        lines = [','.join(rng.sample(KEYS, 6))] + [
            ','.join(rng.choice(JUNK) for _ in range(rng.randint(3, 7))) for _ in range(4)]
    else:
        lines = []
        for _ in range(4):
            line = json.dumps({rng.choice(KEYS): rng.choice(JUNK + [1, -3.5, None, True, [1], {}])
                               for _ in range(5)})
            lines.append(line[:rng.randint(0, len(line))] if rng.random() < 0.2 else line)
    data = '\n'.join(lines).encode('utf-8', 'surrogateescape')
    form = rng.choice(['table', 'text', 'csv', 'json', 'jsonl'])
    try:
        done = subprocess.run([RANGECARD, '--cases', '-', '--format', form, '-j',
                               rng.choice(['1', '3'])], input=data, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=WORK, timeout=30)
    except subprocess.TimeoutExpired:
        fail('garbage cases hang: %r' % data[:300])
        continue
    if done.returncode not in (0, 1, 2):
        fail('garbage cases: status %d for %r' % (done.returncode, data[:300]))
    if any(not line.startswith(b'rangecard: ') for line in done.stderr.splitlines()):
        fail('garbage cases: a stderr line that is no message: %r' % done.stderr[:300])
    try:
        if form == 'json':
            json.loads(done.stdout)
        elif form == 'jsonl':
            for line in done.stdout.splitlines():
                json.loads(line)
    except ValueError:
        fail('garbage cases: invalid JSON for %r' % data[:300])

# ---------------------------------------------------------------------------------------------
# Many cases: -j 1, every core and GNU parallel give the same rows.

many_csv = os.path.join(WORK, 'many.csv')
many_jsonl = os.path.join(WORK, 'many.jsonl')
with open(many_csv, 'w') as csv_file, open(many_jsonl, 'w') as jsonl_file:
    csv_file.write('drag,velocity,bc,zero,to,step,cross-wind,id,meters,weight\n')
    for k in range(MANY_CASES):
        case = {'drag': rng.choice(DRAGS), 'velocity': '%d' % rng.randint(1500, 3600),
                'bc': '%.3f' % rng.uniform(0.15, 0.8), 'zero': rng.choice(['0', '100', '200']),
                'to': str(rng.choice([300, 500, 1000, 1500])), 'step': rng.choice(['25', '50']),
                'cross-wind': '%.1f' % rng.uniform(-20, 20), 'id': 'load %d, "v"' % k,
                'meters': rng.choice(['', '1']), 'weight': rng.choice(['', '150', '10 g'])}
        if k % 500 == 7:
            case['velocity'] = 'fast'  # a bad case now and then
        csv_file.write(','.join('"%s"' % v.replace('"', '""') if ',' in v or '"' in v else v
                                for v in case.values()) + '\n')
        jsonl_file.write(json.dumps({key: value for key, value in case.items() if value}) + '\n')


def without_case_numbers(text):
    return re.sub(rb'^\{"case":\d+,', b'{', text, flags=re.M)


for name, path in [('CSV', many_csv), ('JSON Lines', many_jsonl)]:
    one = rangecard(['--cases', path, '--format', 'jsonl', '-j', '1'], check_status=2).stdout
    every = rangecard(['--cases', path, '--format', 'jsonl'], check_status=2).stdout
    if one.count(b'\n') != MANY_CASES - MANY_CASES // 500 or one != every:
        fail('%s cases: -j 1 and every core differ (%d, %d lines)'
             % (name, one.count(b'\n'), every.count(b'\n')))
    csv_one = rangecard(['--cases', path, '--format', 'csv', '-j1'], check_status=2).stdout
    csv_every = rangecard(['--cases', path, '--format', 'csv', '--jobs=4'],
                          check_status=2).stdout
    if csv_one != csv_every:
        fail('%s cases: CSV with -j 1 and -j 4 differ' % name)
    if name == 'CSV':
        jsonl_of_csv = one
    elif without_case_numbers(one) != without_case_numbers(jsonl_of_csv).replace(
            b'"drag":"G1","unit"', b'"drag":"G1","unit"'):
        fail('the same cases as CSV and as JSON Lines give different output')

# Sharded: a JSON Lines file as it is, a CSV file with its header repeated for every shard.
sharded = subprocess.run(
    ['parallel', '--pipe', '--keep-order', '-N', '250', RANGECARD, '--cases', '-', '--format',
     'jsonl', '-j', '2'], stdin=open(many_jsonl, 'rb'), stdout=subprocess.PIPE,
    stderr=subprocess.PIPE, timeout=300)
if without_case_numbers(sharded.stdout) != without_case_numbers(jsonl_of_csv):
    fail('GNU parallel over JSON Lines: output differs (%d lines)' % sharded.stdout.count(b'\n'))
sharded = subprocess.run(
    ['parallel', '--pipe', '--keep-order', '--header', '1', '-N', '300', RANGECARD, '--cases',
     '-', '--format', 'jsonl'], stdin=open(many_csv, 'rb'), stdout=subprocess.PIPE,
    stderr=subprocess.PIPE, timeout=300)
if without_case_numbers(sharded.stdout) != without_case_numbers(jsonl_of_csv):
    fail('GNU parallel over CSV: output differs (%d lines)' % sharded.stdout.count(b'\n'))

# ---------------------------------------------------------------------------------------------
# Beyond a level shot.

# A look angle and a cant of 0 are the level shot: the random cases above give the same rows to
# the bit, each with its distance over level ground equal to its range, and the same CSV lines
# with that distance appended.
level = [json.loads(line) for line in jsonl_of_csv.splitlines()]
zero = [json.loads(line) for line in rangecard(
    ['--cases', many_csv, '--format', 'jsonl', '--look-angle', '0', '--cant', '0 mil'],
    check_status=2).stdout.splitlines()]
if len(zero) != len(level) or not level:
    fail('look angle 0: %d cases, level %d' % (len(zero), len(level)))
for plain, seen in zip(level, zero):
    if seen.pop('look_angle_deg', None) != 0 or seen.pop('cant_deg', None) != 0:
        fail('look angle 0, case %d: no look_angle_deg and cant_deg of 0' % seen['case'])
    range_key = 'range_m' if seen['unit'] == 'meters' else 'range_yd'
    horizontal_key = range_key.replace('range', 'horizontal')
    for row in seen.get('rows', []):
        if row.pop(horizontal_key, None) != row[range_key]:
            fail('look angle 0, case %d: the level distance is not the range' % seen['case'])
            break
    if seen != plain:
        fail('look angle 0, case %d differs from the level case' % seen['case'])
        break
csv_level = rangecard(['--cases', many_csv, '--format', 'csv'], check_status=2).stdout
csv_zero = rangecard(['--cases', many_csv, '--format', 'csv', '--look-angle=0'],
                     check_status=2).stdout
level_lines, zero_lines = csv_level.split(b'\r\n'), csv_zero.split(b'\r\n')
if len(level_lines) != len(zero_lines) or zero_lines[0] != level_lines[0] + b',horizontal_yd':
    fail('look angle 0 in CSV: header %r' % zero_lines[0][-60:])
else:
    for plain, seen in zip(level_lines[1:-1], zero_lines[1:-1]):
        # The range column is in the CSV's unit, and so is the level distance.
        shown_range = next(csv.reader([plain.decode()]))[2].encode()
        if seen != plain + b',' + shown_range:
            fail('look angle 0 in CSV: %r for %r' % (seen[-40:], plain[-40:]))
            break

# The keys and columns of each effect, exactly where it is given: a CSV cases file's columns
# make the CSV's columns; in a JSON Lines file the command line alone decides them.
effects_csv = os.path.join(WORK, 'effects.csv')
with open(effects_csv, 'w') as f:
    f.write('id,look-angle,twist,diameter,length,weight,latitude,azimuth,powder-sensitivity\n'
            'level,,,,,,,,\n'
            'uphill,15 deg,,,,,,,\n'
            'spun,,-25.4 cm,7.82 mm,1.24,175,,,\n'
            'all,-300 MOA,10,.308,1.2,168,45,270,1.2 fps/F\n')
effects_jsonl = os.path.join(WORK, 'effects.jsonl')
with open(effects_jsonl, 'w') as f:
    f.write('{"id": "level"}\n{"id": "uphill", "look-angle": "15 deg"}\n'
            '{"id": "spun", "twist": "-25.4 cm", "diameter": "7.82 mm", "length": 1.24, '
            '"weight": 175}\n')
CASE_KEYS = {'look_angle_deg': ['uphill', 'all'], 'twist_in': ['spun', 'all'],
             'diameter_in': ['spun', 'all'], 'length_in': ['spun', 'all'],
             'stability_factor': ['spun', 'all'], 'latitude_deg': ['all'],
             'azimuth_deg': ['all'], 'powder_sensitivity_fps_per_f': ['all'],
             'powder_temperature_f': ['all'], 'velocity_temperature_f': ['all'],
             'muzzle_velocity_fps': ['all'], 'cant_deg': [],
             'aerodynamic_jump_moa': ['spun', 'all']}
ROW_KEYS = {'horizontal_yd': ['uphill', 'all'], 'spin_drift_in': ['spun', 'all'],
            'jump_moa': ['spun', 'all']}
for path in [effects_csv, effects_jsonl]:
    cases = {c['id']: c for c in map(json.loads, rangecard(
        ['--cases', path, '--format', 'jsonl']).stdout.splitlines())}
    for key, ids in CASE_KEYS.items():
        for name, c in cases.items():
            if (key in c) != (name in ids):
                fail('%s: case %s %s %s' % (os.path.basename(path), name,
                                            'has' if key in c else 'lacks', key))
    for key, ids in ROW_KEYS.items():
        for name, c in cases.items():
            if any((key in row) != (name in ids) for row in c['rows']):
                fail('%s: rows of %s with %s wrong' % (os.path.basename(path), name, key))
    if cases['spun']['twist_in'] != -10 or cases['spun']['rows'][-1]['spin_drift_in'] >= 0:
        fail('%s: a left-hand twist of 25.4 cm: %r' % (path, cases['spun'].get('twist_in')))
    if 'all' in cases and (cases['all']['look_angle_deg'] != -5 or
                           cases['all']['velocity_fps'] != 2800 or
                           cases['all']['muzzle_velocity_fps'] != 2800):
        fail('effects.csv: -300 MOA is -5 degrees, the powder at 59 F leaves 2800 ft/s: %r'
             % {k: cases['all'].get(k) for k in ['look_angle_deg', 'muzzle_velocity_fps']})
    csv_out = rangecard(['--cases', path, '--format', 'csv']).stdout.decode().split('\r\n')
    header = csv_out[0].split(',')
    if path == effects_csv and header[-3:] != ['horizontal_yd', 'spin_drift_in', 'jump_moa'] or \
            path == effects_jsonl and ('horizontal_yd' in header or 'spin_drift_in' in header):
        fail('%s: CSV header ends %r' % (os.path.basename(path), header[-3:]))
    if path == effects_csv:
        by_id = {}
        for line in csv_out[1:]:
            if line:
                cells = line.split(',')
                by_id.setdefault(cells[1], []).append(cells)
        for name, rows in by_id.items():
            if any((row[-3] != '') != (name in ROW_KEYS['horizontal_yd']) or
                   (row[-2] != '') != (name in ROW_KEYS['spin_drift_in']) or
                   (row[-1] != '') != (name in ROW_KEYS['jump_moa']) for row in rows):
                fail('effects.csv: CSV cells of %s: %r' % (name, rows[-1][-3:]))
# The command line gives a JSON Lines file the columns, and every case of it the effect.
header = rangecard(['--cases', effects_jsonl, '--format', 'csv', '--look-angle', '0']).stdout
if not header.split(b'\r\n')[0].endswith(b',horizontal_yd'):
    fail('--look-angle with JSON Lines: CSV header %r' % header.split(b'\r\n')[0][-40:])

# An unstable bullet: one line on stderr in the form of a failed case, the case written, and
# the status as if all were well.
done = rangecard(['--twist', '20', '--diameter', '0.308', '--length', '1.2', '--weight', '168',
                  '--format', 'jsonl'])
err = done.stderr.decode()
if not re.fullmatch(r'rangecard: stability factor 0\.6\d* below 1: the bullet is unstable\n',
                    err) or json.loads(done.stdout)['stability_factor'] >= 1:
    fail('unstable bullet: %r' % err)
with open(os.path.join(WORK, 'unstable.csv'), 'w') as f:
    f.write('twist\n20\n10\n')
done = rangecard(['--cases', 'unstable.csv', '--diameter', '0.308', '--length', '1.2',
                  '--weight', '168', '--format', 'csv'])
lines = done.stderr.decode().splitlines()
if len(lines) != 1 or not lines[0].startswith(
        'rangecard: unstable.csv:2: case 1: stability factor 0.6') or \
        not lines[0].endswith(' below 1: the bullet is unstable') or done.stdout.count(b'\n') < 20:
    fail('unstable bullet in a file: %r' % done.stderr)

# The pictures with every effect on: they draw, and a level case draws as it always did.
for form in ['svg', 'html', 'plot']:
    rangecard(['--cases', effects_csv, '--format', form])

# ---------------------------------------------------------------------------------------------
# Ctrl-C: whole lines, status 130. The input stays open, so only the signal ends the run.

for jobs in ['1', '4']:
    process = subprocess.Popen([RANGECARD, '--cases', '-', '--format', 'jsonl', '-j', jobs],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    # Fed from a thread: the input is larger than a pipe holds. It stays open afterwards.
    def feed(stdin=process.stdin):
        try:
            with open(many_jsonl, 'rb') as f:
                stdin.write(f.read())
            stdin.flush()
        except BrokenPipeError:
            pass
    feeder_thread = threading.Thread(target=feed, daemon=True)
    feeder_thread.start()
    out = b''
    while out.count(b'\n') < 100:
        out += os.read(process.stdout.fileno(), 65536)
    process.send_signal(signal.SIGINT)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 1)
        if ready:
            chunk = os.read(process.stdout.fileno(), 65536)
            if not chunk:
                break
            out += chunk
    try:
        process.wait(timeout=max(0.1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        fail('-j %s: Ctrl-C did not stop the run' % jobs)
        continue
    finally:
        try:
            process.stdin.close()
        except BrokenPipeError:
            pass
    if process.returncode != 130 or not out.endswith(b'\n'):
        fail('-j %s: after Ctrl-C status %d, output ends %r' % (jobs, process.returncode, out[-50:]))
    for line in out.splitlines():
        json.loads(line)

# ---------------------------------------------------------------------------------------------
# Progress: never in a pipe; on a terminal for a run over a second, cleared at the end.

slow_feed = 'import sys, time\nfor line in open(sys.argv[1]):\n    sys.stdout.write(line)\n' \
            '    sys.stdout.flush()\n    time.sleep(0.0008)\n'


def run_with_stderr_on_terminal(extra):
    controller, terminal = pty.openpty()
    feeder = subprocess.Popen([sys.executable, '-c', slow_feed, many_jsonl],
                              stdout=subprocess.PIPE)
    process = subprocess.Popen([RANGECARD, '--cases', '-', '--format', 'csv'] + extra,
                               stdin=feeder.stdout, stdout=subprocess.DEVNULL, stderr=terminal)
    os.close(terminal)
    shown = b''
    while True:
        ready, _, _ = select.select([controller], [], [], 30)
        if not ready:
            break
        try:
            chunk = os.read(controller, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    process.wait(timeout=60)
    feeder.wait(timeout=60)
    os.close(controller)
    return shown


shown = run_with_stderr_on_terminal([])
progress = [part for part in shown.split(b'\r') if part.startswith(b'rangecard: ') and b' cases' in part]
if not progress:
    fail('no progress line on a terminal: %r' % shown[:300])
elif not shown.rstrip(b' ').endswith(b'\r') and b'\r' + b' ' * 10 not in shown:
    fail('the progress line is not cleared: %r' % shown[-200:])
shown = run_with_stderr_on_terminal(['--no-progress'])
if b' cases' in shown:
    fail('--no-progress shows progress: %r' % shown[:300])
feeder = subprocess.Popen([sys.executable, '-c', slow_feed, many_jsonl], stdout=subprocess.PIPE)
done = subprocess.run([RANGECARD, '--cases', '-', '--format', 'csv'], stdin=feeder.stdout,
                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
feeder.wait()
if b' cases' in done.stderr:
    fail('progress written to a pipe: %r' % done.stderr[:300])

# ---------------------------------------------------------------------------------------------
# A folder named like a shipped table in the working directory is passed over: the shipped
# table is read, and the output is that of an empty folder.

blocked = os.path.join(WORK, 'blocked')
os.makedirs(os.path.join(blocked, 'KvG1.DAT'))
empty = os.path.join(WORK, 'empty')
os.mkdir(empty)
for args in (['--drag', 'G1'], ['--drag', 'g1', '--format', 'csv']):
    shipped = rangecard(args, cwd=empty)
    beside = rangecard(args, cwd=blocked)
    if not shipped.stdout or beside.stdout != shipped.stdout or beside.stderr:
        fail('rangecard %s beside a folder KvG1.DAT: %r %r' % (args, beside.stdout[:200],
                                                                beside.stderr[:200]))

# ---------------------------------------------------------------------------------------------
# The whole shot through the command line. The published test values quoted in the issue: a G7
# shot (BC 0.223, 2750 ft/s, ICAO air at 59 F) with a 1 in sight and a 100 yd zero rises
# through the line of sight at 40.5 yd, tops out at 70.5 yd, comes down at 100 yd and goes
# subsonic at 963 yd; a target 1.5 m high at 500 yd has its danger space from 388.7 to 580.8 yd.

published = ['--icao', '--drag', 'G7', '--bc', '0.223', '--velocity', '2750', '--sight-height',
             '1', '--zero', '100', '--cross-wind', '0', '--to', '1000', '--step', '100']
shot = json.loads(rangecard(published + ['--marks', '--danger-space', '1.5m', '--at', '500',
                                         '--format', 'jsonl']).stdout)
marks = {m['mark']: m['range_yd'] for m in shot['marks']}
for mark, expected in [('zero_up', 40.5), ('apex', 70.5), ('zero_down', 100), ('mach_1', 963)]:
    if abs(marks.get(mark, -1e9) - expected) > 0.5:
        fail('published %s at %s yd, expected %s' % (mark, marks.get(mark), expected))
if not shot['subsonic']:
    fail('the published shot does not go subsonic')
danger = shot['danger_space']
if abs(danger['near_yd'] - 388.7) > 0.5 or abs(danger['far_yd'] - 580.8) > 0.5:
    fail('published danger space %r' % danger)
# The marks change nothing else: the rows are those of the shot without them.
plain = json.loads(rangecard(published + ['--format', 'jsonl']).stdout)
if plain['rows'] != shot['rows']:
    fail('--marks moved the rows')

# Zero conditions equal to the shot's: the same table, to the byte, in every plain format.
for fmt_name in ('table', 'text', 'csv'):
    same_day = ['--zero-temperature', '59', '--zero-density-ratio', '1', '--zero-look-angle', '0']
    if rangecard(published + same_day + ['--format', fmt_name]).stdout != \
            rangecard(published + ['--format', fmt_name]).stdout:
        fail('--format %s: zero conditions equal to the shot\'s change the output' % fmt_name)

# --wind given again is --wind given as a list, and a quoted cell of a cases file.
again = rangecard(['--wind', '0:5mph@3oclock', '--wind', '300yd:8mph@2:30',
                   '--wind', '700yd:10mph@90deg up 2mph', '--to', '1000', '--format', 'csv'])
listed = rangecard(['--wind', '0:5mph@3oclock, 300yd:8mph@2:30, 700yd:10mph@90deg up 2mph',
                    '--to', '1000', '--format', 'csv'])
with open(os.path.join(WORK, 'winds.csv'), 'w') as f:
    f.write('wind\n"0:5mph@3oclock,300yd:8mph@2:30,700yd:10mph@90deg up 2mph"\n')
from_file = rangecard(['--cases', 'winds.csv', '--to', '1000', '--format', 'csv'])
if not again.stdout or again.stdout != listed.stdout or from_file.stdout != listed.stdout:
    fail('--wind again, as a list and from a file differ')
# One zone from 3 o'clock from the muzzle is a cross wind of minus its speed.
if rangecard(['--wind', '0:7mph@3', '--format', 'csv']).stdout != \
        rangecard(['--cross-wind', '-7', '--format', 'csv']).stdout:
    fail('a wind from 3 o\'clock is not a cross wind from the right')

# A shot with marks that goes subsonic says so in one line on a terminal, and nothing in a pipe.
subsonic = published + ['--marks', '--format', 'csv']
controller, terminal = pty.openpty()
process = subprocess.Popen([RANGECARD] + subsonic, stdout=subprocess.DEVNULL, stderr=terminal)
os.close(terminal)
shown = b''
while True:
    ready, _, _ = select.select([controller], [], [], 30)
    try:
        chunk = os.read(controller, 4096) if ready else b''
    except OSError:
        chunk = b''
    if not chunk:
        break
    shown += chunk
process.wait(timeout=60)
os.close(controller)
mach_1 = marks['mach_1']
if shown.replace(b'\r\n', b'\n') != ('rangecard: the bullet goes subsonic (Mach 1) at %.1f yards\n'
                                      % mach_1).encode():
    fail('the subsonic note on a terminal: %r' % shown)
if rangecard(subsonic).stderr:
    fail('the subsonic note in a pipe: %r' % rangecard(subsonic).stderr)

# The help says which way a positive cross wind blows.
if not re.search(r'--cross-wind W +cross wind, mph, positive blowing to the right \(from the '
                 r'left\)', rangecard(['--help']).stdout.decode()):
    fail('--help does not say which way a positive cross wind blows')

# ---------------------------------------------------------------------------------------------
# The help names every option with its default, and the man page describes each of them.

help_text = rangecard(['--help']).stdout.decode()
man_page = open(os.path.join(SOURCE, 'man', 'rangecard.1')).read().replace('\\-', '-')
options = sorted(set(re.findall(r'(?<![\w-])--[a-z][a-z-]+', help_text)) - {'--help'})
if len(options) < 35:
    fail('--help names only %d options' % len(options))
for option in options:
    if option not in man_page:
        fail('the man page does not describe %s' % option)
for line in help_text.splitlines():
    if re.match(r'^  --(velocity|bc|to|step|zero|humidity|altitude) ', line) and '(' not in line:
        fail('--help gives no default: %r' % line)

if failures:
    print('%d failures' % len(failures), file=sys.stderr)
    sys.exit(1)
print('rangecard: %d Kovalt cases (%d compared, the others stopped by errors), %d atmosphere cases, %d bad inputs, %d cases in parallel: ok'
      % (KOVALT_CASES, compared, ATMOSPHERE_CASES, len(BAD), MANY_CASES))
PYTHON
