#!/usr/bin/env bash
# The installed programs: `cmake --install` of the build that made KOVALT into a fresh prefix,
# then both programs run from there, in an empty working folder, and the man pages rendered.
#   - the default case finds the shipped G1 table: the transcript is expected/kovalt_default.txt
#   - the type g7, typed in lower case, finds the shipped KvG7.DAT: the rows are those of the G7
#     case of expected/kovalt_two_cases.txt
#   - without the shipped KvG1.DAT the default case stops with error 53: the table came from
#     the prefix
#   - atmosphere gives expected/atmosphere_default.txt
#   - share/man/man1/Kovalt.1 and atmosphere.1 render, with their NAME section
#   - the engine alone, built without the programs' and the tests' libraries, installs into a
#     prefix of its own; examples/library builds against it and computes with its built-in
#     tables, and no internal header can be included from it
#
# usage: install_test.sh KOVALT ATMOSPHERE   (the build folder is the one above KOVALT's bin/)
set -euo pipefail

source "$(dirname "$0")/e2e_lib.sh"
e2e_setup "$@"
build=$(dirname "$(dirname "$kovalt")")
expected=$here/expected
prefix=$work/prefix

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install $build"
  exit 1
fi

for file in bin/Kovalt bin/atmosphere bin/rangecard share/man/man1/Kovalt.1 share/man/man1/atmosphere.1 \
  share/man/man1/rangecard.1; do
  [[ -f $prefix/$file ]] || fail "not installed: $file"
