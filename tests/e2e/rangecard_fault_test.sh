#!/usr/bin/env bash
# rangecard under hostile input: a non-blocking standard input, lines that never end, bytes
# that are no text, numbers past every range, a huge file on a terminal. One row of the table
# per fault; each names its setup, its run and what must hold. To add a fault, add a row and,
# where no run below fits, a function for it.
#
# usage: rangecard_fault_test.sh KOVALT ATMOSPHERE   (KV_RANGECARD names rangecard)
set -uo pipefail

source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"

passed=0
failed=0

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
within() {
  local limit
  limit=$(awk -v s="$1" 'BEGIN { printf "%d", s * 1000000 }')
  ((took < limit)) || fail "took $((took / 1000)) ms, more than $1 s"
}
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
  "huge_point_blank          refused --point-blank 1e99999 double"
  "huge_zero_temperature     refused --zero-temperature -1e99999 double"
  "huge_zero_altitude        refused --zero-altitude 1e4933 single"
  "huge_vertical_wind        refused --vertical-wind 1e99999 double"
  "huge_target_speed         refused --target-speed '1e99999 km/h' double"
  "huge_wind_zone            refused_outright wind '0:1e99999mph@3' \"'0:1e99999mph@3': beyond the range of a double\""
  "wind_zones_out_of_order   refused_outright wind '300:5mph@3,100:5mph@3' \"'100:5mph@3': each zone must start beyond the one before\""
  "wind_from_nowhere         refused_outright wind '0:5mph@3:75' \"'3:75': a clock position from 0 to 12\""
  "bad_wind_cell_in_csv      refused_cell 'wind\\n\"0:5mph@3,0:5mph@9\"' 2:1 wind '0:5mph@3,0:5mph@9' \"'0:5mph@9': each zone must start beyond the one before\""
  "bullet_falls_in_words     failed_in_plain_words --velocity 100 --zero 0"
  "no_zero_in_words          no_elevation_in_plain_words"
  "huge_cell_in_csv          refused_in_file 'bc,velocity\\n0.3,1e99999' 2:5 velocity 1e99999 double"
  "sparse_200_gb_on_terminal sparse_file_on_terminal"
  "progress_estimate         progress_estimate"
  "ctrl_c_on_a_regular_file  ctrl_c_on_terminal"
  "output_over_its_cases     output_over_its_cases in.csv"
  "output_over_a_link        output_over_its_cases link.csv"
  "output_over_stdin         output_over_its_cases -"
  "eight_runs_one_output     eight_runs_one_output"
  "stderr_closed             stderr_closed"
  "memory_runs_out           memory_runs_out"
  "more_jobs_than_threads    more_jobs_than_threads"
  "file_size_limit           file_size_limit new"
  "file_size_limit_old_file  file_size_limit old"
  "ctrl_c_silent_writer_j1   ctrl_c_silent_writer 1"
  "ctrl_c_silent_writer_j8   ctrl_c_silent_writer 8"
  "ctrl_c_keeps_old_output   ctrl_c_keeps_old_output"
  "sigterm_keeps_old_output  sigterm_keeps_old_output"
  "help_to_a_full_stdout     text_to_bad_stdout --help /dev/full 'No space left on device'"
  "version_to_closed_stdout  text_to_bad_stdout --version closed 'Bad file descriptor'"
  "csv_to_a_full_stdout      format_to_full csv"
  "json_to_a_full_stdout     format_to_full json"
  "svg_to_a_full_stdout      format_to_full svg"
  "html_to_a_full_stdout     format_to_full html"
  "plot_to_a_full_stdout     format_to_full plot"
  "csv_to_a_full_output      output_to_full csv"
  "empty_output_path         refused_outright 'output' '' 'no file name (leave the option out for standard output)'"
  "jobs_with_blanks          jobs_with_blanks"
  "progress_off_on_stdout_tty progress_with_stdout_on_terminal"
  "curve_cd_not_a_number     bad_file '0.5,0.2\\n1.5,x\\n' '@F@:2:5: found \\x27x\\x27, expected a CD (a decimal number)' --drag-curve @F@"
  "curve_mach_falls          bad_file '0.5,0.2\\r\\n0.7,0.3\\r\\n0.6,0.3\\r\\n' '@F@:3:1: found \\x270.6\\x27 after Mach 0.7, expected a Mach number above 0.7' --drag-curve @F@"
  "curve_in_a_cases_file     bad_cases 'drag-curve\\n@F@\\n' '0.5,0.2\\n' 'stdin:2:1: @F@:2:1: found the end of the text after 1 point, expected at least 2 points'"
  "bc_steps_in_a_cases_file  bad_cases 'bc-steps\\n\"0.35>2800fps,0.34>2900fps,0.3\"\\n' '' 'stdin:2:1: bc-steps \\x270.35>2800fps,0.34>2900fps,0.3\\x27: character 19: found \\x272900fps\\x27 after \\x272800fps\\x27, expected a speed below \\x272800fps\\x27 (steps from the highest down)'"
  "observation_of_no_kind    bad_file '300,drift,2\\n' '@F@:1:5: found \\x27drift\\x27, expected come-up, height, velocity or time' true --fit bc --observations @F@"
  "observation_without_value bad_file 'range,what,value\\n300,come-up\\n' '@F@:2:12: found the line\\x27s end, expected its value' true --fit velocity --observations @F@"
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
# bad_file BYTES EXPECTED ARGS...: the file @F@ holds BYTES (printf %b); the run of ARGS is
# refused with status 2 and the one line "rangecard: EXPECTED" (%b escapes), nothing on stdout.
bad_file() {
  printf '%b' "$1" >"$dir/f"
  local expected
  expected=$(printf '%b' "${2//@F@/$dir/f}")
  shift 2
  run - "${@//@F@/$dir/f}"
  status_is 2
  err_is "$expected"
  [[ ! -s $dir/out ]] || fail "stdout holds $(wc -c <"$dir/out") bytes"
}

