#!/usr/bin/env bash
# Peak memory of the picture formats: CASES cases to 1000 yards (10,000 by default) from a CSV
# file, drawn as svg, plot and html to /dev/null with every core. A picture keeps each case's
# curves thinned to what its pixels can show, so its memory grows with the number of cases
# and not with the states of a case: the same run to 3000 yards, three times the states, is
# shown beside it. Prints the peak resident set (GNU time's "Maximum resident set size") and
# the wall time of each run.
#
# usage: bench/picture_memory.sh BUILD_DIR [CASES]
#
# Measured on the development machine (15 cores, shared with other work), peak MB, before the
# pictures kept thinned curves (every state of every case until the end) and after:
#
#   format  to       jobs   before   after
#   svg     1000 yd    15     1653     284
#   svg     1000 yd     1     1649     197
#   plot    1000 yd    15      968     319
#   plot    1000 yd     1      964     212
#   html    1000 yd    15      995     433
#   svg     3000 yd     1     4407     326   (the rows and the markers drawn for them, 3x)
#   plot    3000 yd     1     2864     229
#
# A kept case is about 8 KB in the chart (some 260 vertices), 20 KB in the plot (some 800: the
# plot keeps each state on its own dot) and its card's text in the page; with every core the
# cases in flight add their states.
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

printf '%-8s %8s %10s %5s %12s %8s\n' format cases to jobs "peak (MB)" "time (s)"
for to in 1000 3000; do
  make_cases "$cases" "$to" "$work/cases.csv"
  for format in svg plot html; do
    # Every core, and one: the cases in flight between the workers and the writer hold their
    # states, as many as the window holds, whatever the format keeps.
    for jobs in "$(nproc)" 1; do
      /usr/bin/time -f '%M %e' -o "$work/time" "$rangecard" --cases "$work/cases.csv" \
        --no-progress --format "$format" -j "$jobs" >/dev/null
      read -r peak_kb seconds <"$work/time"
      printf '%-8s %8d %10s %5d %12.1f %8s\n' "$format" "$cases" "$to yd" "$jobs" \
        "$(echo "$peak_kb / 1024" | bc -l)" "$seconds"
    done
  done
done