done
for table in "$source_dir"/data/*.DAT; do
  cmp -s "$table" "$prefix/share/kovalt/$(basename "$table")" ||
    fail "not installed as shipped: share/kovalt/$(basename "$table")"
done
[[ -x $prefix/bin/Kovalt && -x $prefix/bin/atmosphere ]] || fail "the programs are not executable"

# An empty working folder, unrelated to the build and to the prefix.
cwd=$work/cwd
mkdir "$cwd"

# run NAME PROGRAM STATUS: PROGRAM in the empty folder on the answers in NAME.in, into NAME.out;
# the exit status must be STATUS.
run() {
  local name=$1 program=$2 want=$3 status=0
  (cd "$cwd" && "$program" <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err") || status=$?
  [[ $status -eq $want ]] ||
    fail "exit status $status, not $want ($(head -c 300 "$work/$name.err"))"
}

# same NAME EXPECTED ACTUAL: the two files hold the same bytes.
same() {
  if ! cmp -s "$2" "$3"; then
    fail "$1 differs from $(basename "$2"):"
    diff -u "$2" "$3" | head -60 | cat -A || true
  fi
}

# rows FILE: the lines of the trajectory tables in FILE.
rows() { grep -E '^ {0,5}[0-9]+ +-?[0-9]+\.[0-9] ' "$1" || true; }

enters() { for ((k = 0; k < $1; k++)); do echo; done; }

# The 16 questions of the default case and the hard-copy question, then RUN ANOTHER CASE.
{ enters 17; echo N; } >"$work/default.in"
run default "$prefix/bin/Kovalt" 0
same "default case" "$expected/kovalt_default.txt" "$work/default.out"

# The G7 case of kovalt_two_cases.txt with the type in lower case.
printf '%s\n' g7 M I '308 WIN 168 GR' 2650 .462 '' 3.5 '' '' 100 600 '' 5 0 1.5 n N >"$work/g7.in"
run g7 "$prefix/bin/Kovalt" 0
rows "$work/g7.out" >"$work/g7.rows"
# The first table of the expected file is the G7 case; its 7 rows run from 0 to 600 meters.
rows "$expected/kovalt_two_cases.txt" | head -7 >"$work/g7.expected"
[[ $(wc -l <"$work/g7.expected") -eq 7 ]] || fail "kovalt_two_cases.txt: no 7-row first table"
same "g7 rows" "$work/g7.expected" "$work/g7.rows"
grep -qx 'DRAG FUNCTION:  g7' "$work/g7.out" || fail "g7: the header does not show the type as typed"

[[ -z $(ls -A "$cwd") ]] || fail "the runs left files in the working folder: $(ls -A "$cwd")"

enters 9 >"$work/atmosphere.in"  # eight questions and the ENTER that declines another pass
run atmosphere "$prefix/bin/atmosphere" 0
same "atmosphere" "$expected/atmosphere_default.txt" "$work/atmosphere.out"

# render PAGE: the man page as plain text, through man if present, else groff.
render() {
  if command -v man >/dev/null; then
    MANWIDTH=80 man -P cat -l "$1" 2>&1
  else
    groff -man -Tutf8 -P-cbu "$1" 2>&1
  fi | sed $'s/.\b//g'  # no overstruck bold or underline
}
for page in Kovalt atmosphere rangecard; do
  file=$prefix/share/man/man1/$page.1
  [[ -f $file ]] || continue
  text=$(render "$file") || fail "$page.1 does not render"
  grep -q '^NAME' <<<"$text" || fail "$page.1: no NAME section in: $(head -c 200 <<<"$text")"
  grep -Eq "^ +$page - " <<<"$text" || fail "$page.1: no '$page - ' line under NAME"
  if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$file" 2>&1)
    [[ -z $warnings ]] || fail "$page.1: groff warns: $warnings"
  fi
done

# The installed rangecard finds the shipped tables too: its default table is the rows of the
# default case's transcript.
if (cd "$cwd" && "$prefix/bin/rangecard") >"$work/rangecard.out" 2>"$work/rangecard.err"; then
  rows "$work/rangecard.out" >"$work/rangecard.rows"
  rows "$expected/kovalt_default.txt" >"$work/rangecard.expected"
  same "rangecard's default table" "$work/rangecard.expected" "$work/rangecard.rows"
else
  fail "rangecard: $(head -c 300 "$work/rangecard.err")"
fi

# The engine for other programs, built alone: a build with no CLI11, no JSON library and no
# GoogleTest configures, builds and installs it. examples/library, built against that prefix
# once through find_package(Kovalt CONFIG) and once through pkg-config, with no drag file on
# disk, gives the rows that the installed Kovalt shows for the same case (G7, interval 100, to
# 1000 yards, the defaults otherwise); and no internal header can be included from there.
engine_build=$work/engine-build
engine_prefix=$work/engine-prefix
if cmake -S "$source_dir" -B "$engine_build" -DKV_BUILD_PROGRAMS=OFF -DKV_BUILD_TESTS=OFF \
  -DKV_BUILD_BENCH=OFF -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/engine-build.log" 2>&1 &&
  cmake --build "$engine_build" -j"$(nproc)" >>"$work/engine-build.log" 2>&1 &&
  cmake --install "$engine_build" --prefix "$engine_prefix" >>"$work/engine-build.log" 2>&1; then
  [[ ! -e $engine_prefix/bin ]] || fail "the engine alone installed programs: $(ls "$engine_prefix/bin")"
else
  tail -n 30 "$work/engine-build.log"
  fail "the engine alone does not configure, build and install"
fi
for file in include/kovalt/trajectory.hpp include/kovalt/standard_drag_tables.hpp \
  lib/cmake/Kovalt/KovaltConfig.cmake; do
  [[ -f $engine_prefix/$file ]] || fail "not installed: $file"
done
rm -rf "$engine_prefix/share/kovalt"
pc_dir=$(dirname "$(find "$engine_prefix" -name kovalt.pc | head -n 1)")
[[ -f $pc_dir/kovalt.pc ]] || fail "not installed: kovalt.pc"
printf '%s\n' G7 '' '' '' '' '' '' '' '' '' 100 1000 '' '' '' '' N N >"$work/library.in"
run library "$prefix/bin/Kovalt" 0
rows "$work/library.out" >"$work/library.expected"
[[ $(wc -l <"$work/library.expected") -eq 11 ]] || fail "Kovalt G7 case: not 11 rows"
example=$source_dir/examples/library
if cmake -S "$example" -B "$work/example-cmake" -DCMAKE_PREFIX_PATH="$engine_prefix" \
  >"$work/example-cmake.log" 2>&1 && cmake --build "$work/example-cmake" >>"$work/example-cmake.log" 2>&1; then
  (cd "$cwd" && "$work/example-cmake/g7_table") >"$work/example-cmake.out" || fail "g7_table (CMake) failed"
  rows "$work/example-cmake.out" >"$work/example-cmake.rows"
  same "library rows through find_package" "$work/library.expected" "$work/example-cmake.rows"
else
  cat "$work/example-cmake.log"
  fail "examples/library does not build with find_package(Kovalt CONFIG)"
fi
if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH=$pc_dir
  # shellcheck disable=SC2046  # the flags are words
  if c++ -o "$work/g7_table_pc" "$example/g7_table.cpp" $(pkg-config --cflags --libs kovalt) \
    2>"$work/example-pc.log"; then
    (cd "$cwd" && "$work/g7_table_pc") >"$work/example-pc.out" || fail "g7_table (pkg-config) failed"
    rows "$work/example-pc.out" >"$work/example-pc.rows"
    same "library rows through pkg-config" "$work/library.expected" "$work/example-pc.rows"
  else
    cat "$work/example-pc.log"
    fail "examples/library/g7_table.cpp does not build with pkg-config kovalt"
  fi
  # The installed headers include nothing but each other and the standard library, so an
  # internal of the engine cannot be reached from an installed prefix.
  for internal in ballistics/rows.hpp ballistics/sight_view.hpp ballistics/drag_lookup.hpp \
    numbers/checked.hpp; do
    printf '#include "%s"\nint main() {}\n' "$internal" >"$work/internal.cpp"
    # shellcheck disable=SC2046
    if c++ -fsyntax-only -std=c++20 $(pkg-config --cflags kovalt) "$work/internal.cpp" 2>/dev/null; then
      fail "an installed prefix lets a program include $internal"
    fi
  done
  for header in "$engine_prefix"/include/kovalt/*.hpp; do
    printf '#include "kovalt/%s"\nint main() {}\n' "$(basename "$header")" >"$work/public.cpp"
    # shellcheck disable=SC2046
    c++ -fsyntax-only -std=c++20 $(pkg-config --cflags kovalt) "$work/public.cpp" 2>"$work/public.log" ||
      fail "the installed $(basename "$header") does not compile by itself: $(head -c 300 "$work/public.log")"
  done
else
  fail "no pkg-config to build the example with"
fi

# Last, as it spoils the prefix: without the shipped G1 table nothing else supplies one.
rm "$prefix/share/kovalt/KvG1.DAT"
cp "$work/default.in" "$work/missing_table.in"
run missing_table "$prefix/bin/Kovalt" 53
grep -q 'Error 53' "$work/missing_table.out" || fail "missing table: no 'Error 53' report"

if [[ $e2e_failed -ne 0 ]]; then
  exit 1
fi
echo "installed programs, tables and man pages work"