# bad_cases CASES FILE EXPECTED: a cases file CASES on stdin whose case is bad (@F@, holding
# FILE, may be named in it); the one line "rangecard: EXPECTED".
bad_cases() {
  printf '%b' "$2" >"$dir/f"
  local expected
  expected=$(printf '%b' "${3//@F@/$dir/f}")
  run_text "${1//@F@/$dir/f}" --format csv
  status_is 2
  err_is "$expected"
}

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

# refused_cell CASES LINE:COLUMN KEY VALUE REASON: the case is bad, named at its cell, why.
refused_cell() {
  run_text "$1\n" --format csv
  status_is 2
  err_is "stdin:$2: $3 '$4': $5"
}

# failed_in_plain_words ARGS...: a bullet that cannot fly 1000 yards fails with its error
# number and place, and says in plain words what happened, where, and what to change. Where:
# a table a yard short of it, one row a yard, runs, and ends far below the line of sight.
failed_in_plain_words() {
  run - "$@" --to 1000 --format csv
  status_is 1
  local line
  line=$(cat "$dir/err")
  [[ $line =~ ^rangecard:\ error\ 6\ at\ 22[5-7]:\ overflow:\ a\ result\ too\ large\ or\ not\ a\ number:\ the\ bullet\ fell\ ([0-9]+)\ feet\ below\ the\ line\ of\ sight\ by\ ([0-9]+)\ yards,\ .*\ End\ the\ table\ nearer,\ or\ give\ the\ bullet\ more\ velocity\ or\ a\ higher\ ballistic\ coefficient\.$ ]] ||
    fail "stderr: $line"
  local feet=${BASH_REMATCH[1]} yards=${BASH_REMATCH[2]}
  "$rangecard" "$@" --to "$((yards - 1))" --step 1 --format csv >"$dir/rows" 2>/dev/null ||
    fail "the table to $((yards - 1)) yards fails too"
  local last_height
  last_height=$(tail -1 "$dir/rows" | cut -d, -f4)
  awk -v h="$last_height" -v f="$feet" 'BEGIN { exit !(-h / 12 > 3000 && -h / 12 < f) }' ||
    fail "$feet feet below by $yards yards, but $last_height in a yard before"
}

