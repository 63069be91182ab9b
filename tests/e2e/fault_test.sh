#!/usr/bin/env bash
# Both programs under a hostile machine, from files of answers: runs at the same time printing
# into one spool, a file-size limit, a printer FIFO whose reader goes away, closed standard
# descriptors, control bytes from outside reaching the stderr line, and the transcript's last
# line end. One row of the table per fault; each names its setup, its run and what must hold.
#
# usage: fault_test.sh KOVALT ATMOSPHERE
set -uo pipefail

source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"

passed=0
failed=0

enters() { for ((k = 0; k < $1; k++)); do echo; done; }
# The default case with a hard copy, then no second case.
{ enters 16; echo Y; echo N; } >"$work/hard_copy.in"
# A case whose copy fails inside: an elevation too large for the copy's thousandths (240).
{ enters 7; echo 1E306; enters 6; echo 0; echo 0; echo Y; echo N; } >"$work/copy_error.in"
# A longer copy (about 10 kB): a row every yard to 1000 yards, the row store's limit.
{ enters 10; printf '1\n1000\nN\n'; enters 4; echo Y; echo N; } >"$work/long_copy.in"
# The drag type X, ESC (the erase key: X goes), then A, SO, 0xFF, B: no such file.
printf 'X\033A\016\377B\n' >"$work/control_bytes.in"
# Answers that run out inside a question.
printf '\n\nM' >"$work/cut_short.in"

# The copy a lone run makes, and the copy of the longer case.
mkdir "$work/lone" "$work/lone_long"
(cd "$work/lone" && "$kovalt" <"$work/hard_copy.in" >/dev/null)
(cd "$work/lone_long" && "$kovalt" <"$work/long_copy.in" >/dev/null)
lone=$work/lone/PRINTER.TXT
lone_long=$work/lone_long/PRINTER.TXT
[[ -s $lone && -s $lone_long ]] || { echo "FAIL: a lone run printed no copy"; exit 1; }

# --- what the cases check ----------------------------------------------------------------------

# status CODE: the run ended with exit status CODE, not by a signal.
status_is() { [[ $status -eq $1 ]] || fail "exit status $status, expected $1 ($(head -c 300 "$dir/err"))"; }
# reports CODE PLACE: status CODE, the transcript ends with the report and its line end, and
# stderr is one line with the same report.
reports() {
  status_is "$1"
  [[ $(tail -c 1 "$dir/out" | od -An -c | tr -d ' ') == '\n' ]] || fail "the transcript has no final line end"
  [[ $(tail -n 1 "$dir/out") == "Error $1 at pgm-ctr: $2" ]] || fail "last line '$(tail -n 1 "$dir/out")'"
  [[ $(wc -l <"$dir/err") -eq 1 ]] || fail "stderr is not one line: $(cat "$dir/err")"
  grep -q "^Kovalt: Error $1 at pgm-ctr: $2: " "$dir/err" || fail "stderr: $(cat "$dir/err")"
}
# spool_is FILE...: PRINTER.TXT holds exactly the files given, one after the other.
spool_is() {
  cat "$@" >"$dir/want"
  cmp -s "$dir/want" "$dir/PRINTER.TXT" || fail "PRINTER.TXT ($(wc -c <"$dir/PRINTER.TXT") bytes) is not the expected $(wc -c <"$dir/want") bytes"
}
# err_plain: the stderr line holds only printable ASCII.
err_plain() { ! LC_ALL=C grep -q '[^ -~]' "$dir/err" || fail "raw bytes on stderr: $(od -c "$dir/err" | head -3)"; }

# --- the runs ----------------------------------------------------------------------------------

