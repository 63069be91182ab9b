#!/usr/bin/env bash
# The command line of both programs: --help and --version answer and end; any other argument is
# a usage error with status 2 and nothing on standard output.
set -euo pipefail
source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"
fails=0
passes=0
check() {
  if "$@"; then passes=$((passes + 1)); else
    echo "FAIL: $*" >&2
    fails=$((fails + 1))
  fi
}
for program in "$kovalt" "$atmosphere"; do
  name="$(basename "$program")"
  help="$("$program" --help </dev/null)"
  check grep -q "usage: $name \[--help | --version\]" <<<"$help"
  check grep -q "answers.txt" <<<"$help"
  check test "$("$program" --version </dev/null)" = "$name $( [ "$name" = Kovalt ] && echo 4.1 || echo 1.02)"
  for bad in -x --frobnicate "two words" --help\ extra; do
    set +e
    out="$("$program" "$bad" </dev/null 2>"$work/err")"
    status=$?
    set -e
    check test "$status" -eq 2
    check test -z "$out"
    check grep -q "^usage: $name" "$work/err"
  done
  set +e
  "$program" --help extra </dev/null >/dev/null 2>&1
  check test $? -eq 2
  set -e
  # --help wins over --version, in either order.
  for both in "--help --version" "--version --help" "--version -h"; do
    # shellcheck disable=SC2086
    check test "$("$program" $both </dev/null)" = "$help"
  done
  # Text that cannot be written: status 1 and a line on stderr.
  for arg in --help --version; do
    set +e
    "$program" "$arg" </dev/null >/dev/full 2>"$work/err"
    status=$?
    set -e
    check test "$status" -eq 1
    check grep -q "^$name: cannot write to standard output: " "$work/err"
  done
done
# Kovalt --help lists every error number of the README's table.
readme_errors=$(sed -n '/^## Errors/,/^Exit status/p' "$source_dir/README.md" | sed -n 's/^| \([0-9][0-9]*\) |.*/\1/p')
check test -n "$readme_errors"
kovalt_help=$("$kovalt" --help | tr '\n' ' ')
for code in $readme_errors; do
  check grep -Eq "[( ]$code [a-z]" <<<"$kovalt_help"
done
rm -f "$work/err"
grep -q "PRINTER.TXT" <<<"$("$kovalt" --help)" || { echo "FAIL: Kovalt --help does not name PRINTER.TXT" >&2; fails=$((fails + 1)); }
echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
