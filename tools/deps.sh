#!/usr/bin/env bash
# Installs the Debian packages that are missing for building (`deps.sh build`) or for building
# and running every test (`deps.sh test`, the default), with apt-get; as root, or through sudo.
# For the tests it then installs the test-only peer library into tests/e2e/peer/ and the browser
# driver into tests/web/ with npm, from their lock files. Installs nothing when all are there.
set -euo pipefail

build_packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  nlohmann-json3-dev)
# rangecard true: Eigen's Levenberg-Marquardt (header-only; not needed by the engine).
build_packages+=(libeigen3-dev)
# The end-to-end tests: a real terminal, the reference model, man pages, an installed prefix
# built with pkg-config, sharding, a real browser, PDF pages, XML, peak memory; the CI's
# sanitizer and fuzzing runs (clang with its fuzzer runtime).
test_packages=(tmux python3 man-db groff-base pkgconf parallel chromium poppler-utils
  libxml2-utils fonts-dejavu-core time clang libclang-rt-14-dev
  # The accuracy reference of the engine's own exp and fma (tests and bench/exp_check only).
  libmpfr-dev)
# The Python package and its tests: pybind11, Python's headers, NumPy, pandas, pytest, and
# setuptools with pip and wheel for its pip install.
test_packages+=(pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pandas
  python3-pytest python3-setuptools python3-pip python3-wheel)
# The WebAssembly module, the JavaScript package and the offline page (web/), built and tested.
test_packages+=(emscripten)

case "${1:-test}" in
  build) wanted=("${build_packages[@]}") ;;
  test)
    wanted=("${build_packages[@]}" "${test_packages[@]}")
    # Node and npm run the peer library; Debian's, unless some are there already.
    command -v node >/dev/null && command -v npm >/dev/null || wanted+=(nodejs npm)
    ;;
  *)
    echo "usage: $0 [build|test]" >&2
    exit 2
    ;;
esac

install_packages() {
  local missing=() package status
  for package in "$@"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || missing+=("$package")
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0

  echo "installing: ${missing[*]}" >&2
  local as_root=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || {
      echo "$0: missing packages (${missing[*]}); run as root or install sudo" >&2
      exit 1
    }
    as_root=(sudo)
  fi
  "${as_root[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y "${missing[@]}"
}

install_packages "${wanted[@]}"

if [[ ${1:-test} == test ]]; then
  # The peer library that tests/e2e/peer_test.sh compares rangecard with: only into that folder,
  # never shipped. npm ls fails when it is missing or not the locked version.
  peer=$(cd "$(dirname "$0")/../tests/e2e/peer" && pwd)
  if ! npm ls --prefix "$peer" >/dev/null 2>&1; then
    echo "installing the peer library into tests/e2e/peer" >&2
    (cd "$peer" && npm ci --ignore-scripts --no-audit --no-fund)
  fi
  # The browser driver of the page's tests (puppeteer-core: it drives the installed Chromium
  # and downloads none), into tests/web/ only.
  web_tests=$(cd "$(dirname "$0")/../tests/web" && pwd)
  if ! npm ls --prefix "$web_tests" >/dev/null 2>&1; then
    echo "installing the browser driver into tests/web" >&2
    (cd "$web_tests" && npm ci --ignore-scripts --no-audit --no-fund)
  fi
fi
