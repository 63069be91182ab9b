#!/usr/bin/env bash
# Peak memory of the picture formats: CASES cases to 1000 yards (10,000 by default) from a CSV
# file, drawn as svg, plot and html to /dev/null with every core. A picture keeps each case's
# curves thinned to what its pixels can show, so its memory grows with the number of cases
# and not with the states of a case: the same run to 3000 yards, three times the states, is
# shown beside it. Prints the peak resident set (GNU time's "Maximum resident set size") and
# the wall time of each run.
#
# usage: bench/picture_memory.sh BUILD_DIR [CASES]
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 BUILD_DIR [CASES]" >&2
  exit 2
fi
rangecard=$(cd "$1" && pwd)/bin/rangecard
cases=${2:-10000}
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
# The loads differ in velocity and ballistic coefficient, so that no two curves are the same.
make_cases() {
  awk -v n="$1" -v to="$2" 'BEGIN {
    print "id,velocity,bc,to,step";
    for (k = 1; k <= n; k++)
      printf "case %d,%d,%.3f,%d,100\n", k, 2600 + k % 800, 0.3 + (k % 300) / 1000, to
  }' >"$3"
}

printf '%-8s %8s %10s %12s %8s\n' format cases to "peak (MB)" "time (s)"
for to in 1000 3000; do
  make_cases "$cases" "$to" "$work/cases.csv"
  for format in svg plot html; do
    /usr/bin/time -f '%M %e' -o "$work/time" \
      "$rangecard" --cases "$work/cases.csv" --no-progress --format "$format" >/dev/null
    read -r peak_kb seconds <"$work/time"
    printf '%-8s %8d %10s %12.1f %8s\n' "$format" "$cases" "$to yd" \
      "$(echo "$peak_kb / 1024" | bc -l)" "$seconds"
  done
done
