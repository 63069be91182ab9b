#!/usr/bin/env bash
# Speed and memory of rangecard, as a user runs it.
#
# usage: bench/rangecard.sh BUILD_DIR [CASES] [BIG]   (CASES 10000, BIG 1000000 by default)
#
# - One default case end to end as a process (the table to /dev/null): the median and the
#   maximum of 50 runs.
# - CASES zeroed 500-yard default cases from a CSV file, written as CSV to /dev/null, with
#   -j 1, 2, 4, 8 and every core: cases per second (the best of 3 runs each), and the scaling
#   against -j 1 (rate at -j N / (N x rate at -j 1)).
# - The same work as 8 independent -j 1 processes at once: the scaling the machine allows.
# - BIG cases from a file with every core, written as JSON Lines to /dev/null: the peak resident
#   set (GNU time's "Maximum resident set size").
# Targets: 10,000 cases/s on one core, 0.8 of linear scaling up to 8 cores, 64 MB for 1,000,000
# cases.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 3 ]]; then
  echo "usage: $0 BUILD_DIR [CASES] [BIG]" >&2
  exit 2
fi
rangecard=$(cd "$1" && pwd)/bin/rangecard
cases=${2:-10000}
big=${3:-1000000}
if [[ ! -x $rangecard ]]; then
  echo "$0: no executable $rangecard" >&2
  exit 2
fi
if [[ ! -x /usr/bin/time ]]; then
  echo "$0: needs GNU time (Debian package time) for the peak memory" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every row the start-up default case: G1, 2800 ft/s, zeroed at 200 yards, to 500 yards. The
# id column only makes the rows cases; the ids differ so no two outputs are the same.
make_cases() {
  awk -v n="$1" 'BEGIN { print "id"; for (k = 1; k <= n; k++) print "case " k }' >"$2"
}
make_cases "$cases" "$work/cases.csv"
make_cases "$big" "$work/big.csv"

seconds() {
  python3 -c 'import sys, time, subprocess
start = time.perf_counter()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
print("%.6f" % (time.perf_counter() - start))' "$@"
}

echo "one default case as a process (50 runs):"
for ((k = 0; k < 50; k++)); do seconds "$rangecard"; done | sort -n |
  awk '{ t[NR] = $1 } END { printf "  median %.2f ms, max %.2f ms\n", t[int((NR + 1) / 2)] * 1000, t[NR] * 1000 }'

cores=$(nproc)
echo "$cases default cases from a file, CSV to /dev/null (best of 3):"
rate1=""
for jobs in 1 2 4 8 "$cores"; do
  best=""
  for run in 1 2 3; do
    t=$(seconds "$rangecard" --cases "$work/cases.csv" --format csv -j "$jobs")
    best=$(awk -v a="$t" -v b="${best:-1e9}" 'BEGIN { print (a < b ? a : b) }')
  done
  rate=$(awk -v n="$cases" -v t="$best" 'BEGIN { printf "%.0f", n / t }')
  [[ -z $rate1 ]] && rate1=$rate
  scaling=$(awk -v r="$rate" -v r1="$rate1" -v j="$jobs" 'BEGIN { printf "%.2f", r / (j * r1) }')
  echo "  -j $jobs: $rate cases/s ($best s), scaling $scaling"
done

# What the machine itself gives: 8 independent single-job runs at once, against one alone. On a
# shared or virtual machine this is often well below 1, and no runner can scale beyond it.
start=$(date +%s.%N)
for ((k = 0; k < 8; k++)); do
  "$rangecard" --cases "$work/cases.csv" --format csv -j 1 >/dev/null &
done
wait
end=$(date +%s.%N)
awk -v n="$cases" -v s="$start" -v e="$end" -v r1="$rate1" 'BEGIN {
  rate = 8 * n / (e - s)
  printf "  8 independent -j 1 runs at once: %.0f cases/s, scaling %.2f (the machine'"'"'s own)\n", rate, rate / (8 * r1) }'

echo "$big default cases, every core, JSON Lines to /dev/null:"
/usr/bin/time -v "$rangecard" --cases "$work/big.csv" --format jsonl >/dev/null 2>"$work/time.txt"
awk -F': ' '/Maximum resident set size/ { printf "  peak resident set %.1f MB\n", $2 / 1024 }
            /Elapsed \(wall clock\)/ { print "  wall clock " $2 }' "$work/time.txt"
