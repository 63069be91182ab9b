#!/usr/bin/env bash
# rangecard's drag curves, several BCs and truing, through the real binary: maker-style curves
# load; stepped and interpolated BCs give the rows of the equivalent hand-written curve to the
# last printed digit; a written curve reads back to the same output; the README's truing
# example runs as printed and its trued load runs again from the file it wrote.
#
# usage: drag_curve_test.sh KOVALT ATMOSPHERE   (KV_RANGECARD names rangecard)
set -uo pipefail
source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"
cd "$work" || exit 1
passed=0
failed=0

check() {
  name=$1
  shift
  if "$@"; then passed=$((passed + 1)); else
    failed=$((failed + 1))
    fail "did not hold"
  fi
}

# The table's rows and header but the drag line, which names the curve's file.
rows() { "$rangecard" "$@" --to 1000 --step 50 | grep -v '^DRAG FUNCTION:'; }

load=(--velocity 2900 --zero 100 --cross-wind 5)
curves=$source_dir/tests/data/drag_curves
for file in match_120.csv match_200.txt; do
  check "maker-style $file loads" bash -c '"$0" --drag-curve "$1" --bc 0.3 --to 1000 --step 100 --format csv | [[ $(wc -l) -eq 12 ]]' "$rangecard" "$curves/$file"
done

# Hand-written curves from the G7 file: CD * reference / BC(M) at each of its Mach numbers.
hand_written() {  # FORM: steps (0.30 from M2.0 up, 0.28 from M1.2, 0.25 below) or points
  python3 - "$source_dir/data/KvG7.DAT" "$1" <<'PY'
import sys
pairs = [tuple(map(float, p.split(','))) for p in open(sys.argv[1], newline='').read().splitlines() if ',' in p]
form = sys.argv[2]
def bc(m):
    if form == 'steps':
        return 0.30 if m >= 2.0 else 0.28 if m >= 1.2 else 0.25
    knots = [(1.2, 0.28), (2.0, 0.30)]
    if m <= 1.2: return 0.28
    if m >= 2.0: return 0.30
    return 0.28 + (m - 1.2) * (0.30 - 0.28) / (2.0 - 1.2)
def g7(m):
    for (m0, c0), (m1, c1) in zip(pairs, pairs[1:]):
        if m0 <= m <= m1: return c0 + (m - m0) * (c1 - c0) / (m1 - m0)
if form == 'points':
    # Between the BC points the quotient is no straight line: a careful hand writes it every
    # 0.01 Mach there (at the G7 points alone the last digit of VX can differ, by 1e-5).
    pairs = sorted(set(pairs) | {(1.2 + k * 0.01, g7(1.2 + k * 0.01)) for k in range(1, 80)})
print('mach,cd')
for m, cd in pairs:
    if form == 'steps' and m in (1.2, 2.0):
        print(f'{m - 1e-9!r},{cd * 0.3 / bc(m - 1e-9)!r}')
    print(f'{m!r},{cd * 0.3 / bc(m)!r}')
PY
}
hand_written steps >steps.csv
hand_written points >points.csv
check "steps give the hand-written curve's rows" \
  diff <(rows --drag G7 --bc-steps '0.30>M2.0,0.28>M1.2,0.25' "${load[@]}") \
  <(rows --drag-curve steps.csv --bc 0.3 "${load[@]}")
check "points give the hand-written curve's rows" \
  diff <(rows --drag G7 --bc-points '0.28@M1.2,0.30@M2.0' "${load[@]}") \
  <(rows --drag-curve points.csv --bc 0.3 "${load[@]}")

# A written curve reads back: the same CSV to the last bit.
check "a written curve flies the same" bash -c '
  "$0" --drag G7 --bc-points "0.3@2800fps,0.32@850m/s" --write-drag-curve w.csv --format csv >a.csv &&
  "$0" --drag-curve w.csv --bc 0.3 --format csv >b.csv && cmp -s a.csv b.csv' "$rangecard"

# The README's example, as printed there.
cat >seen.csv <<'CSV'
# What the rifle did: a chronograph string and the come-ups that centred the groups
range,what,value,sd
0,velocity,2745fps,6fps
300,come-up,4.1MOA,0.1MOA
500,come-up,9.8MOA,0.1MOA
600,come-up,13.1MOA,0.1MOA
800,come-up,20.5MOA,0.1MOA
1000,come-up,29.5MOA,0.15MOA
CSV
"$rangecard" true --drag G7 --bc 0.305 --velocity 2710 --zero 100 --cross-wind 0 \
  --observations seen.csv --fit velocity,drag --knots 1.5,2.0,2.4 \
  --write-drag-curve trued.csv --write-load trued-load.csv >report.txt 2>err.txt
status=$?
check "the example trues" test "$status" -eq 0 -a ! -s err.txt
check "the report names each fitted value" bash -c 'grep -q "^  velocity_fps  .* 2745\.0" report.txt && [[ $(grep -c "^  drag_factor_M" report.txt) -eq 3 ]]'
check "the load file names the curve" bash -c 'head -1 trued-load.csv | grep -q "drag-curve" && grep -q "^mach,cd$" trued.csv'
# The trued load's come-ups are the observed ones within their tenths.
check "the trued load flies as observed" bash -c '
  "$0" --cases trued-load.csv --to 1000 --step 100 --format csv | python3 -c "
import csv, sys
seen = {300: 4.1, 500: 9.8, 600: 13.1, 800: 20.5, 1000: 29.5}
rows = {float(r[\"range_yd\"]): r for r in csv.DictReader(sys.stdin)}
sys.exit(0 if all(abs(-float(rows[r][\"height_moa\"]) - v) < 0.05 for r, v in seen.items()) else 1)"' "$rangecard"
# Velocity and BC from one range: fitted all the same, with a warning.
printf '600,come-up,13.1\n' >one.csv
"$rangecard" true --drag G7 --observations one.csv --fit velocity,bc >/dev/null 2>err.txt
status=$?
check "one range warns" bash -c '[[ $0 -eq 0 ]] && grep -q "^rangecard: true: warning: 1 observation cannot determine 2 parameters" err.txt' "$status"

echo "$passed passed, $failed failed"
[[ $e2e_failed -eq 0 ]]
