#!/usr/bin/env bash
# Writes what the programs print for a fixed set of random cases: rangecard in every format (one
# case per run, and every case from a CSV and a JSON Lines file at -j 1 and -j 4), its stderr and
# exit status, and Kovalt's transcripts and printer copies from random answers. A change that
# must keep every byte is checked by comparing the folders of the builds before and after it:
#
#   bench/output_dump.sh OLD_BUILD/bin /tmp/old && bench/output_dump.sh NEW_BUILD/bin /tmp/new
#   diff -r /tmp/old /tmp/new
#
# usage: bench/output_dump.sh BIN_DIR OUT_DIR [CASES]   (CASES 300 by default)
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: $0 BIN_DIR OUT_DIR [CASES]" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
cases=${3:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$cases" "$work" <<'PYTHON'
import json
import random
import sys

count, work = int(sys.argv[1]), sys.argv[2]
rng = random.Random(0x6b76)
types = ['G1', 'G2', 'G5', 'G6', 'G7', 'G8', 'GI', 'GS', 'RA4', 'g7']


def num(lo, hi, digits=3):
    return str(round(rng.uniform(lo, hi), digits))


cases = []
for k in range(count):
    c = {'id': rng.choice(['NONE', 'load %d' % k, 'a,b "q"', 'caf\u00e9 %d' % k, ''])}
    c['drag'] = rng.choice(types)
    if rng.random() < 0.4:
        c['meters'] = 'yes'
    if rng.random() < 0.4:
        c['icao'] = 'yes'
    c['velocity'] = rng.choice([num(900, 4000, 1), num(300, 1200, 1) + 'm/s'])
    c['bc'] = num(0.1, 1.0)
    c['sight-height'] = rng.choice([num(0, 3, 2), num(2, 7, 1) + 'cm'])
    if rng.random() < 0.3:
        c['elevation'] = num(-10, 60, 2)
    if rng.random() < 0.3:
        c['altitude'] = num(0, 9000, 0)
        if rng.random() < 0.5:
            c['field-temperature'] = num(-20, 100, 1)
        if rng.random() < 0.3:
            c['humidity'] = num(0, 100, 0)
    elif rng.random() < 0.5:
        c['density-ratio'] = num(0.6, 1.3, 4)
    if rng.random() < 0.5:
        c['temperature'] = num(-30, 110, 1)
    c['step'] = rng.choice(['50', '25', '100', num(1, 60, 2)])
    c['to'] = rng.choice(['500', '1000', num(50, 1800, 0)])
    if rng.random() < 0.4:
        c['range-wind'] = num(-15, 15, 1)
    c['cross-wind'] = rng.choice([num(-20, 20, 1), num(-8, 8, 1) + 'm/s'])
    c['zero'] = rng.choice(['0', '100', '200', num(20, 600, 0)])
    if rng.random() < 0.3:
        c['zero-height'] = num(-3, 3, 2)
    if rng.random() < 0.5:
        c['weight'] = num(40, 300, 0)
    if rng.random() < 0.25:
        c['look-angle'] = num(-40, 40, 1)
    if rng.random() < 0.2:
        c['cant'] = num(-20, 20, 1)
    if rng.random() < 0.2:
        c['latitude'] = num(-70, 70, 1)
        c['azimuth'] = num(0, 360, 0)
    if rng.random() < 0.25:
        c['twist'] = rng.choice(['10', '-9', '8', '12'])
        c['diameter'] = '0.308'
        c['length'] = num(0.9, 1.5, 3)
        c['weight'] = num(120, 230, 0)
    if rng.random() < 0.15:
        c['powder-sensitivity'] = num(0.5, 2, 2)
        if rng.random() < 0.5:
            c['powder-temperature'] = num(0, 100, 0)
    if rng.random() < 0.04:
        c['bc'] = '0'  # a computation that fails
    if rng.random() < 0.03:
        c['velocity'] = 'fast'  # a usage error
    cases.append(c)

keys = []
for c in cases:
    for key in c:
        if key not in keys:
            keys.append(key)


def cell(text):
    return '"' + text.replace('"', '""') + '"' if any(ch in text for ch in ',"\r\n') else text


with open(work + '/cases.csv', 'w', encoding='utf-8', newline='') as f:
    f.write(','.join(keys) + '\n')
    for c in cases:
        f.write(','.join(cell(c.get(key, '')) for key in keys) + '\n')
with open(work + '/cases.jsonl', 'w', encoding='utf-8') as f:
    for c in cases:
        f.write(json.dumps(c) + '\n')
# One case per line of arguments, separated by the unit separator.
with open(work + '/args', 'w', encoding='utf-8') as f:
    for c in cases:
        f.write('\x1f'.join('--' + key if key in ('meters', 'icao') else '--' + key + '=' + value
                          for key, value in c.items()) + '\n')

# Answers for Kovalt: every question of a case, a hard copy on some, then the closing question.
with open(work + '/answers', 'w', encoding='utf-8') as f:
    for k in range(count // 3):
        answers = [rng.choice(types[:9]), rng.choice(['Y', 'M']), rng.choice(['S', 'I']),
                   'CASE %d' % k, num(900, 4000, 1), num(0.1, 1.0), num(0, 3, 2),
                   rng.choice(['0', num(-5, 40, 2)]), rng.choice(['1', num(0.6, 1.3, 4)]),
                   num(-30, 110, 1), rng.choice(['50', '25', '100']),
                   rng.choice(['500', '1000', '300']), num(-10, 10, 1), num(-20, 20, 1),
                   rng.choice(['0', '100', '200']), rng.choice(['0', num(-3, 3, 2)]),
                   rng.choice(['Y', 'N']), 'N']
        f.write('\x1f'.join(answers) + '\n')
PYTHON

rc="$bin/rangecard"
formats=(table text csv json jsonl svg html plot)
n=0
while IFS=$'\x1f' read -r -a args; do
  n=$((n + 1))
  for f in "${formats[@]}"; do
    status=0
    "$rc" "${args[@]}" --format "$f" >"$out/case$n.$f" 2>"$out/case$n.$f.err" || status=$?
    echo "$status" >>"$out/case$n.$f.err"
  done
done <"$work/args"

for input in cases.csv cases.jsonl; do
  for jobs in 1 4; do
    for f in "${formats[@]}"; do
      status=0
      # From the work folder, so that the messages name the file the same in every run.
      (cd "$work" && "$rc" --cases "$input" -j "$jobs" --no-progress --format "$f") \
        >"$out/$input.j$jobs.$f" 2>"$out/$input.j$jobs.$f.err" || status=$?
      echo "$status" >>"$out/$input.j$jobs.$f.err"
    done
  done
done

# Kovalt: one run per case of answers, in a folder of its own for its printer copy.
k=0
while IFS= read -r line; do
  k=$((k + 1))
  mkdir -p "$work/k$k"
  printf '%s\n' "$line" | tr '\037' '\n' >"$work/k$k/answers"
  status=0
  (cd "$work/k$k" && "$bin/Kovalt" <answers >"$out/kovalt$k.txt" 2>&1) || status=$?
  echo "$status" >>"$out/kovalt$k.txt"
  [[ -f $work/k$k/PRINTER.TXT ]] && cp "$work/k$k/PRINTER.TXT" "$out/kovalt$k.printer"
done <"$work/answers"
echo "$(find "$out" -type f | wc -l) files in $out"
