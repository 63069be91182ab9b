#!/usr/bin/env bash
# Both programs in a real terminal emulator (tmux, 80x25): the screens, the colours and the key
# line, line editing, discarded type-ahead, the error screen, and the terminal state after every
# kind of exit.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"
KOVALT=$kovalt
ATMOSPHERE=$atmosphere
# shellcheck source=tmux_lib.sh
source "$here/tmux_lib.sh"
command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }

trap 'tmux_stop; rm -rf "$work" 2>/dev/null || true' EXIT
tmux_start "$work"

# Runs a program line in the shell with the terminal state saved before it. (The status is read
# by a separate command line: the shell abandons the rest of a list when a job dies of SIGINT.)
run_checked() {
  tmux_run "clear; stty -g > before"
  tmux_run "$1"
}
# Sends a signal to the program running in the pane's shell, and to nothing else (other tests
# may be running the same binaries at the same time).
signal_program() {
  local shell_pid
  shell_pid="$(kv_tmux display-message -p -t "$KV_TMUX_SESSION" '#{pane_pid}')"
  pkill "-$1" -P "$shell_pid"
}
# Answers each question matching one of the patterns, in order, with ENTER.
enter_through() {
  local pattern
  for pattern in "$@"; do
    tmux_wait_for "$pattern"
    tmux_keys Enter
  done
}
# After the standard temperature: ENTER up to "DO AGAIN", which is left open.
atmosphere_rest_defaults() {
  enter_through 'ENTER STANDARD PRESSURE' 'ENTER STANDARD HUMIDITY' 'ENTER ALTITUDE' \
    'ENTER TEMPERATURE \(DEG F\) \[' 'CORRECTED TO SEA LEVEL' '^ABSOLUTE PRESSURE' 'ENTER HUMIDITY'
  tmux_wait_for 'DO AGAIN \(y/N\)\?$'
}
expect_same_state() {
  tmux_wait_for 'READY\$$'
  tmux_run 's=$?; stty -g > after; echo "STATUS=$s"'  # the state is saved before the line shows
  tmux_wait_for "^STATUS=$1$"
  cmp -s "$work/before" "$work/after" || fail "$2: the terminal state changed ($(cat "$work/before") -> $(cat "$work/after"))"
}

# --- atmosphere: the first screen, line editing, a normal end ---------------------------------
run_checked "$ATMOSPHERE"
tmux_wait_row 10 '^ENTER STANDARD TEMPERATURE \(DEG F\) \[ 59 \] \?$'
[ "$(tmux_row 2)" = "  ATMOSPHERE v1.02" ] || fail "atmosphere row 2: $(tmux_row 2)"
[ "$(tmux_row 4)" = "FROM: STANDARD CONDITIONS" ] || fail "atmosphere row 4"
[ "$(tmux_row 8)" = "  INGALLS STANDARD   = 30.000 INCH Hg, 60 DEG F., 67 % HUMIDITY" ] || fail "row 8"

# Backspace and Left arrow erase one character each; Esc erases the line but not the prompt.
tmux_type "12345"
tmux_keys BSpace Left
tmux_wait_row 10 '\? 123$'
tmux_keys Escape
tmux_wait_row 10 '\[ 59 \] \?$'
# The 255-character limit: the answer starts at column 45 (36 characters on row 10), so 255
# characters end on row 13, column 59.
tmux_type "$(printf 'x%.0s' $(seq 1 300))"
tmux_wait_row 13 '^x{59}$'
[ "$(tmux_row 11)" = "$(printf 'x%.0s' $(seq 1 80))" ] || fail "echo does not wrap at column 80"
# Erasing back across a row boundary: 60 Backspaces leave row 13 empty and row 12 one short.
for _ in $(seq 1 60); do tmux_keys BSpace; done
tmux_wait_row 12 '^x{79}$'
[ -z "$(tmux_row 13)" ] || fail "row 13 not erased: $(tmux_row 13)"
tmux_keys Escape
tmux_wait_row 10 '\[ 59 \] \?$'
[ -z "$(tmux_row 11)" ] || fail "Esc left text on row 11"
tmux_keys Enter
atmosphere_rest_defaults
tmux_screen | grep -q '  AIR DENSITY RATIO = 1.00000' || fail "atmosphere ratio"
tmux_keys Enter
expect_same_state 0 "atmosphere normal end"

