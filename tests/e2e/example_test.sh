#!/usr/bin/env bash
# The shipped examples: every answers file examples/NAME.txt, fed to Kovalt from an empty
# working folder (the standard tables are found beside the program), must give the transcript
# examples/NAME.expected.txt byte for byte, with exit status 0 and no printer copy.
#
# usage: example_test.sh KOVALT ATMOSPHERE   (KV_SOURCE_DIR: the source tree, for examples/)
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"
examples=$source_dir/examples

count=0
for answers in "$examples"/*.txt; do
  [[ $answers == *.expected.txt ]] && continue
  name=$(basename "$answers" .txt)
  expected=$examples/$name.expected.txt
  if [[ ! -f $expected ]]; then
    fail "no $name.expected.txt"
    continue
  fi
  count=$((count + 1))
  cwd=$work/$name
  mkdir "$cwd"
  status=0
  (cd "$cwd" && "$kovalt" <"$answers" >"$work/$name.out" 2>"$work/$name.err") || status=$?
  [[ $status -eq 0 ]] || fail "exit status $status ($(head -c 300 "$work/$name.err"))"
  if ! cmp -s "$expected" "$work/$name.out"; then
    fail "the transcript differs from $name.expected.txt:"
    diff -u "$expected" "$work/$name.out" | head -60 | cat -A || true
  fi
  [[ ! -e $cwd/PRINTER.TXT ]] || fail "a printer copy was written"
done
[[ $count -gt 0 ]] || fail "no examples in $examples"

if [[ $e2e_failed -ne 0 ]]; then
  exit 1
fi
echo "$count example(s) give their expected transcripts"
