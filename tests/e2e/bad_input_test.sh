#!/usr/bin/env bash
# Bad input against the real binaries: typed numbers too large, text and binary bytes where
# numbers are asked, overlong answer lines, broken and unusual drag-table files, inputs the
# integrator divides by zero on, a very long run, and a printer spool that cannot be written.
# Every run reads its answers from a file, writes its transcript to a file, and has 10 seconds;
# a run that hangs or dies of a signal fails its case.
#
# usage: bad_input_test.sh KOVALT ATMOSPHERE
set -uo pipefail

source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"

passed=0
failed=0
skip() { echo "SKIP: $*"; }

# A user for whom file permissions apply, for the permission cases: the current user when not
# root, else nobody through setpriv or runuser. Empty with `unprivileged` = no when neither works.
as_user=()
unprivileged=yes
if [[ $(id -u) -eq 0 ]]; then
  if setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  elif runuser -u nobody -- true 2>/dev/null; then
    as_user=(runuser -u nobody --)
  else
    unprivileged=no
  fi
  if [[ $unprivileged == yes ]] && ! "${as_user[@]}" "$kovalt" --version >/dev/null 2>&1; then
    unprivileged=no  # the binary is out of that user's reach
  fi
fi

# answers TEXT...: one answer per line; an empty TEXT is ENTER alone.
answers() { if [[ $# -gt 0 ]]; then printf '%s\n' "$@"; fi; }
enters() { for ((k = 0; k < $1; k++)); do echo; done; }

# The answers for a Kovalt case up to the hard-copy question: the first argument answers the
# drag type, the next ones the questions after it in order, the questions left over get ENTER,
# and HARD answers the hard copy. When the answers run out the program ends with status 0.
kovalt_case() {
  local hard=$1
  shift
  answers "$@"
  enters $((16 - $#))
  answers "$hard"
}

# start NAME: a fresh folder $work/NAME for the run (its working directory) and a new case.
start() {
  name=$1
  dir=$work/$name
  mkdir -p "$dir"
  chmod 755 "$work" "$dir"  # reachable by the unprivileged user too
  case_failed=0
}

# run PROGRAM [PREFIX...]: PROGRAM (behind PREFIX) in $dir on the answers in $work/NAME.in, into
# $work/NAME.out and .err; sets `status`. A hang, a signal or a transcript holding anything but
# printable ASCII and line feeds fails the case.
run() {
  local program=$1
  shift
  status=0
  (cd "$dir" && timeout 10 ${1+"$@"} "$program" <"$work/$name.in" >"$work/$name.out" \
    2>"$work/$name.err") || status=$?
  if [[ $status -eq 124 ]]; then
    fail "still running after 10 s"
  elif [[ $status -ge 128 ]]; then
    fail "killed by signal $((status - 128))"
  fi
  if LC_ALL=C grep -q '[^ -~]' "$work/$name.out"; then
    fail "the transcript holds bytes that are not printable text"
  fi
}

finish() {
  if [[ $case_failed -eq 0 ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
}

# stops CODE [PLACE]: the run ended with exit status CODE, the transcript's last line is the
# report "Error CODE at pgm-ctr: PLACE" (any place when PLACE is not given), and stderr holds
# one line with the same report.
stops() {
  local code=$1 place=${2-} report last
  report="Error $code at pgm-ctr: "
  [[ $status -eq $code ]] || fail "exit status $status, expected $code ($(head -c 200 "$work/$name.err"))"
  last=$(tail -n 1 "$work/$name.out")
  if [[ -n $place ]]; then
    [[ $last == "$report$place" ]] || fail "last line '$last', expected '$report$place'"
  else
    [[ $last == "$report"* ]] || fail "last line '$last', expected '$report...'"
  fi
  [[ $(wc -l <"$work/$name.err") -eq 1 ]] || fail "stderr is not one line: $(cat "$work/$name.err")"
  grep -qF "$report$place" "$work/$name.err" || fail "stderr does not report $report$place"
}

# ends: the run ended normally (the answers ran out or the last question ended it).
ends() {
  [[ $status -eq 0 ]] || fail "exit status $status ($(head -c 200 "$work/$name.err"))"
  [[ ! -s $work/$name.err ]] || fail "stderr: $(head -c 200 "$work/$name.err")"
}

# shows TEXT...: each TEXT is a whole line of the transcript.
shows() {
  local line
  for line in "$@"; do
    grep -qxF -- "$line" "$work/$name.out" || fail "no line '$line' in the transcript"
  done
}

# copied_pairs: the (Mach, CD) lines of the drag table in the hard copy, as "MACH CD".
copied_pairs() {
  [[ -f $dir/PRINTER.TXT ]] || { echo "(no PRINTER.TXT)"; return; }
  tr -d '\r' <"$dir/PRINTER.TXT" | awk '/^MACH NO\./ { on = 1; next } on && $0 == "" { exit } on { print $1, $2 }'
}

# The three-pair table 0, .2 / 1, .4 / 2, .3, each line ended by CR LF (as printf %b escapes),
# and its pairs as the hard copy lists them.
three='0,.2\r\n1,.4\r\n2,.3\r\n'
three_copied=$'0 .2\n1 .4\n2 .3'
# 90 pairs, Mach numbers 0, .1, ... 8.9.
ninety=$(for ((k = 0; k < 90; k++)); do printf '%d.%d,.3\\r\\n' $((k / 10)) $((k % 10)); done)

# --- typed answers -----------------------------------------------------------------------------

# Too large for the variable: 1E400 for Kovalt's doubles (muzzle velocity), 1E39 for the singles
# of atmosphere (standard temperature).
start kovalt_number_too_large
answers '' '' '' '' 1E400 >"$work/$name.in"
run "$kovalt"
stops 6 101
finish

start atmosphere_number_too_large
answers 1E39 >"$work/$name.in"
run "$atmosphere"
stops 6 101
finish

# Text reads as 0: a muzzle velocity of 0 makes the first slope divide by vx (the default 2800
# would have run the case through).
start kovalt_text_for_number
kovalt_case N '' '' '' '' abc >"$work/$name.in"
run "$kovalt"
stops 11 224
finish

start atmosphere_text_for_number
{ answers abc; enters 8; } >"$work/$name.in"
run "$atmosphere"
ends
shows "FROM: STANDARD = 29.528 INCH Hg, 0 DEG F., 0 FEET, 78 % RH"
finish

# Only 255 characters of an answer line are kept. A 1 with 9999 zeros keeps 1 and 254 zeros:
# 1E254, which Kovalt offers back as the next case's print interval; every digit kept would have
# given the saturated 2^127 (about 1.701411834604692E+38).
ones_and_zeros=$(printf '1%09999d' 0)
start kovalt_long_number_line
{
  kovalt_case N '' '' '' '' '' '' '' '' '' '' "$ones_and_zeros"
  answers ''  # RUN ANOTHER CASE: yes
  enters 10
} >"$work/$name.in"
run "$kovalt"
ends
shows "ENTER RANGE PRINT INTERVAL (YARDS): [ 1E+254 ] ? "
finish

# In atmosphere 1E254 is too large for a single (2^127 would have fitted).
start atmosphere_long_number_line
answers "$ones_and_zeros" >"$work/$name.in"
run "$atmosphere"
stops 6 101
finish

# A text answer of 10,000 characters: the echo shows the first 255, then the dialogue goes on.
start kovalt_long_text_line
answers '' '' '' "$(printf 'x%.0s' $(seq 10000))" >"$work/$name.in"
run "$kovalt"
ends
echoed=$(tr -cd x <"$work/$name.out" | wc -c)
[[ $echoed -eq 255 ]] || fail "$echoed characters echoed, expected 255"
grep -q '^ENTER MUZZLE VELOCITY' "$work/$name.out" || fail "the next question is missing"
finish

# Binary bytes are keys: Esc (27) erases the line typed so far, Backspace (8) one character, other
# control and 8-bit bytes stay in the answer and show as "?". A NUL ends the number it follows.
start kovalt_binary_answers
{
  answers '' '' ''
  printf 'JUNK\033AB\bC\001\377\n2900\000\002\n'  # identification, muzzle velocity
  enters 11
} >"$work/$name.in"
run "$kovalt"
ends
shows "PROJECTILE IDENTIFICATION:  AC??"
grep -q '^ 2900\.0  *0\.400 ' "$work/$name.out" ||
  fail "the header does not show muzzle velocity 2900 and the default coefficient"
finish

# --- drag types and drag-table files -----------------------------------------------------------

# drag_case NAME TYPE: a case whose drag type answer is TYPE, with ENTER to everything else and Y
# to the hard copy. The drag files are made in $dir by the caller.
drag_case() {
  start "$1"
  kovalt_case Y "$2" >"$work/$name.in"
}

# Files that load, checked through the pairs the hard copy lists. Bytes after the end-of-file
# mark 26 are never read (the odd number of values there would end inside a pair); a NUL stays in
# its value's text, where the number ends at it; ".." is just a name.
drag_case three_pairs T
printf '%b' "$three" >"$dir/KvT.DAT"
run "$kovalt"
ends
[[ $(copied_pairs) == "$three_copied" ]] || fail "pairs copied: $(copied_pairs)"
finish

drag_case end_of_file_mark T
printf '%b\032 5,6,7\r\n' "$three" >"$dir/KvT.DAT"
run "$kovalt"
ends
[[ $(copied_pairs) == "$three_copied" ]] || fail "pairs copied: $(copied_pairs)"
finish

drag_case nul_in_file T
printf '0,.2\000\r\n1\000,.4\r\n2,.3\000\000\r\n' >"$dir/KvT.DAT"
run "$kovalt"
ends
[[ $(copied_pairs) == "$three_copied" ]] || fail "pairs copied: $(copied_pairs)"
finish

drag_case dot_dot_type ..
printf '%b' "$three" >"$dir/Kv...DAT"
run "$kovalt"
ends
[[ $(copied_pairs) == "$three_copied" ]] || fail "pairs copied: $(copied_pairs)"
grep -q '^DRAG FUNCTION:  \.\.' "$dir/PRINTER.TXT" || fail "the hard copy does not name type .."
finish

# 90 pairs fill the table.
drag_case ninety_pairs N
printf '%b' "$ninety" >"$dir/KvN.DAT"
run "$kovalt"
ends
pairs=$(copied_pairs)
[[ $(wc -l <<<"$pairs") -eq 90 && $(tail -n 1 <<<"$pairs") == "8.9 .3" ]] ||
  fail "$(wc -l <<<"$pairs") pairs copied, the last '$(tail -n 1 <<<"$pairs")'"
finish

# Files that stop the program while it loads them, or when the first trial run looks a CD up.
# A load error gets only the drag type as its answer, so a file that loaded by mistake would end
# with the answers instead; a lookup error gets the whole case.
#   name           bytes of KvT.DAT (printf %b)          error  place  answers
drag_stops=(
  "91_pairs        ${ninety}9.0,.3\r\n                 9      213    type"
  "half_pair       0,.2\r\n1,.4\r\n2                     62     212    type"
  "empty_line      ${three}\r\n                         62     212    type"
  "lone_value      ${three}3\r\n                        62     212    type"
  "comma_line_end  0,.2\r\n1,.4\r\n2,.3,\r\n            62     212    type"
  "mark_in_pair    0,.2\r\n1\032,.4\r\n                 62     212    type"
  "value_too_large 0,.2\r\n1E400,.4\r\n2,.3\r\n          6      214    type"
  "one_pair        0,.2\r\n                             9      215    case"
  "mark_only       \032                                 9      215    case"
  "equal_mach      0,.2\r\n0,.4\r\n                     11     216    case"
)
for row in "${drag_stops[@]}"; do
  read -r label bytes code place given <<<"$row"
  drag_case "drag_$label" T
  [[ $given == case ]] || answers T >"$work/$name.in"
  printf '%b' "$bytes" >"$dir/KvT.DAT"
  run "$kovalt"
  stops "$code" "$place"
  finish
done

# Drag files that cannot be opened: error 53 at the opening. The answer of the missing one has no
# line end: the last line still counts.
start missing_file
printf 'NOPE' >"$work/$name.in"
run "$kovalt"
stops 53 210
finish

start directory_as_file
mkdir "$dir/KvD.DAT"
answers D >"$work/$name.in"
run "$kovalt"
stops 53 210
finish

# A folder or a dangling link named like a shipped table in the working directory is passed
# over: the search goes on, and the run, its hard copy included, is that of an empty folder.
start shipped_g1
kovalt_case Y G1 >"$work/$name.in"
run "$kovalt"
ends
[[ $(copied_pairs | wc -l) -eq 79 ]] || fail "$(copied_pairs | wc -l) pairs copied, G1 has 79"
shipped_run=$name
finish
for blocker in folder dangling_link; do
  start "g1_beside_$blocker"
  if [[ $blocker == folder ]]; then mkdir "$dir/KvG1.DAT"; else ln -s nowhere "$dir/KvG1.DAT"; fi
  kovalt_case Y G1 >"$work/$name.in"
  run "$kovalt"
  ends
  cmp -s "$work/$name.out" "$work/$shipped_run.out" ||
    fail "the transcript differs from the run in an empty folder"
  cmp -s "$dir/PRINTER.TXT" "$work/$shipped_run/PRINTER.TXT" ||
    fail "the hard copy differs from the run in an empty folder"
  finish
done

# Only a regular file is a drag table: a FIFO without a writer would block the opening, and a
# device that never runs dry would be read until memory runs out.
start fifo_as_file
mkfifo "$dir/KvF.DAT"
answers F >"$work/$name.in"
run "$kovalt"
stops 53 210
finish

start device_as_file
ln -s /dev/zero "$dir/KvZ.DAT"
answers Z >"$work/$name.in"
run "$kovalt"
stops 53 210
finish

# A "/" or a NUL in the type names no file, even when the path it spells exists.
start slash_in_type
mkdir "$dir/Kvsub"
printf '%b' "$three" >"$dir/Kvsub/x.DAT"
answers sub/x >"$work/$name.in"
run "$kovalt"
stops 53 210
finish

start nul_in_type
printf '%b' "$three" >"$dir/KvG.DAT"
printf 'G\0001\n' >"$work/$name.in"
run "$kovalt"
stops 53 210
finish

if [[ $unprivileged == yes ]]; then
  start unreadable_file
  printf '%b' "$three" >"$dir/KvP.DAT"
  chmod 000 "$dir/KvP.DAT"
  answers P >"$work/$name.in"
  run "$kovalt" ${as_user[@]+"${as_user[@]}"}
  stops 53 210
  finish
else
  skip "unreadable drag file: running as root and no unprivileged user is available"
fi

# A file that opens but cannot be read: address 0 of the process's own memory is not mapped.
if [[ -r /proc/self/mem ]]; then
  start read_error
  ln -s /proc/self/mem "$dir/KvM.DAT"
  answers M >"$work/$name.in"
  run "$kovalt"
  stops 57 211
  finish
else
  skip "drag file read error: no /proc/self/mem"
fi

# --- the integrator ----------------------------------------------------------------------------

# A zero muzzle velocity divides the first slope by vx 0; a zero ballistic coefficient divides
# the drag factor. Both stop the first trial run (the default RMATCH is 200).
start zero_muzzle_velocity
kovalt_case N '' '' '' '' 0 >"$work/$name.in"
run "$kovalt"
stops 11 224
finish

start zero_ballistic_coefficient
kovalt_case N '' '' '' '' '' 0 >"$work/$name.in"
run "$kovalt"
stops 11 222
finish

# Two trials with the same end height: the doubles near 1E18 are 128 apart, so the second
# trial's elevation 1E18 + 2 rounds back to 1E18 and repeats the first trial exactly. Density
# ratio 0 keeps the steep shot free of drag, so both runs end normally at RMATCH 100.
start same_trial_heights
kovalt_case N '' '' '' '' '' '' '' 1E18 0 '' '' '' '' '' 100 0 >"$work/$name.in"
run "$kovalt"
stops 11 228
finish

# A very long run: 1,000,000 yards in steps of one yard, a row every 10,000 (101 rows, within the
# line check). Without drag (density ratio 0) every step is computed and the last row follows
# the parabola: height (-0.125 - 32.17405 * 3000000^2 / (2 * 2800^2)) * 12 = -221606978.5 in,
# time 3000000 / 2800 = 1071.429 s, VY -32.17405 * 1071.429 = -34472.2 ft/s.
start long_run
kovalt_case N '' '' '' '' '' '' '' '' 0 '' 10000 1000000 '' '' 0 >"$work/$name.in"
begin=$(date +%s%N)
run "$kovalt"
elapsed_ms=$((($(date +%s%N) - begin) / 1000000))
ends
grep -q '^%1000000 %-221606978\.5  *0\.0  *[0-9.]*  *%1071\.429  *2800\.0  *%-34472\.2' \
  "$work/$name.out" || fail "no row for range 1000000 as expected"
[[ $elapsed_ms -lt 5000 ]] || fail "took $elapsed_ms ms"
echo "long run without drag: $elapsed_ms ms"
finish

# The same with drag: the bullet slows and falls ever steeper into ever denser air until its
# state overflows, which must be reported as such, quickly.
start long_run_with_drag
kovalt_case N '' '' '' '' '' '' '' '' '' '' 10000 1000000 '' '' 0 >"$work/$name.in"
begin=$(date +%s%N)
run "$kovalt"
elapsed_ms=$((($(date +%s%N) - begin) / 1000000))
stops 6
[[ $elapsed_ms -lt 5000 ]] || fail "took $elapsed_ms ms"
echo "long run with drag, to its overflow: $elapsed_ms ms"
finish

# --- the printer spool -------------------------------------------------------------------------

start spool_is_directory
mkdir "$dir/PRINTER.TXT"
kovalt_case Y >"$work/$name.in"
run "$kovalt"
stops 57 110
finish

start spool_disk_full
ln -s /dev/full "$dir/PRINTER.TXT"
kovalt_case Y >"$work/$name.in"
run "$kovalt"
stops 27 111
finish

if [[ $unprivileged == yes ]]; then
  start spool_read_only_folder
  kovalt_case Y >"$work/$name.in"
  chmod 555 "$dir"
  run "$kovalt" ${as_user[@]+"${as_user[@]}"}
  stops 57 110
  [[ ! -e $dir/PRINTER.TXT ]] || fail "PRINTER.TXT was created"
  finish
else
  skip "read-only spool folder: running as root and no unprivileged user is available"
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