# The issue's own case: a 100 ft/s bullet cannot be zeroed at 200 yards, and says so.
no_elevation_in_plain_words() {
  run - --velocity 100 --to 1000 --format csv
  status_is 1
  [[ $(cat "$dir/err") == "rangecard: error 5 at 228: the match search's next trial, "*" minutes, points 90 degrees or more from level: no elevation brings the bullet to the match point at 200 yards. Bring the match range nearer, or give the bullet more velocity or a higher ballistic coefficient." ]] ||
    fail "stderr: $(cat "$dir/err")"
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

# A regular file of slow cases on a terminal, enough for about 4 s of this build (a sanitizer
# build is many times slower than an optimised one), so the run outlasts the first draw at 1 s:
# the progress line estimates the share of the file done from the bytes read, and the output is
# the pipe's.
progress_estimate() {
  many_cases 2000 >"$dir/sample.jsonl"
  local start
  start=$(now)
  "$rangecard" --cases "$dir/sample.jsonl" --format csv -j 2 "${slow[@]}" >/dev/null
  local per_case=$((($(now) - start) / 2000 + 1))
  local count=$((4000000 / per_case))
  ((count > 300000)) && count=300000
  many_cases "$count" >"$dir/cases.jsonl"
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

# output_over_its_cases in.csv|link.csv|-: -o naming the cases file itself (by its name, through
# a link to it, or as standard input) was truncated while still being read. Now refused up
# front, the file as it was.
output_over_its_cases() {
  (echo id; seq -f c%g 20000) >"$dir/in.csv"
  cp "$dir/in.csv" "$dir/before.csv"
  ln -s in.csv "$dir/link.csv"
  local cases=$dir/$1
  [[ $1 == - ]] && cases=-
  run "$dir/in.csv" --cases "$cases" -o "$dir/in.csv" --format csv --zero 0 --to 50
  status_is 2
  err_is "--output '$dir/in.csv': the same file as the cases"
  cmp -s "$dir/before.csv" "$dir/in.csv" || fail "the cases file changed ($(wc -c <"$dir/in.csv") bytes)"
}

# no_temporary_files: nothing but the named files is left in $dir.
no_temporary_files() {
  local left
  left=$(find "$dir" -name '.*' -type f | head -3)
  [[ -z $left ]] || fail "temporary files left: $left"
}

# Eight runs at once into one -o file spliced their rows. Now the file is one run's whole
# output.
eight_runs_one_output() {
  local k
  for k in 1 2 3 4 5 6 7 8; do
    awk -v k=$k 'BEGIN { print "id"; for (i = 0; i < 2000; i++) print "run" k "-" i }' >"$dir/cases$k.csv"
    "$rangecard" --cases "$dir/cases$k.csv" --format csv --to 200 -j 2 >"$dir/alone$k.csv"
  done
  local pids=()
  for k in 1 2 3 4 5 6 7 8; do
    "$rangecard" --cases "$dir/cases$k.csv" -o "$dir/shared.csv" --format csv --to 200 -j 2 2>>"$dir/err" &
    pids+=($!)
  done
  status=0
  for k in "${pids[@]}"; do wait "$k" || status=$?; done
  status_is 0
  local whole=0
  for k in 1 2 3 4 5 6 7 8; do cmp -s "$dir/alone$k.csv" "$dir/shared.csv" && whole=$((whole + 1)); done
  ((whole == 1)) || fail "the file is the whole output of $whole runs ($(wc -l <"$dir/shared.csv") lines)"
  no_temporary_files
}

# With stderr closed, the first file opened took descriptor 2: a failed case's error line went
# into the -o file. Now the file holds the output alone.
stderr_closed() {
  printf 'velocity,bc\n2800,1e-300\n2700,0.3\n' >"$dir/cases.csv"
  "$rangecard" --cases "$dir/cases.csv" --format csv >"$dir/expected.csv" 2>/dev/null
  status=0
  "$rangecard" --cases - --format csv -o "$dir/out.csv" <"$dir/cases.csv" 2>&- || status=$?
  status_is 1
  cmp -s "$dir/expected.csv" "$dir/out.csv" || fail "the output file differs: $(grep -m1 rangecard "$dir/out.csv")"
}

# 200 long cases kept for a chart, 4 at once, under the address-space limit: std::bad_alloc
# aborted (status 134). Now status 1 and one line, and no output file.
memory_runs_out() {
  [[ $limit == : ]] && return  # no limit to run out of (a sanitizer build)
  awk 'BEGIN { print "id"; for (k = 1; k <= 200; k++) print "c" k }' >"$dir/cases.csv"
  # A bullet that flies the whole 100,000 yards: a chart keeps every row of every case, 9 MB each.
  run - --cases "$dir/cases.csv" --velocity 4000 --bc 50 --elevation 1000 --zero 0 --to 100000 \
    --step 1 --format svg -j 4 -o "$dir/chart.svg"
  status_is 1
  [[ $(tail -n 1 "$dir/err") == "rangecard: out of memory" ]] || fail "stderr ends: $(tail -n 1 "$dir/err")"
  [[ ! -e $dir/chart.svg ]] || fail "an output file was left"
  no_temporary_files
}

# -j 1024 under the address-space limit: the thread that could not be made ended the run with an
# uncaught std::system_error. Now the run goes on with the threads there are, said once.
more_jobs_than_threads() {
  [[ $limit == : ]] && return  # no limit to run out of (a sanitizer build)
  many_cases 300 >"$dir/cases.jsonl"
  run - --cases "$dir/cases.jsonl" --format csv -j 1024
  status_is 0
  [[ $(wc -l <"$dir/err") -eq 1 ]] &&
    grep -qE '^rangecard: --jobs 1024: (only [0-9]+ threads could be started|no thread could be started) \(.+\)' "$dir/err" ||
    fail "stderr: $(head -c 300 "$dir/err")"
  "$rangecard" --cases "$dir/cases.jsonl" --format csv -j 1 >"$dir/alone.out"
  cmp -s "$dir/alone.out" "$dir/out" || fail "the output differs from the run at -j 1"
}

# file_size_limit new|old: past the file-size limit SIGXFSZ killed the run silently and left a
# file cut mid-line. Now "File too large", status 1, and the file as it was before (none, or the
# old one).
file_size_limit() {
  many_cases 3000 >"$dir/cases.jsonl"
  [[ $1 == old ]] && echo "the old output" >"$dir/out.csv"
  status=0
  (ulimit -f 100 && exec "$rangecard" --cases "$dir/cases.jsonl" --format csv -j 2 -o "$dir/out.csv") 2>"$dir/err" || status=$?
  status_is 1
  err_is "cannot write to '$dir/out.csv': File too large"
  if [[ $1 == old ]]; then
    [[ $(cat "$dir/out.csv") == "the old output" ]] || fail "the old file changed"
  else
    [[ ! -e $dir/out.csv ]] || fail "an output file of $(wc -c <"$dir/out.csv") bytes was left"
  fi
  no_temporary_files
}

# silent_writer SIGNAL ARGS...: rangecard ARGS on a pipe whose writer sends one case and then
# nothing, never closing it; SIGNAL once the first output is there (with WATCH=FOLDER set, once
# a temporary file there holds it). Sets status, took (microseconds from the signal to the end)
# and out_bytes (of stdout).
silent_writer() {
  local report
  report=$(python3 - "$@" <<'PY'
import os, select, signal, subprocess, sys, time
signal_name, command = sys.argv[1], [os.environ['KV_RANGECARD']] + sys.argv[2:]
read_end, write_end = os.pipe()
process = subprocess.Popen(command, stdin=read_end, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
os.close(read_end)
os.write(write_end, b'velocity\n2800\n')
out = b''
watch = os.environ.get('WATCH')
if watch:
    # The output goes to a file: its temporary file holds the case.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and not any(
            name.startswith('.') and os.path.getsize(os.path.join(watch, name)) > 0
            for name in os.listdir(watch)):
        time.sleep(0.01)
elif select.select([process.stdout], [], [], 10)[0]:
    out = process.stdout.read1(65536)
start = time.monotonic()
process.send_signal(getattr(signal, signal_name))
try:
    status = process.wait(timeout=10)
except subprocess.TimeoutExpired:
    process.kill()
    status = process.wait()
took = time.monotonic() - start
out += process.stdout.read()
os.close(write_end)
print(-status if status < 0 else status, int(took * 1e6), len(out))
PY
  )
  read -r status took out_bytes <<<"$report"
}

# Ctrl-C while a silent writer holds the pipe open: the run ends within half a second, whatever
# thread waits for the input, with the case written.
ctrl_c_silent_writer() {
  silent_writer SIGINT --cases - --format csv -j "$1"
  status_is 130
  within 0.5
  ((out_bytes > 0)) || fail "no output"
}

# An interrupted run leaves the -o file as it was, and no temporary file.
ctrl_c_keeps_old_output() {
  echo "the old output" >"$dir/out.csv"
  WATCH=$dir silent_writer SIGINT --cases - --format csv -j 4 -o "$dir/out.csv"
  status_is 130
  [[ $(cat "$dir/out.csv") == "the old output" ]] || fail "the old file changed"
  no_temporary_files
}

# SIGTERM ends the run by the signal, as before, and leaves no temporary file.
sigterm_keeps_old_output() {
  echo "the old output" >"$dir/out.csv"
  WATCH=$dir silent_writer SIGTERM --cases - --format csv -j 4 -o "$dir/out.csv"
  status_is 15  # killed by SIGTERM
  [[ $(cat "$dir/out.csv") == "the old output" ]] || fail "the old file changed"
  no_temporary_files
}

# text_to_bad_stdout OPTION /dev/full|closed REASON: help and version to a full or closed stdout
# ended with status 0. Now status 1 and the reason.
text_to_bad_stdout() {
  status=0
  if [[ $2 == closed ]]; then
    "$rangecard" "$1" >&- 2>"$dir/err" || status=$?
  else
    "$rangecard" "$1" >"$2" 2>"$dir/err" || status=$?
  fi
  status_is 1
  err_is "cannot write to standard output: $3"
}

# format_to_full FORMAT: a full stdout ended the run with status 1 and nothing on stderr.
format_to_full() {
  status=0
  "$rangecard" --format "$1" >/dev/full 2>"$dir/err" || status=$?
  status_is 1
  err_is "cannot write to standard output: No space left on device"
}

# output_to_full FORMAT: the same through -o, which names the file.
output_to_full() {
  status=0
  "$rangecard" --format "$1" -o /dev/full 2>"$dir/err" || status=$?
  status_is 1
  err_is "cannot write to '/dev/full': No space left on device"
}

# refused_outright OPTION VALUE REASON: a usage error, nothing written to stdout.
refused_outright() {
  run - "--$1" "$2"
  status_is 2
  err_is "--$1 '$2': $3"
  [[ ! -s $dir/out ]] || fail "stdout holds $(wc -c <"$dir/out") bytes"
}

# -j ' 4' was taken and '4 ' refused. Now both are taken, as 4.
jobs_with_blanks() {
  many_cases 50 >"$dir/cases.jsonl"
  "$rangecard" --cases "$dir/cases.jsonl" --format csv -j 4 >"$dir/expected" 2>&1
  local jobs
  for jobs in ' 4' '4 ' $'\t4\t'; do
    run - --cases "$dir/cases.jsonl" --format csv -j "$jobs"
    status_is 0
    cmp -s "$dir/expected" "$dir/out" || fail "-j '$jobs': the output differs from -j 4"
  done
}

# Stdout and stderr on one terminal: the progress line broke into the output lines. Now no
# progress line while the output goes to the terminal.
progress_with_stdout_on_terminal() {
  many_cases 30000 >"$dir/cases.jsonl"
  local report
  report=$(python3 - "$dir" "$rangecard" --cases "$dir/cases.jsonl" --format csv -j 2 "${slow[@]}" <<'PY'
import os, pty, select, subprocess, sys, time
folder, command = sys.argv[1], sys.argv[2:]
controller, terminal = pty.openpty()
start = time.monotonic()
process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=terminal, stderr=terminal)
os.close(terminal)
shown = b''
while time.monotonic() - start < 60:
    ready, _, _ = select.select([controller], [], [], 0.1)
    if not ready:
        if process.poll() is not None:
            break
        continue
    try:
        data = os.read(controller, 65536)
    except OSError:
        break
    if not data:
        break
    shown += data
status = process.wait()
open(os.path.join(folder, 'shown'), 'wb').write(shown)
print(status, int((time.monotonic() - start) * 1e6))
PY
  )
  read -r status took <<<"$report"
  status_is 0
  ((took > 1500000)) || fail "the run took only $((took / 1000)) ms: too short for a progress line"
  ! LC_ALL=C grep -aq 'rangecard: [0-9]* cases' "$dir/shown" || fail "a progress line is on the terminal"
  [[ $(LC_ALL=C grep -ac '^1,' "$dir/shown") -gt 0 ]] || fail "the output is not on the terminal"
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
