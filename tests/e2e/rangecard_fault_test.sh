#!/usr/bin/env bash
# rangecard under hostile input: a non-blocking standard input, lines that never end, bytes
# that are no text, numbers past every range, a huge file on a terminal. One row of the table
# per fault; each names its setup, its run and what must hold. To add a fault, add a row and,
# where no run below fits, a function for it.
#
# usage: rangecard_fault_test.sh KOVALT ATMOSPHERE   (KV_RANGECARD names rangecard)
set -uo pipefail

if [[ $# -ne 2 || -z ${KV_RANGECARD:-} ]]; then
  echo "usage: KV_RANGECARD=RANGECARD $0 KOVALT ATMOSPHERE" >&2
  exit 2
fi
rangecard=$KV_RANGECARD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
case_failed=0
fail() {
  echo "FAIL: $name: $*"
  case_failed=1
}

# An address-space limit far below what a runaway input took (1.17 GB for a 200 MB line). A
# sanitizer build cannot start under such a limit at all; it runs without one.
limit="ulimit -v 300000"
{ (eval "$limit" && exec "$rangecard" --version) &>/dev/null; } 2>/dev/null || limit=:

# A wide slow case, so that a run of many cases lasts long enough for a progress line.
slow=(--to 3000 --step 3000)
many_cases() {
  awk -v n="$1" 'BEGIN { for (k = 0; k < n; k++) printf "{\"velocity\": %d, \"bc\": 0.%d}\n", 2000 + k % 1000, 2 + k % 7 }'
}
now() { echo "${EPOCHREALTIME/./}"; }  # in microseconds

# --- the runs ----------------------------------------------------------------------------------

# run INPUT ARGS...: rangecard with ARGS, standard input from the file INPUT (- for none), into
# $dir/out and $dir/err, 20 s at most, under the memory limit. Sets status and took (the
# microseconds it took).
run() {
  local input=$1
  shift
  [[ $input == - ]] && input=/dev/null
  local start
  start=$(now)
  status=0
  (eval "$limit" && exec timeout 20 "$rangecard" "$@" <"$input" >"$dir/out" 2>"$dir/err") || status=$?
  took=$(($(now) - start))
}

# run_text TEXT ARGS...: the same with the bytes of TEXT (echo -e escapes) as the cases on stdin.
run_text() {
  printf '%b' "$1" >"$dir/cases"
  shift
  run "$dir/cases" --cases - "$@"
}

# nonblocking ARGS...: rangecard --cases - reading a pipe whose reading side is set O_NONBLOCK,
# its writer pausing between the lines, as a parent that set its own end non-blocking hands it
# over.
nonblocking() {
  status=0
  { echo velocity; sleep 0.3; echo 2600; sleep 0.3; echo 2700; } |
    python3 -c 'import os, sys; os.set_blocking(0, False); os.execv(sys.argv[1], sys.argv[1:])' \
      "$rangecard" --cases - "$@" >"$dir/out" 2>"$dir/err" || status=$?
  printf 'velocity\n2600\n2700\n' >"$dir/expected_cases"
}

# on_terminal SIGINT FILE ARGS...: rangecard --cases FILE with stderr on a terminal (a pty),
# stdout into $dir/out, what the terminal shows into $dir/shown; with SIGINT=ctrl-c a SIGINT
# once a progress line shows. Sets status, first (microseconds to the first output, -1 for
# none) and took.
on_terminal() {
  local signal=$1 file=$2
  shift 2
  local report
  report=$(python3 - "$signal" "$dir" "$rangecard" --cases "$file" "$@" <<'PY'
import os, pty, select, signal, subprocess, sys, time
mode, folder, command = sys.argv[1], sys.argv[2], sys.argv[3:]
controller, terminal = pty.openpty()
start = time.monotonic()
process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=terminal)
os.close(terminal)
out, shown, first, sent = b'', b'', -1.0, False
streams = [process.stdout.fileno(), controller]
while streams and time.monotonic() - start < 60:
    ready, _, _ = select.select(streams, [], [], 0.1)
    for fd in ready:
        try:
            data = os.read(fd, 65536)
        except OSError:
            data = b''
        if not data:
            streams.remove(fd)
        elif fd == controller:
            shown += data
        else:
            out += data
            if first < 0:
                first = time.monotonic() - start
    if mode == 'ctrl-c' and not sent and b' cases' in shown:
        process.send_signal(signal.SIGINT)
        sent = True
try:
    status = process.wait(timeout=max(0.1, 60 - (time.monotonic() - start)))
except subprocess.TimeoutExpired:
    process.kill()
    status = process.wait()
open(os.path.join(folder, 'out'), 'wb').write(out)
open(os.path.join(folder, 'shown'), 'wb').write(shown)
print(status, int(first * 1e6) if first >= 0 else -1, int((time.monotonic() - start) * 1e6))
PY
  )
  read -r status first took <<<"$report"
}

# --- what must hold ----------------------------------------------------------------------------

status_is() { [[ $status -eq $1 ]] || fail "exit status $status, expected $1 ($(head -c 300 "$dir/err"))"; }
# err_is TEXT: stderr is the one line "rangecard: TEXT".
err_is() {
  [[ $(cat "$dir/err") == "rangecard: $1" && $(wc -l <"$dir/err") -eq 1 ]] ||
    fail "stderr ($(wc -c <"$dir/err") bytes): $(head -c 300 "$dir/err" | od -c | head -5)"
}
# within SECONDS: the run took less.
within() { ((took < $1 * 1000000)) || fail "took $((took / 1000)) ms, more than $1 s"; }
# out_is CASES ARGS...: stdout holds exactly what a run on a file of the cases CASES (echo -e
# escapes) alone writes: the faulty lines change nothing for the others.
out_is() {
  printf '%b' "$1" >"$dir/alone"
  shift
  "$rangecard" --cases "$dir/alone" "$@" >"$dir/alone.out" 2>/dev/null
  cmp -s "$dir/alone.out" "$dir/out" || fail "stdout ($(wc -c <"$dir/out") bytes) differs from the run of the good cases alone ($(wc -c <"$dir/alone.out") bytes)"
}
# rows_of_case N CASES ARGS...: the CSV rows of case N are those a file of CASES gives it.
rows_of_case() {
  local number=$1
  printf '%b' "$2" >"$dir/alone"
  shift 2
  "$rangecard" --cases "$dir/alone" --format csv "$@" 2>/dev/null | grep "^$number," >"$dir/alone.rows"
  grep "^$number," "$dir/out" >"$dir/rows"
  if [[ ! -s $dir/rows ]] || ! cmp -s "$dir/alone.rows" "$dir/rows"; then
    fail "the rows of case $number differ ($(wc -l <"$dir/rows") rows)"
  fi
}

# --- the faults --------------------------------------------------------------------------------

long_line() { head -c "$1" /dev/zero | tr '\0' "$2"; }
mib=1048576
nul_line=$(printf '\\x00%.0s' {1..10})...  # what the excerpt of NUL bytes shows

#  name                      what is done and checked
cases=(
  "nonblocking_stdin         slow_nonblocking_stdin"
  "device_of_nul_bytes       endless_file /dev/zero"
  "header_of_200_mb          endless_header"
  "case_line_too_long        case_line_too_long csv"
  "json_line_too_long        case_line_too_long json"
  "longest_line_fits         longest_line_fits"
  "open_quote_runs_on        open_quote_runs_on"
  "nul_after_json            bad_json_line '{\"velocity\":2600}\\0{\"velocity\":1}' 18 'a NUL byte in the line'"
  "nul_inside_json           bad_json_line '{\"id\":\"a\\0b\",\"velocity\":2600}' 9 'a NUL byte in the line'"
  "text_after_json           bad_json_line '{\"velocity\":2600} x' 19 'text after the JSON object'"
  "second_json_object        bad_json_line '{\"velocity\":2600}{\"velocity\":1}' 18 'text after the JSON object'"
  "huge_weight               refused --weight 1e99999 double"
  "huge_bc                   refused --bc 1e99999 double"
  "huge_velocity             refused --velocity -1E99999 double"
  "huge_velocity_with_unit   refused --velocity '1e99999 m/s' double"
  "huge_zero_range           refused --zero 1D4933 double"
  "huge_humidity             refused --humidity 1e99999 single"
  "huge_altitude             refused --altitude 1e4933 single"
  "huge_pressure_with_unit   refused --station-pressure '1e99999 hPa' double"
  "huge_cell_in_json         refused_in_file '{\"weight\": 1e99999}' 1:12 weight 1e99999 double"
  "huge_cell_in_csv          refused_in_file 'bc,velocity\\n0.3,1e99999' 2:5 velocity 1e99999 double"
  "sparse_200_gb_on_terminal sparse_file_on_terminal"
  "progress_estimate         progress_estimate"
  "ctrl_c_on_a_regular_file  ctrl_c_on_terminal"
)

# The writer pauses between the lines of a non-blocking pipe: both cases, as from a file.
slow_nonblocking_stdin() {
  nonblocking --format csv
  status_is 0
  out_is 'velocity\n2600\n2700\n' --format csv
}

# endless_file FILE: no line end ever comes: the end at once, one short line on stderr.
endless_file() {
  run - --cases "$1"
  status_is 2
  within 5
  err_is "$1:1: line longer than 1 MiB, starting \"$nul_line\""
}

# A header of 200 MB without a line end on a pipe: it was read whole, rescanned at every block
# (12.6 s, 1.17 GB) and echoed whole to stderr. Now it ends at the limit, with a short line.
endless_header() {
  local start
  start=$(now)
  status=0
  long_line 200000000 v | (eval "$limit" && exec timeout 20 "$rangecard" --cases - >"$dir/out" 2>"$dir/err") || status=$?
  took=$(($(now) - start))
  status_is 2
  within 5
  err_is "stdin:1: line longer than 1 MiB, starting \"$(long_line 40 v)...\""
  [[ ! -s $dir/out ]] || fail "stdout holds $(wc -c <"$dir/out") bytes"
}

# case_line_too_long csv|json: a case, a line of 2 MiB, a case: the first is written, the long
# line is a bad case and the last, and the run ends at once.
case_line_too_long() {
  local first='velocity\n2600\n' second='2700\n'
  [[ $1 == json ]] && first='{"velocity": 2600}\n' second='{"velocity": 2700}\n'
  { printf '%b' "$first"; long_line $((2 * mib)) 9; printf '\n%b' "$second"; } >"$dir/cases"
  run "$dir/cases" --cases "$dir/cases" --format csv
  status_is 2
  within 5
  local line=$(($(printf '%b' "$first" | wc -l) + 1))
  err_is "$dir/cases:$line: line longer than 1 MiB, starting \"$(long_line 40 9)...\""
  out_is "$first" --format csv
}

# A line of exactly 1 MiB (an id that long), CR LF ended, is still a line: both cases written.
longest_line_fits() {
  { printf 'velocity,id\r\n2600,'; long_line $((mib - 5)) x; printf '\r\n2700,b\r\n'; } >"$dir/cases"
  run "$dir/cases" --cases "$dir/cases" --format csv
  status_is 0
  [[ $(grep -c '^1,x' "$dir/out") -gt 0 && $(grep -c '^2,b,' "$dir/out") -gt 0 ]] ||
    fail "the cases around a line of 1 MiB are not both written"
}

# A quote left open swallows the lines after it: the record keeps to the limit too.
open_quote_runs_on() {
  { printf 'velocity,id\n2600,a\n2700,"open\n'; yes 123456789 | head -n 200000; printf '"\n2800,c\n'; } >"$dir/cases"
  run "$dir/cases" --cases "$dir/cases" --format csv
  status_is 2
  within 5
  err_is "$dir/cases:3: CSV record longer than 1 MiB, starting \"2700,\\x22open\""
  out_is 'velocity,id\n2600,a\n' --format csv
}

# bad_json_line LINE COLUMN REASON: the line is a bad case named at its column; the case after
# it is computed as it would be alone.
bad_json_line() {
  run_text "$1\n{\"velocity\":2700}\n" --format csv
  status_is 2
  err_is "stdin:1:$2: $3"
  rows_of_case 2 '{"velocity":2600}\n{"velocity":2700}\n'
}

# refused OPTION VALUE double|single: refused with the words that 1e309 gets, nothing written.
refused() {
  run - "$1" "$2" --format csv
  status_is 2
  err_is "$1 '$2': beyond the range of a $3"
  [[ ! -s $dir/out ]] || fail "stdout holds $(wc -c <"$dir/out") bytes"
}

# refused_in_file CASES LINE:COLUMN KEY VALUE double|single: the case is bad, named at its cell.
refused_in_file() {
  run_text "$1\n" --format csv
  status_is 2
  err_is "stdin:$2: $3 '$4': beyond the range of a $5"
}

# Two cases, then 200 GB of NUL bytes (sparse), stderr on a terminal: the progress line's count
# of the cases read the whole file first, showing nothing and deaf to Ctrl-C. Now the first
# case is out at once and the NUL bytes are a line too long.
sparse_file_on_terminal() {
  printf 'velocity\n2600\n2700\n' >"$dir/cases.csv"
  truncate -s 200G "$dir/cases.csv"
  on_terminal - "$dir/cases.csv" --format csv
  status_is 2
  ((first >= 0 && first < 5000000)) || fail "the first output came after $first us"
  grep -qF "cases.csv:4: line longer than 1 MiB" "$dir/shown" || fail "the terminal shows: $(head -c 300 "$dir/shown")"
  out_is 'velocity\n2600\n2700\n' --format csv
}

# A regular file of 30000 slow cases on a terminal: the progress line estimates the share of
# the file done from the bytes read, and the output is the pipe's.
progress_estimate() {
  many_cases 30000 >"$dir/cases.jsonl"
  on_terminal - "$dir/cases.jsonl" --format csv -j 2 "${slow[@]}"
  status_is 0
  LC_ALL=C grep -aqE $'(^|\r)rangecard: [0-9]+ cases, [0-9]{1,2}% of the file, [0-9]+ cases/s, [0-9:]+( s)? left' "$dir/shown" ||
    fail "no estimate on the terminal: $(head -c 300 "$dir/shown" | od -c | head -5)"
  [[ $(tail -c 1 "$dir/shown") == $'\r' ]] || fail "the progress line is not cleared at the end"
  "$rangecard" --cases - --format csv "${slow[@]}" <"$dir/cases.jsonl" >"$dir/piped.out"
  cmp -s "$dir/piped.out" "$dir/out" || fail "the output differs from the run on a pipe"
}

# Ctrl-C once the progress line shows on a large regular file: the run stops at once, whole
# lines written, status 130.
ctrl_c_on_terminal() {
  many_cases 200000 >"$dir/cases.jsonl"
  on_terminal ctrl-c "$dir/cases.jsonl" --format csv -j 2 "${slow[@]}"
  status_is 130
  within 5
  [[ -s $dir/out && $(tail -c 1 "$dir/out") == '' ]] || fail "the output does not end with a whole line"
}

for row in "${cases[@]}"; do
  read -r name action arguments <<<"$row"
  dir=$work/$name
  mkdir "$dir"
  : >"$dir/err"
  case_failed=0
  eval "$action $arguments"
  if [[ $case_failed -eq 0 ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
