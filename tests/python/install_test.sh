#!/usr/bin/env bash
# The Python package installed both ways, then imported by a program outside the tree:
#   - `cmake --install` of the build into a fresh prefix: the package in the prefix's
#     site-packages;
#   - `pip install --no-build-isolation --no-index` of python/, from a copy of the tree, into a
#     fresh target folder: the package built alone by setup.py (no programs, so no CLI11).
# Run from an empty folder with only the install on PYTHONPATH, each imports kovalt from there,
# has its stubs and its standard drag tables, and computes a G7 case whose JSON is rangecard's.
#
# usage: install_test.sh BUILD PYTHON RANGECARD SOURCE
set -euo pipefail

if [[ $# -ne 4 ]]; then
  echo "usage: $0 BUILD PYTHON RANGECARD SOURCE" >&2
  exit 2
fi
build=$1 python=$2 rangecard=$3 source_dir=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

case_options=(--drag=G7 --bc=0.243 "--velocity=2600 fps" "--zero=100 yd" "--to=1000 yd"
  "--step=50 yd" "--cross-wind=10 mph")
"$rangecard" "${case_options[@]}" --format json >"$work/expected.json"
cat >"$work/outside.py" <<'PYTHON'
import os
import sys

import kovalt

package = os.path.dirname(kovalt.__file__)
if not package.startswith(sys.argv[1]):
    sys.exit("kovalt imported from %s" % package)
for name in ["__init__.pyi", "py.typed", "data/KvG1.DAT", "data/KvRA4.DAT"]:
    if not os.path.isfile(os.path.join(package, name)):
        sys.exit("not installed: kovalt/" + name)
r = kovalt.trajectory(drag="G7", bc=0.243, velocity="2600 fps", zero="100 yd", to="1000 yd",
                      step="50 yd", cross_wind="10 mph")
sys.stdout.write(r.to_json())
PYTHON
mkdir "$work/cwd"

# outside NAME FOLDER: the outside program in the empty folder, importing from FOLDER.
outside() {
  if (cd "$work/cwd" && env -u KOVALT_TABLES PYTHONPATH="$2" PYTHONDONTWRITEBYTECODE=1 \
    "$python" "$work/outside.py" "$2") >"$work/$1.json" 2>"$work/$1.err"; then
    cmp -s "$work/expected.json" "$work/$1.json" || fail "$1: the JSON is not rangecard's"
  else
    fail "$1: $(cat "$work/$1.err")"
  fi
}

prefix=$work/prefix
if cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  site=$(find "$prefix" -type d -name site-packages | head -n 1)
  [[ -n $site && -d $site/kovalt ]] || fail "cmake --install: no site-packages/kovalt in the prefix"
  outside cmake-install "$site"
else
  cat "$work/install.log"
  fail "cmake --install $build"
fi

# The tree as a fresh checkout has it: the files git knows (committed or not), else all but the
# build folders.
tree=$work/tree
mkdir "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    (cd "$source_dir" && tar --null -T - -c) | tar -x -C "$tree"
else
  (cd "$source_dir" && tar --exclude='./build*' --exclude='./python/build' -c .) | tar -x -C "$tree"
fi
target=$work/target
if (cd "$tree/python" && CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4} \
  "$python" -m pip install --no-build-isolation --no-index --no-cache-dir --target "$target" . \
  >"$work/pip.log" 2>&1); then
  outside pip-target "$target"
else
  tail -n 40 "$work/pip.log"
  fail "pip install --no-build-isolation --no-index --target"
fi

if [[ $failed -ne 0 ]]; then
  exit 1
fi
echo "the package installs with cmake --install and with pip, and runs from outside"