# concurrent N: N runs at once, each printing a hard copy after earlier content.
concurrent() {
  printf 'EARLIER\r\n' >"$dir/PRINTER.TXT"
  local pids=() k
  for ((k = 0; k < $1; k++)); do
    (cd "$dir" && exec "$kovalt" <"$work/hard_copy.in" >/dev/null 2>>"$dir/err") &
    pids+=($!)
  done
  status=0
  for k in "${pids[@]}"; do wait "$k" || status=$?; done
  printf 'EARLIER\r\n' >"$dir/earlier"
  local copies=()
  for ((k = 0; k < $1; k++)); do copies+=("$lone"); done
  spool_is "$dir/earlier" "${copies[@]}"
  status_is 0
}

# run ANSWERS [REDIRECTIONS...]: Kovalt in $dir on $work/ANSWERS.in into out and err, 10 s at most.
run() {
  local answers=$work/$1.in
  shift
  status=0
  (cd "$dir" && eval 'exec timeout 10 "$kovalt" <"$answers" >out 2>err' "$@") || status=$?
}

# A FIFO reader that is there before the copy, on a one-page pipe, reads 100 bytes and leaves.
leaving_reader() {
  python3 - "$dir/PRINTER.TXT" "$dir/reader_ready" <<'PY' &
import fcntl, os, select, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NONBLOCK)
fcntl.fcntl(fd, 1031, 4096)  # F_SETPIPE_SZ: a copy of 10 kB does not fit
open(sys.argv[2], 'w').close()
select.select([fd], [], [], 20)
os.read(fd, 100)
os.close(fd)
PY
  reader=$!
  local deadline=$((SECONDS + 10))
  until [[ -e $dir/reader_ready ]] || ((SECONDS > deadline)); do sleep 0.01; done
}

#  name                  what is done and checked
cases=(
  "two_at_once           concurrent 2"
  "twenty_at_once        concurrent 20"
  "file_size_limit       fsize_limit"
  "fifo_reader_leaves    fifo_leaves"
  "stderr_closed         stderr_closed"
  "stdout_closed         stdout_closed"
  "control_bytes         control_bytes"
  "control_argument      control_argument"
  "answers_cut_short     cut_short"
  "huge_drag_file        huge_drag_file"
  "tables_from_env       tables_from_env"
  "table_nowhere         table_nowhere"
  "sigterm_at_a_prompt   signal_at_prompt TERM 143"
  "sighup_at_a_prompt    signal_at_prompt HUP 129"
)

# Under ulimit -f the copy would pass the limit: error 27, the spool back to its 2000 bytes.
fsize_limit() {
  head -c 2000 /dev/zero | tr '\0' E >"$dir/PRINTER.TXT"
  cp "$dir/PRINTER.TXT" "$dir/before"
  status=0
  (cd "$dir" && ulimit -f 3 && exec timeout 10 "$kovalt" <"$work/hard_copy.in" >out 2>err) || status=$?
  reports 27 111
  spool_is "$dir/before"
}

fifo_leaves() {
  mkfifo "$dir/PRINTER.TXT"
  leaving_reader
  run long_copy
  wait "$reader"
  reports 57 111
}

# With stderr closed the spool must not get fd 2: the report line goes nowhere, and the copy
# that failed inside leaves nothing.
stderr_closed() {
  run copy_error '2>&-'
  status_is 6
  [[ $(tail -n 1 "$dir/out") == "Error 6 at pgm-ctr: 240" ]] || fail "last line '$(tail -n 1 "$dir/out")'"
  [[ ! -s $dir/PRINTER.TXT ]] || fail "PRINTER.TXT holds: $(head -c 200 "$dir/PRINTER.TXT")"
}

# With stdout closed the transcript must not go into the spool.
stdout_closed() {
  run hard_copy '>&-'
  status_is 0
  spool_is "$lone"
}

control_bytes() {
  run control_bytes
  reports 53 210
  err_plain
  grep -qF 'KvA\x0e\xffB.DAT' "$dir/err" || fail "stderr does not escape the name: $(cat "$dir/err")"
}

control_argument() {
  status=0
  "$kovalt" $'\e[31mX\\' >"$dir/out" 2>"$dir/err" || status=$?
  status_is 2
  err_plain
  grep -qF "unknown argument '\\x1b[31mX\\\\'" "$dir/err" || fail "stderr: $(cat "$dir/err")"
}

