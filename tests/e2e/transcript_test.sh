#!/usr/bin/env bash
# Whole transcripts of both programs, fed from a pipe, against the files in expected/:
#   kovalt_default.txt     ENTER at every question, N at RUN ANOTHER CASE
#   kovalt_two_cases.txt   a case with changed answers, then a second one offering them back
#   atmosphere_default.txt ENTER at every question of one pass
#   printer_default.txt    the hard copy of the default case (CR LF line ends)
#
# usage: transcript_test.sh KOVALT ATMOSPHERE   (KV_SOURCE_DIR: the source tree, for data/)
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"
expected=$here/expected
cp "$source_dir"/data/*.DAT "$work"

# enters N: N empty answers.
enters() { for ((k = 0; k < $1; k++)); do echo; done; }

# run NAME PROGRAM: runs PROGRAM in the work folder on the answers in NAME.in, into NAME.out;
# the exit status must be 0.
run() {
  local name=$1 program=$2 status=0
  rm -f "$work/PRINTER.TXT"
  (cd "$work" && "$program" <"$name.in" >"$name.out" 2>"$name.err") || status=$?
  [[ $status -eq 0 ]] || fail "exit status $status ($(head -c 300 "$work/$name.err"))"
}

# same NAME EXPECTED ACTUAL: the two files hold the same bytes.
same() {
  if ! cmp -s "$2" "$3"; then
    fail "$1 differs from $(basename "$2"):"
    diff -u "$2" "$3" | head -80 | cat -A || true
  fi
}

# The 16 questions of a case and the hard-copy question, then RUN ANOTHER CASE.
{ enters 17; echo N; } >"$work/default.in"
run default "$kovalt"
same "default case" "$expected/kovalt_default.txt" "$work/default.out"
[[ ! -e $work/PRINTER.TXT ]] || fail "default case: PRINTER.TXT written without a hard copy"

# Drag type, meters, ICAO, projectile, velocity, coefficient, elevation, interval, range, cross
# wind and the match point changed; the second case keeps them all but the elevation.
{
  printf '%s\n' G7 M I '308 WIN 168 GR' 2650 .462 '' 3.5 '' '' 100 600 '' 5 0 1.5 n Y
  enters 17
  echo N
} >"$work/two_cases.in"
run two_cases "$kovalt"
same "two cases" "$expected/kovalt_two_cases.txt" "$work/two_cases.out"

# Eight questions and the ENTER that declines another pass.
enters 9 >"$work/atmosphere.in"
run atmosphere "$atmosphere"
same "atmosphere" "$expected/atmosphere_default.txt" "$work/atmosphere.out"

{ enters 16; echo Y; echo N; } >"$work/hard_copy.in"
run hard_copy "$kovalt"
if [[ -e $work/PRINTER.TXT ]]; then
  same "hard copy" "$expected/printer_default.txt" "$work/PRINTER.TXT"
else
  fail "hard copy: no PRINTER.TXT"
fi

if [[ $e2e_failed -ne 0 ]]; then
  exit 1
fi
echo "transcripts match"
