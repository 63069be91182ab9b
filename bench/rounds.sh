#!/usr/bin/env bash
# Interleaved rounds of two builds, for the README's figures: each round runs the old build then
# the new one, and the figures are the minimum and the median over the rounds.
#
# usage: bench/rounds.sh OLD_BUILD NEW_BUILD [ROUNDS]   (5 by default)
#
# - the engine (kv_bench, pinned to one core): the default case with the match search, and
#   10,000 varied random zeroed level cases one at a time and, in the new build, in lanes;
# - rangecard --format csv -j 1 on 10,000 and 100,000 zeroed 500-yard default cases and on
#   10,000 varied random zeroed cases: milliseconds of the whole process.
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: $0 OLD_BUILD NEW_BUILD [ROUNDS]" >&2
  exit 2
fi
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
rounds=${3:-5}
core=${CORE:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v n=10000 'BEGIN { print "id"; for (k = 1; k <= n; k++) print "case " k }' >"$work/default10k.csv"
awk -v n=100000 'BEGIN { print "id"; for (k = 1; k <= n; k++) print "case " k }' >"$work/default100k.csv"
python3 - "$work/varied.csv" <<'PYTHON'
import random
import sys

rng = random.Random(0x21b)
types = ['G1', 'G2', 'G5', 'G6', 'G7', 'G8', 'GI', 'GS', 'RA4']
with open(sys.argv[1], 'w') as f:
    f.write('drag,velocity,bc,sight-height,temperature,to,range-wind,cross-wind,zero\n')
    for k in range(10000):
        f.write('%s,%.1f,%.3f,%.2f,%.1f,%d,%.1f,%.1f,%d\n' % (
            types[k % 9], rng.uniform(1800, 3600), rng.uniform(0.2, 0.8), rng.uniform(0.5, 3),
            rng.uniform(-10, 100), rng.randrange(300, 1500), rng.uniform(-10, 10),
            rng.uniform(-20, 20), rng.randrange(50, 601)))
PYTHON

run_ms() {  # BUILD FILE: milliseconds of one run
  local start end
  start=$(date +%s%N)
  "$1/bin/rangecard" --cases "$2" --format csv -j 1 --no-progress >/dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
bench() {  # BUILD NAME: "name_unit time"; nothing where the build lacks it
  # One benchmark a run: the CSV form needs the same counters in every line.
  { taskset -c "$core" "$1/bin/kv_bench" --benchmark_filter="^$2\$" --benchmark_format=csv \
      2>/dev/null || true; } |
    awk -F, 'NR > 1 { gsub(/"/, "", $1); print $1 "_" $5, $3 }'
}

for ((r = 1; r <= rounds; r++)); do
  for side in old new; do
    build=${!side}
    for name in DefaultCaseWithMatch ZeroedCasesOneAtATime ZeroedCasesInLanes; do
      bench "$build" "$name" | sed "s/^/$side /" >>"$work/figures"
    done
    for file in default10k default100k varied; do
      echo "$side rangecard_${file}_ms $(run_ms "$build" "$work/$file.csv")" >>"$work/figures"
    done
  done
done

# min and median of each time
sort -k1,2 "$work/figures" | awk '
  { key = $1 " " $2; values[key] = values[key] " " $3; n[key]++ }
  END {
    for (key in values) {
      count = split(substr(values[key], 2), v, " ")
      for (i = 1; i <= count; i++) for (j = i + 1; j <= count; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
      printf "%-40s min %-14s median %s\n", key, v[1], v[int((count + 1) / 2)]
    }
  }' | sort
