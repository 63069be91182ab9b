#!/usr/bin/env bash
# The command line of both programs: --help and --version answer and end; any other argument is
# a usage error with status 2 and nothing on standard output.
set -euo pipefail
fails=0
passes=0
check() {
  if "$@"; then passes=$((passes + 1)); else
    echo "FAIL: $*" >&2
    fails=$((fails + 1))
  fi
}
for program in "$1" "$2"; do
  name="$(basename "$program")"
  help="$("$program" --help </dev/null)"
  check grep -q "usage: $name \[--help | --version\]" <<<"$help"
  check grep -q "answers.txt" <<<"$help"
  check test "$("$program" --version </dev/null)" = "$name $( [ "$name" = Kovalt ] && echo 4.1 || echo 1.02)"
  for bad in -x --frobnicate "two words" --help\ extra; do
    set +e
    out="$("$program" "$bad" </dev/null 2>"${TMPDIR:-/tmp}/kv_cli_err.$$")"
    status=$?
    set -e
    check test "$status" -eq 2
    check test -z "$out"
    check grep -q "^usage: $name" "${TMPDIR:-/tmp}/kv_cli_err.$$"
  done
  set +e
  "$program" --help extra </dev/null >/dev/null 2>&1
  check test $? -eq 2
  set -e
done
rm -f "${TMPDIR:-/tmp}/kv_cli_err.$$"
grep -q "PRINTER.TXT" <<<"$("$1" --help)" || { echo "FAIL: Kovalt --help does not name PRINTER.TXT" >&2; fails=$((fails + 1)); }
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