# --- Kovalt: colours, key line, the first screen ---------------------------------------------
run_checked "$KOVALT"
tmux_wait_row 8 '^ENTER DRAG TYPE \[ G1 \] \?$'
[ "$(tmux_row 2)" = "  Kovalt v4.1" ] || fail "banner row 2"
[ "$(tmux_row 3)" = "  1 June 2004" ] || fail "banner row 3"
[ "$(tmux_row 5)" = "  (Press ENTER to accept defaults in brackets)" ] || fail "banner row 5"
[ "$(tmux_row 7)" = "  (G1, G2, G5, G6, G7, G8, GI, GS, GL, RA4)" ] || fail "drag list"
keyline="$(tmux_row 25)"
expected_keys="1       2       3       4       5       6       7       8       9       0"
[ "${keyline%"${keyline##*[! ]}"}" = "$expected_keys" ] || fail "key line: '$keyline'"
colors="$(tmux_screen_colors)"
# Light grey on blue for the text (tmux names the attributes where they start: row 1), reverse
# video on row 25, and no other colour in the text area.
echo "$colors" | sed -n 1p | grep -q $'\e\\[[0-9;]*44m' || fail "no blue background"
echo "$colors" | sed -n 1p | grep -q $'\e\\[[0-9;]*37m' || fail "no light grey text"
if echo "$colors" | sed -n 2,24p | grep -q $'\e\\['; then fail "colour changes in the text area"; fi
echo "$colors" | sed -n 25p | grep -q $'\e\\[[0-9;]*7m' || fail "key line not reversed"

# A whole default case: ENTER everywhere. Keys typed while the table prints are discarded.
tmux_keys Enter
enter_through 'YARDS OR METERS' 'STANDARD METRO OR ICAO' 'PROJECTILE IDENTIFICATION' \
  'MUZZLE VELOCITY' 'BALLISTIC COEFFICIENT' 'SIGHT LINE' 'GUN ELEVATION' 'RATIO OF AIR DENSITY' \
  'AIR TEMPERATURE' 'PRINT INTERVAL' 'TERMINATE TRAJECTORY' 'RANGE WIND' 'CROSS WIND' \
  'MATCH RANGE, RMATCH' 'MATCH HEIGHT, HMATCH'
tmux_wait_row 20 '^     0      -1\.5 '
[ "$(tmux_row 3)" = "ARMY STANDARD METRO" ] || fail "header row 3: $(tmux_row 3)"
[ "$(tmux_row 17)" = " RANGE    HEIGHT       DEFL.     VEL     TIME      VX       VY      VZ" ] || fail "column heads: $(tmux_row 17)"
tmux_type "999"
tmux_keys Enter
tmux_wait_for 'ENTER Y FOR YES, N FOR NO: \[ N \] \?$'
[ "$(tmux_row 25 | cut -c1-9)" = "1       2" ] || fail "key line gone after the table"
tmux_screen | grep -q '^   500 ' || fail "no row at 500"
plain_screen="$(tmux_screen)"  # the resize case must end on this same screen
tmux_keys Enter
tmux_wait_for 'RUN ANOTHER CASE\? \(ENTER Y FOR YES, N FOR NO:\) \[ Y \] \?$'
tmux_type "N"
tmux_keys Enter
expect_same_state 0 "Kovalt normal end"
if tmux_screen | grep -q '^1       2       3'; then fail "key line not cleared"; fi

# --- the error report ----------------------------------------------------------------------
run_checked "$KOVALT"
tmux_wait_row 8 'ENTER DRAG TYPE'
tmux_type "NOPE"
tmux_keys Enter
expect_same_state 53 "Kovalt error"
tmux_screen | grep -q '^Error 53 at pgm-ctr: 210$' || fail "error report"

# --- Ctrl-C ----------------------------------------------------------------------------------
run_checked "$KOVALT"
tmux_wait_row 8 'ENTER DRAG TYPE'
tmux_keys C-c
expect_same_state 130 "Ctrl-C"

# --- SIGTERM from outside ------------------------------------------------------------------
run_checked "$ATMOSPHERE"
tmux_wait_row 10 'ENTER STANDARD TEMPERATURE'
signal_program TERM
expect_same_state 143 "SIGTERM"

# --- SIGHUP (the terminal's line hung up) ----------------------------------------------------
run_checked "$KOVALT"
tmux_wait_row 8 'ENTER DRAG TYPE'
signal_program HUP
expect_same_state 129 "SIGHUP"

# --- the end of the input (answers from a file, screen on the terminal) ----------------------
printf '\n\n\n' > "$work/answers"
run_checked "$ATMOSPHERE < answers"
expect_same_state 0 "end of input"

# --- Ctrl-Z and fg: suspended, the terminal is as before; resumed, raw mode again ------------
# (Run alone: a stopped job would let the shell go on with the rest of a command list.)
tmux_run "clear; stty -g > before"
tmux_run "$ATMOSPHERE"
tmux_wait_row 10 'ENTER STANDARD TEMPERATURE'
tmux_keys C-z
tmux_wait_for 'READY\$$'
tmux_run "stty -g > during; echo SUSPENDED"
tmux_wait_for '^SUSPENDED$'
cmp -s "$work/before" "$work/during" || fail "terminal not restored while suspended"
tmux_run "fg"
tmux_wait_row 10 'ENTER STANDARD TEMPERATURE \(DEG F\) \[ 59 \] \?$'
tmux_type "7"  # echoed once, by the program: raw mode and no terminal echo
tmux_wait_row 10 '\[ 59 \] \? 7$'
tmux_keys Escape Enter
atmosphere_rest_defaults
tmux_keys Enter
tmux_wait_for 'READY\$$'
tmux_run "stty -g > after; echo RESUMED"
tmux_wait_for '^RESUMED$'
cmp -s "$work/before" "$work/after" || fail "terminal state changed after Ctrl-Z and fg"

# --- faults, each ending with the terminal as it was ------------------------------------------

# The answers of the default case up to the hard-copy question, which is left open.
kovalt_to_hard_copy() {
  tmux_wait_row 8 'ENTER DRAG TYPE'
  tmux_keys Enter
  enter_through 'YARDS OR METERS' 'STANDARD METRO OR ICAO' 'PROJECTILE IDENTIFICATION' \
    'MUZZLE VELOCITY' 'BALLISTIC COEFFICIENT' 'SIGHT LINE' 'GUN ELEVATION' 'RATIO OF AIR DENSITY' \
    'AIR TEMPERATURE' 'PRINT INTERVAL' 'TERMINATE TRAJECTORY' 'RANGE WIND' 'CROSS WIND' \
    'MATCH RANGE, RMATCH' 'MATCH HEIGHT, HMATCH'
}

# Ctrl-D on a typed answer does nothing, Ctrl-U erases it, Ctrl-D on the empty answer ends.
keys_ctrl_u_and_ctrl_d() {
  run_checked "$ATMOSPHERE"
  tmux_wait_row 10 'ENTER STANDARD TEMPERATURE \(DEG F\) \[ 59 \] \?$'
  tmux_type "12"
  tmux_keys C-d
  tmux_type "3"
  tmux_wait_row 10 '\[ 59 \] \? 123$'
  tmux_keys C-u
  tmux_wait_row 10 '\[ 59 \] \?$'
  tmux_keys C-d
  expect_same_state 0 "Ctrl-D"
}

# A hard copy past the file-size limit: error 27, the spool back to its 2000 bytes.
file_size_limit() {
  head -c 2000 /dev/zero | tr '\0' E >"$work/PRINTER.TXT"
  run_checked "(ulimit -f 3; exec $KOVALT)"
  kovalt_to_hard_copy
  tmux_wait_for 'ENTER Y FOR YES, N FOR NO: \[ N \] \?$'
  tmux_type Y
  tmux_keys Enter
  expect_same_state 27 "ulimit -f"
  tmux_screen | grep -q '^Error 27 at pgm-ctr: 111$' || fail "ulimit -f: no error report"
  [ "$(wc -c <"$work/PRINTER.TXT")" -eq 2000 ] || fail "ulimit -f: spool not put back"
  rm -f "$work/PRINTER.TXT"
}

# The screen output goes to a pipe that nobody reads, the keys come from the terminal: the end
# is SIGPIPE, after the terminal is handed back. The pipe's reader is closed before the program
# starts (with "| true" a slow "true" lets the first screen into the pipe, and the program then
# waits for a key).
screen_pipe_closed() {
  local closed_pipe='import os, signal, sys; signal.signal(signal.SIGPIPE, signal.SIG_DFL); '
  closed_pipe+='r, w = os.pipe(); os.close(r); os.dup2(w, 1); os.execv(sys.argv[1], sys.argv[1:])'
  run_checked "python3 -c '$closed_pipe' $KOVALT"
  expect_same_state 141 "closed screen pipe"
}

# A control byte typed into a file name reaches the stderr line escaped.
control_byte_in_answer() {
  run_checked "$KOVALT"
  tmux_wait_row 8 'ENTER DRAG TYPE'
  tmux_type "A"
  tmux_keys C-n
  tmux_type "B"
  tmux_keys Enter
  expect_same_state 53 "control byte in an answer"
  tmux_screen | grep -qF 'KvA\x0eB.DAT' || fail "the stderr line does not escape byte 016"
}

# A resize in the middle of the table (80x25 to 80x26 and back): the screen ends as in a run
# without it.
resize_mid_table() {
  run_checked "$KOVALT"
  kovalt_to_hard_copy
  tmux_wait_for '^    50 '
  kv_tmux resize-window -t "$KV_TMUX_SESSION" -x 80 -y 26
  tmux_wait_for '^   150 '
  kv_tmux resize-window -t "$KV_TMUX_SESSION" -x 80 -y 25
  tmux_wait_for 'ENTER Y FOR YES, N FOR NO: \[ N \] \?$'
  [ "$(tmux_screen)" = "$plain_screen" ] ||
    fail "after the resize the screen differs: $(diff <(echo "$plain_screen") <(tmux_screen))"
  tmux_keys C-c
  expect_same_state 130 "resize mid-table"
}

# In a 70x20 pane only the message; at 80x25 the dialogue as in a pane of that size. Ctrl-C
# ends the wait.
small_pane() {
  kv_tmux resize-window -t "$KV_TMUX_SESSION" -x 70 -y 20
  run_checked "$KOVALT"
  tmux_wait_for '^This terminal is 70x20\.$'
  tmux_screen | grep -q '^This program needs a terminal of 80x25\.$' || fail "no size needed"
  if tmux_screen | grep -q 'DRAG'; then fail "dialogue text on a 70x20 pane"; fi
  tmux_keys C-c
  expect_same_state 130 "Ctrl-C in a 70x20 pane"
  run_checked "$KOVALT"
  tmux_wait_for '^This terminal is 70x20\.$'
  kv_tmux resize-window -t "$KV_TMUX_SESSION" -x 80 -y 25
  tmux_wait_row 8 '^ENTER DRAG TYPE \[ G1 \] \?$'
  [ "$(tmux_row 7)" = "  (G1, G2, G5, G6, G7, G8, GI, GS, GL, RA4)" ] || fail "70x20 then 80x25: row 7"
  [ "$(tmux_row 25 | cut -c1-9)" = "1       2" ] || fail "70x20 then 80x25: no key line"
  tmux_keys C-c
  expect_same_state 130 "70x20 then 80x25"
  # The same with the answers from a file: the run waits at its first output, then goes on.
  { printf '\n%.0s' {1..17}; echo N; } >"$work/defaults"
  kv_tmux resize-window -t "$KV_TMUX_SESSION" -x 70 -y 20
  run_checked "$KOVALT < defaults"
  tmux_wait_for '^This terminal is 70x20\.$'
  kv_tmux resize-window -t "$KV_TMUX_SESSION" -x 80 -y 25
  expect_same_state 0 "70x20 then 80x25, answers from a file"
  tmux_screen | grep -q '^   500 ' || fail "answers from a file after 70x20: no row at 500"
}

# Ctrl-Z in an orphaned process group, as the first process of a tmux pane is: the kernel
# discards the stop; the answer goes on, keys echoed once, and the terminal ends as it was.
ctrl_z_first_process() {
  local session_was=$KV_TMUX_SESSION
  kv_tmux new-session -d -x 80 -y 25 -s first -c "$work" "exec $KOVALT"
  KV_TMUX_SESSION=first
  tmux_wait_row 8 'ENTER DRAG TYPE \[ G1 \] \?$'
  tmux_type "G"
  tmux_keys C-z
  tmux_type "7"
  tmux_wait_row 8 '\[ G1 \] \? G7$'
  tmux_keys Enter
  tmux_wait_for 'RANGE IN YARDS OR METERS'
  tmux_keys C-c
  kv_tmux kill-session -t first
  # The same in a pane whose shell runs the program without job control, to compare the states.
  kv_tmux new-session -d -x 80 -y 25 -s first -c "$work" \
    "sh -c 'stty -g > before; $KOVALT; echo STATUS=\$?; stty -g > after; echo DONE; sleep 60'"
  tmux_wait_row 8 'ENTER DRAG TYPE \[ G1 \] \?$'
  tmux_keys C-z
  tmux_type "G7"
  tmux_wait_row 8 '\[ G1 \] \? G7$'
  tmux_keys Escape
  tmux_type "NOPE"
  tmux_keys Enter
  tmux_wait_for '^DONE$'
  tmux_screen | grep -q '^STATUS=53$' || fail "Ctrl-Z without job control: status"
  cmp -s "$work/before" "$work/after" || fail "Ctrl-Z without job control: the terminal state changed"
  kv_tmux kill-session -t first
  KV_TMUX_SESSION=$session_was
}

for fault in keys_ctrl_u_and_ctrl_d file_size_limit screen_pipe_closed control_byte_in_answer \
  resize_mid_table small_pane ctrl_z_first_process; do
  "$fault"
done

echo "terminal tests passed"
