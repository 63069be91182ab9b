#!/usr/bin/env bash
# Peak memory of rangecard on long tables: 10,000 cases to 3000 yards by 1 yard (3001 rows, about
# 880 KB of CSV each), CSV, -j 8, written to /dev/null and to a pipe that is read only after 3 s
# (the reorder window full for the whole wait). GNU time's "Maximum resident set size".
#
# usage: bench/rangecard_memory.sh BUILD_DIR [CASES]   (CASES 10000 by default)
#
# Measured on a 15-core machine (two runs each), before the window was bounded by bytes (it held
# 16-case batches of rendered output, 4 batches per job) and after (64 MiB held at most):
#
#   | written to          | before        | after       |
#   |---------------------|---------------|-------------|
#   | /dev/null           | 211-232 MB    | 28-29 MB    |
#   | a pipe read late    | 775-807 MB    | 69-71 MB    |
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [CASES]" >&2
  exit 2
fi
rangecard=$(cd "$1" && pwd)/bin/rangecard
cases=${2:-10000}
if [[ ! -x /usr/bin/time ]]; then
  echo "$0: needs GNU time (Debian package time) for the peak memory" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v n="$cases" 'BEGIN { print "id"; for (k = 1; k <= n; k++) print "c" k }' >"$work/cases.csv"
long=(--cases "$work/cases.csv" --to 3000 --step 1 --format csv -j 8)

peak() {
  awk -F': ' '/Maximum resident set size/ { printf "%.0f MB", $2 / 1024 }
              /Elapsed \(wall clock\)/ { wall = $2 } END { print " (" wall ")" }' "$work/time.txt"
}
/usr/bin/time -v "$rangecard" "${long[@]}" >/dev/null 2>"$work/time.txt"
echo "$cases long cases, CSV, -j 8, to /dev/null: peak resident set $(peak)"
/usr/bin/time -v "$rangecard" "${long[@]}" 2>"$work/time.txt" | { sleep 3; cat >/dev/null; }
echo "the same to a pipe read after 3 s: peak resident set $(peak)"