# The answers end with a last line without its line end (M, for the third question): the
# next question is the transcript's last row, and it ends with a line end too.
cut_short() {
  run cut_short
  status_is 0
  [[ $(tail -n 1 "$dir/out") == 'ENTER PROJECTILE IDENTIFICATION: [ NONE ] ? ' ]] ||
    fail "last line '$(tail -n 1 "$dir/out")'"
  [[ $(tail -c 1 "$dir/out" | od -An -c | tr -d ' ') == '\n' ]] || fail "no final line end"
}

# A 2 GB drag file (sparse: all NUL bytes) under a 300 MB address-space limit: read as a
# stream, it stops at the 91st value pair with error 9 instead of running out of memory. (A
# sanitizer build cannot start under such a limit at all; it runs without one.)
huge_drag_file() {
  truncate -s 2G "$dir/KvSP.DAT"
  { echo SP; enters 18; } >"$dir/sp.in"
  local limit="ulimit -v 300000"
  { (eval "$limit" && exec "$kovalt" --version) &>/dev/null; } 2>/dev/null || limit=:
  status=0
  (cd "$dir" && eval "$limit" && exec timeout 10 "$kovalt" <sp.in >out 2>err) || status=$?
  reports 9 213
}

# A table found in a folder of KOVALT_TABLES, between the working directory and the shipped
# ones: the type X7 exists nowhere else.
tables_from_env() {
  mkdir "$dir/tables"
  printf '0,0.2\r\n5,0.2\r\n' >"$dir/tables/KvX7.DAT"
  { echo X7; enters 16; echo N; echo N; } >"$dir/x7.in"
  status=0
  (cd "$dir" && KOVALT_TABLES="$dir/none:$dir/tables" exec timeout 10 "$kovalt" <x7.in >out 2>err) ||
    status=$?
  status_is 0
  grep -qx 'DRAG FUNCTION:  X7' "$dir/out" || fail "no table of type X7 shown"
}

# A type found nowhere: error 53, the stderr line naming the file and every folder searched.
table_nowhere() {
  { echo Q9; enters 17; } >"$dir/q9.in"
  status=0
  (cd "$dir" && KOVALT_TABLES="$dir/a:$dir/b" exec timeout 10 "$kovalt" <q9.in >out 2>err) || status=$?
  reports 53 210
  grep -qF "\"KvQ9.DAT\": file not found in the working directory, \"$dir/a\", \"$dir/b\", \"" \
    "$dir/err" || fail "stderr does not name every folder: $(cat "$dir/err")"
}

# signal_at_prompt NAME STATUS: the signal while the program waits for its first answer, the
# transcript in a file: it ends by that signal, and the transcript ends with the open prompt
# row and its line end.
signal_at_prompt() {
  mkfifo "$dir/answers"
  sleep 20 >"$dir/answers" &
  local writer=$! program
  (cd "$dir" && exec "$kovalt" <answers >out 2>err) &
  program=$!
  local deadline=$((SECONDS + 10))
  until grep -q 'RA4)' "$dir/out" 2>/dev/null || ((SECONDS > deadline)); do sleep 0.02; done
  kill -"$1" "$program"
  status=0
  { wait "$program"; } 2>/dev/null || status=$?
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  status_is "$2"
  [[ $(tail -n 1 "$dir/out") == 'ENTER DRAG TYPE [ G1 ] ? ' ]] || fail "last line '$(tail -n 1 "$dir/out")'"
  [[ $(tail -c 1 "$dir/out" | od -An -c | tr -d ' ') == '\n' ]] || fail "no final line end"
}

for row in "${cases[@]}"; do
  read -r name action arguments <<<"$row"
  dir=$work/$name
  mkdir "$dir"
  : >"$dir/err"
  case_failed=0
  # shellcheck disable=SC2086  # the arguments are words
  $action $arguments
  if [[ $case_failed -eq 0 ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
